// The floor of the process start-up benchmark: a program that shows a bare Qt window of the
// app's size and font and ends after its first frame. Prints the moments it reached `main`
// ("main") and that frame ("frame"), in steady-clock nanoseconds, and its CPU time so far
// ("cpu", nanoseconds).
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

long long steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long cpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A frame is drawn while the exposed window handles an update request or its first expose;
// the zero timer queued there runs once it was painted and flushed.
class FirstFrame : public QObject {
    Q_OBJECT
public:
    explicit FirstFrame(QWidget* window)
        : m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool frame = event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose;
        QWindow* handle = m_window->windowHandle();
        if (frame && !m_armed && handle && handle->isExposed()) {
            m_armed = true;
            QTimer::singleShot(0, [] {
                std::printf("frame %lld\ncpu %lld\n", steadyNs(), cpuNs());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    bool m_armed = false;
};

} // namespace

int main(int argc, char** argv) {
    std::printf("main %lld\n", steadyNs());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    QWidget window;
    FirstFrame watch(&window);
    window.installEventFilter(&watch);
    window.resize(1000, 700);
    window.show();
    if (QWindow* handle = window.windowHandle())
        handle->installEventFilter(&watch);
    window.update();
    return QApplication::exec();
}

#include "bare_window.moc"
