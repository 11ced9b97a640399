// `AppLifecycle`: where the app stands between shown and gone, for the services that act
// when it is hidden or shown again (sync, notifications, backups, the lock, the heartbeat).
// Qt on Linux reports only whether the application is active, so the state is derived from
// the main window's visibility together with that.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace kelvarin {

// In the order the app passes through them on its way out; a change walks through every
// state between the old and the new one, so an observer of one state never misses it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// resumed: window shown and the app active; inactive: shown but another app has the
// focus; hidden: the window is minimised or hidden. A window that is being exposed counts
// as shown before it paints, even where the desktop reports its new state later. paused
// and detached are reached only through moveTo (the app quitting walks to detached).
[[nodiscard]] AppLifecycleState lifecycleStateFor(QWindow::Visibility visibility,
                                                  Qt::ApplicationState appState);

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject* parent = nullptr);

    [[nodiscard]] AppLifecycleState state() const { return m_state; }

    // Follows `window` (the main window's handle) from now on; the state is taken at once.
    void watch(QWindow* window);
    // Walks to `state`, emitting stateChanged for each state on the way; nothing when it is
    // the current one. Once detached the state no longer changes.
    void moveTo(AppLifecycleState state);

Q_SIGNALS:
    void stateChanged(AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    AppLifecycleState m_state = AppLifecycleState::resumed;
    QPointer<QWindow> m_window;
};

} // namespace kelvarin
