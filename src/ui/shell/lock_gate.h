// `LockGate`: the layer of the root window that covers the whole app while the app lock
// is locked. It shows the lock screen (the app's own when one is given, else a plain PIN
// field) and, while locked, takes every key, click and shortcut meant for the window
// below it, so nothing under it (pages, open dialogs, menus) can be reached.
#pragma once

#include "ui/kit/destinations.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kelvarin {

class AppLock;

class LockGate : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget*(QWidget* parent, AppLock* lock)>;

    // A child of `surface` that fills it. Without `screen` the plain PIN form is used.
    LockGate(QWidget* surface, AppLock& lock, ScreenFactory screen = {});
    ~LockGate() override;

    [[nodiscard]] bool covering() const { return m_screen != nullptr; }
    [[nodiscard]] QWidget* screen() const { return m_screen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void follow();
    [[nodiscard]] bool inside(const QObject* object) const;

    AppLock& m_lock;
    ScreenFactory m_factory;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_focusBefore;
    bool m_filtering = false;
};

// The plain lock screen: a PIN field, its message line and "Unlock".
class PinLockScreen : public QWidget {
    Q_OBJECT
public:
    PinLockScreen(QWidget* parent, AppLock& lock);

private:
    void refresh();
    void submit();

    AppLock& m_lock;
    QLineEdit* m_pin = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_unlock = nullptr;
    QTimer* m_tick = nullptr;
    QString m_error;
    bool m_busy = false;
};

} // namespace kelvarin
