/*
 * Wraps event delivery in a catch-all, so that a throwing handler ends in a report and the event
 * counts as unhandled.
 */
#include "ui/kit/safe_application.h"

#include "ui/kit/feedback.h"

#include <QWidget>

namespace kelvarin {

SafeApplication::SafeApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool SafeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // A receiver that is no widget leaves the active window as context.
        QWidget* context = qobject_cast<QWidget*>(receiver);
        if (!context)
            context = activeWindow();
        reportUnexpected(context, std::current_exception());
        return false;
    }
}

} // namespace kelvarin
