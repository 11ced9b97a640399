/*
 * Decides what happens when the window is closed and gives the app its ways to quit. A close seen
 * by the event filter is judged one event-loop turn later: the interface is dropped while
 * notifications can be shown, otherwise the app quits. Tray, menu and shortcut call back into the
 * `AppRuntime`, which must outlive this object. Separately, termination signals travel through a
 * socket pair to the event loop, so the quit callback runs as ordinary code and not inside a
 * signal handler.
 */
#include "app_residence.h"

#include "app.h"
#include "platform/notification_service.h"
#include "ui/kit/icons.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/lock_gate.h"
#include "ui/theme.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kelvarin {

namespace {

constexpr int kTrayIconSize = 64;

// Written by the signal handler, read on the interface thread.
int g_signalPipe[2] = {-1, -1};

// Only `write` is called here, because a handler may interrupt code at a point where allocating,
// locking or calling Qt would be unsafe.
void onTerminationSignal(int) {
    const char byte = 1;
    // Nothing to do when it fails: an earlier byte is still unread.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

Residence::Residence(AppRuntime& app)
    : m_app(app) {
    // Closing the window is decided here, whether the app stays or not.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Tested once for the menu and tray, but again at each close, so a later change still decides
    // whether the app stays.
    if (!resident())
        return;
    m_menu = std::make_unique<QMenu>();
    // Open shows the window as the lock leaves it; Quit ends the app, locked or not.
    LockGate::leaveOutside(m_menu.get());
    QAction* open = m_menu->addAction(QStringLiteral("Open"));
    connect(open, &QAction::triggered, this, [this] { m_app.raiseWindow(); });
    QAction* quit = m_menu->addAction(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, this, [this] { m_app.quit(); });
    // A platform without a desktop (offscreen, minimal) never gets a tray.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    m_tray = std::make_unique<QSystemTrayIcon>(
        makeIcon(Icon::checkCircle, QColor::fromRgba(kSeedColor), kTrayIconSize));
    m_tray->setToolTip(QStringLiteral("Vemra"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    m_app.raiseWindow();
            });
    m_tray->show();
}

Residence::~Residence() = default;

bool Residence::resident() const {
    return m_app.notifications && m_app.notifications->canShow();
}

// To be called for each new window: the filter and the shortcut belong to that one window and go
// with it.
void Residence::follow(QWidget* window) {
    window->installEventFilter(this);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    quit->setContext(Qt::WindowShortcut);
    quit->setAutoRepeat(false);
    LockGate::leaveOutside(quit);
    connect(quit, &QShortcut::activated, this, [this] { m_app.quit(); });
}

bool Residence::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        // Decided once the close has run its course: a window that refused it stays.
        QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
        // The queued call also lets the close event finish before `dropInterface` destroys the
        // window; the `QPointer` turns null if the window goes first.
        QTimer::singleShot(0, this, [this, window] {
            if (window && !window->isVisible())
                closed(window);
        });
    }
    return QObject::eventFilter(watched, event);
}

void Residence::closed(QWidget* window) {
    if (m_app.quitting || window != static_cast<QWidget*>(m_app.window.get()))
        return;
    if (resident())
        m_app.dropInterface();
    else
        m_app.quit();
}

void quitOnTerminationSignals(std::function<void()> quit) {
    // The first call wins: a later one returns here and its callback is dropped.
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(qintptr(g_signalPipe[0]), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
        char bytes[16];
        // Empties the non-blocking socket so the notifier does not fire again for old bytes: three
        // signals waiting together are read in one go, the next read fails, and `quit` runs once.
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace kelvarin
