/*
 * Derives the app's state from the watched window's visibility and the application state, and
 * announces changes. Signals from the application and the window lead to follow(), which computes
 * the target and passes it to moveTo(), where m_state is changed. Until watch() has been given a
 * window, follow() does nothing.
 */
#include "platform/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>

namespace kelvarin {

AppLifecycleState lifecycleStateFor(QWindow::Visibility visibility, Qt::ApplicationState appState) {
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized)
        return AppLifecycleState::hidden;
    // Checked after the window, so a visible window still counts as hidden while the whole
    // application is.
    if (appState == Qt::ApplicationHidden || appState == Qt::ApplicationSuspended)
        return AppLifecycleState::hidden;
    return appState == Qt::ApplicationActive ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

AppLifecycle::AppLifecycle(QObject* parent)
    : QObject(parent) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::follow);
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { moveTo(AppLifecycleState::detached); });
    }
}

void AppLifecycle::watch(QWindow* window) {
    if (m_window) {
        // The old window is let go first; otherwise its later destruction would still move the
        // state to hidden.
        disconnect(m_window, nullptr, this, nullptr);
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (window) {
        window->installEventFilter(this);
        connect(window, &QWindow::visibilityChanged, this, &AppLifecycle::follow);
        // A window closed for good leaves nothing shown.
        connect(window, &QObject::destroyed, this, [this] { moveTo(AppLifecycleState::hidden); });
    }
    follow();
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the window paints: a desktop may map a restored window before it says
    // that it is no longer minimised.
    if (event->type() == QEvent::Expose && watched == m_window && m_window->isExposed() &&
        (m_state == AppLifecycleState::hidden || m_state == AppLifecycleState::paused))
        moveTo(lifecycleStateFor(QWindow::Windowed, QGuiApplication::applicationState()));
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::follow() {
    if (!m_window)
        return;
    moveTo(lifecycleStateFor(m_window->visibility(), QGuiApplication::applicationState()));
}

void AppLifecycle::moveTo(AppLifecycleState target) {
    while (m_state != target && m_state != AppLifecycleState::detached) {
        // Relies on the enum's order: from resumed to hidden it emits inactive, then hidden, and
        // the way back emits inactive, then resumed. m_state is set before each signal, so state()
        // agrees with the argument a slot receives.
        const int step = static_cast<int>(target) > static_cast<int>(m_state) ? 1 : -1;
        m_state = static_cast<AppLifecycleState>(static_cast<int>(m_state) + step);
        Q_EMIT stateChanged(m_state);
    }
}

} // namespace kelvarin
