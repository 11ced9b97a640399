// The application object of the app and the UI tests: an exception that escapes an event
// handler is caught here, logged and shown (`reportUnexpected`) instead of reaching Qt's
// event loop, which cannot carry it.
#pragma once

#include <QApplication>

namespace kelvarin {

class SafeApplication : public QApplication {
    Q_OBJECT
public:
    SafeApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kelvarin
