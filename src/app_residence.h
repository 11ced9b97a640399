// The app as a resident reminder process. While a notification service answers, closing
// the main window drops the window and what only it needs (the Catalog, the intent router),
// and the services go on: the schedule and its re-scheduling after writes, the digest, the
// notifications' buttons, sync and backups. A status-tray icon offers "Open" and "Quit"
// where the desktop has a tray (Qt adds it once a tray appears); anywhere, another start on
// the same file brings the window back. Without a notification service, closing the window
// quits. Ctrl+Q in the window, the tray's "Quit" and the end of the session end the app.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace kelvarin {

class AppRuntime;

class Residence : public QObject {
    Q_OBJECT
public:
    explicit Residence(AppRuntime& app);
    ~Residence() override;

    // True while closing the window leaves the app running: a notification service answers.
    [[nodiscard]] bool resident() const;
    // Follows the close of `window` (each window the app builds) and gives it Ctrl+Q.
    void follow(QWidget* window);
    // The tray's menu while the app is resident, and the tray icon where the platform can
    // have a tray; else nullptr.
    [[nodiscard]] QSystemTrayIcon* tray() const { return m_tray.get(); }
    [[nodiscard]] QMenu* trayMenu() const { return m_menu.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closed(QWidget* window);

    AppRuntime& m_app;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

// Ends the app through `quit` when the process is asked to end (the session's end, a
// terminal's interrupt): SIGTERM, SIGHUP and SIGINT. Once per process.
void quitOnTerminationSignals(std::function<void()> quit);

// Gives the memory the heap holds free back to the system (after the window went).
void releaseFreeMemory();

} // namespace kelvarin
