// `LockGate`: the layer of the root window that covers the whole app while the app lock
// is locked. It shows the lock screen (the app's own, from the lock slot of `Destinations`;
// without one a plain cover that only the lock itself can open) and, while locked, hides
// the layer beneath it (pages, dialogs, sheets, menus and the message bar, opened before or
// during the lock) and takes every key, click and shortcut meant for the window. Hidden,
// nothing beneath is drawn, focused, reached or seen by assistive tools, and all of it keeps
// its state; unlocking shows it as it was and gives the focus back. The status tray's icon
// and what is left outside stay as they are.
#pragma once

#include "ui/kit/destinations.h"

#include <QPointer>
#include <QWidget>

namespace kelvarin {

class AppLock;

class LockGate : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget*(QWidget* parent, AppLock* lock)>;

    // A child of `surface` that fills it; `beneath` (another child of the surface, below the
    // gate) is what it hides while locked.
    LockGate(QWidget* surface, QWidget* beneath, AppLock& lock, ScreenFactory screen = {});
    ~LockGate() override;

    // What the lock leaves alone while it covers the window: the way to the app and out of
    // it (the status tray's menu, the quit shortcut), which shows nothing of its data. The
    // tray icon's own window is always left alone.
    static void leaveOutside(QObject* object);

    [[nodiscard]] bool covering() const { return m_screen != nullptr; }
    [[nodiscard]] QWidget* screen() const { return m_screen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void follow();
    [[nodiscard]] bool inside(const QObject* object) const;

    QPointer<QWidget> m_beneath;
    AppLock& m_lock;
    ScreenFactory m_factory;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_focusBefore;
    bool m_filtering = false;
};

} // namespace kelvarin
