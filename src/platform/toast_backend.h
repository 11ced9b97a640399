// The desktop's notification service behind one interface of ours: show a toast now,
// schedule one for a moment, take toasts back, and report presses. On
// Linux the freedesktop notification service over D-Bus shows them and our own
// scheduler times them; without a session bus a logging stand-in takes their place.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;

namespace kelvarin {

struct ToastButton {
    QString label;
    // Delivered as the response's payload when the button is pressed.
    QString argument;

    friend bool operator==(const ToastButton&, const ToastButton&) = default;
};

struct Toast {
    int id = 0;
    QString title;
    QString body;
    // Delivered when the toast itself is pressed; none makes the press do nothing.
    std::optional<QString> payload;
    QList<ToastButton> buttons;

    friend bool operator==(const Toast&, const Toast&) = default;
};

// A press: the payload of the toast or of its button, and the id of the pressed action.
struct ToastResponse {
    std::optional<QString> payload;
    QString actionId;
};

// How the notification service started this process.
struct ToastLaunch {
    bool launchedByToast = false;
    std::optional<QString> payload;
};

struct ToastIdentity {
    QString displayName;
    QString aumid;
    QString activatorClsid;
};

class ToastBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Prepares the service; the future fails when it cannot be used at all.
    virtual QFuture<void> initialize(const ToastIdentity& identity) = 0;
    // Shows the toast now; a toast with the id of one still shown takes its place.
    virtual void show(const Toast& toast) = 0;
    // Shows the toast at `at`; a moment that has passed shows it at once.
    virtual void schedule(const Toast& toast, const QDateTime& at) = 0;
    // Takes back the toast with this id, shown or scheduled; nothing when there is none.
    virtual void cancel(int id) = 0;
    // Takes back the toast with this id while it waits for its moment; one on screen stays.
    virtual void cancelPending(int id) = 0;
    // Takes back every toast of the app that waits for its moment; those on screen stay.
    virtual void cancelPending() = 0;
    [[nodiscard]] virtual ToastLaunch launchDetails() const { return {}; }
    // False while nothing on this desktop can show a toast (no session bus, or no notification
    // server that runs or can be started), so the app does not promise reminders it cannot show.
    [[nodiscard]] virtual bool canShow() const { return true; }

Q_SIGNALS:
    void responded(const ToastResponse& response);
};

// Holds toasts until their moment. The timer waits at most `maxWaitMs` and then compares
// with the wall clock again, so a suspend or a clock change delays a toast by at most that.
class ToastScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int maxWaitMs = 30000;
    using Fire = std::function<void(const Toast&)>;

    explicit ToastScheduler(Fire fire, QObject* parent = nullptr);

    // A toast with the id of a pending one replaces it; a past moment fires at once.
    void add(const Toast& toast, const QDateTime& at);
    void remove(int id);
    void clear();
    // Fires every toast whose moment has come (by Clock::now()) and waits for the next.
    void check();

    struct Pending {
        Toast toast;
        QDateTime at;
    };
    [[nodiscard]] const QList<Pending>& pending() const { return m_pending; }

private:
    void arm();

    Fire m_fire;
    QList<Pending> m_pending; // earliest first
    QTimer m_timer;
};

// Desktop notifications over the session bus (org.freedesktop.Notifications). Presses
// count only from the current owner of the service name and for notifications this
// object issued; bodies are escaped when the server renders markup.
class DBusToastBackend : public ToastBackend {
    Q_OBJECT
public:
    explicit DBusToastBackend(QObject* parent = nullptr);
    // On another bus than the session's (tests bring a bus of their own).
    explicit DBusToastBackend(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DBusToastBackend() override;

    QFuture<void> initialize(const ToastIdentity& identity) override;
    void show(const Toast& toast) override;
    void schedule(const Toast& toast, const QDateTime& at) override;
    void cancel(int id) override;
    void cancelPending(int id) override;
    void cancelPending() override;
    [[nodiscard]] bool canShow() const override;

private Q_SLOTS:
    void onActionInvoked(const QDBusMessage& message);
    void onNotificationClosed(const QDBusMessage& message);

private:
    class Private;
    std::unique_ptr<Private> d;
};

// Stands in when there is no session bus: logs which toast would have shown when, never its text.
class LoggingToastBackend : public ToastBackend {
    Q_OBJECT
public:
    using ToastBackend::ToastBackend;

    QFuture<void> initialize(const ToastIdentity& identity) override;
    void show(const Toast& toast) override;
    void schedule(const Toast& toast, const QDateTime& at) override;
    void cancel(int id) override;
    void cancelPending(int id) override;
    void cancelPending() override;
    [[nodiscard]] bool canShow() const override { return false; }
};

// The D-Bus backend when the session bus is there, the logging one otherwise.
[[nodiscard]] std::unique_ptr<ToastBackend> makeToastBackend(QObject* parent = nullptr);

// Text as freedesktop body markup shows it literally.
[[nodiscard]] QString escapeBodyMarkup(const QString& text);

} // namespace kelvarin
