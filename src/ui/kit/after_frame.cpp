#include "ui/kit/after_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kelvarin {

namespace {

// A frame is drawn while the window handles an update request (or its first expose):
// the filter sees that event before it is handled, so the callback queued there runs
// once the frame is painted and flushed. Events of a window that is not exposed yet
// paint nothing and are passed over.
class FrameWatch : public QObject {
    Q_OBJECT
public:
    FrameWatch(QWidget* window, std::function<void()> callback)
        : QObject(window)
        , m_window(window)
        , m_callback(std::move(callback)) {
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle())
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool frame = event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose;
        if (frame && !m_armed && m_window) {
            QWindow* handle = m_window->windowHandle();
            if (handle && handle->isExposed())
                arm();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void arm() {
        m_armed = true;
        QPointer<FrameWatch> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            std::function<void()> callback = std::move(self->m_callback);
            self->deleteLater();
            callback();
        });
    }

    QPointer<QWidget> m_window;
    std::function<void()> m_callback;
    bool m_armed = false;
};

} // namespace

void afterNextFrame(QWidget* window, std::function<void()> callback) {
    if (!window)
        return;
    QWidget* top = window->window();
    new FrameWatch(top, std::move(callback));
    top->update();
}

} // namespace kelvarin

#include "after_frame.moc"
