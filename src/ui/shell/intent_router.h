// `IntentRouter`: turns requests that other apps send (an `IntentMessage`: a view to show,
// a task to add, complete or open, shared text and files) into actions, and reports every
// outcome in the message bar of the root window. Nothing on this desktop delivers such
// requests yet (`listenForIntents` stays silent); `handle` is what a channel calls.
//
// Each message is handled by itself: two may be under way at once, each at its own wait.
// A shared file is read wherever it lies, but deleted only when its canonical path is
// inside the incoming-shares folder, so a message cannot choose a file to delete.
#pragma once

#include "platform/intents.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvarin {

class Catalog;
class NavStack;

class IntentRouter : public QObject {
    Q_OBJECT
public:
    // The root navigation stack as it is now: nullptr while the root window is not built.
    using NavigatorKey = std::function<NavStack*()>;

    static constexpr std::chrono::milliseconds kRootWaitStep{50};
    static constexpr int kRootWaitTries = 40;

    // `sharesFolder`: the folder whose files a "share" may delete once read (none when empty).
    IntentRouter(Catalog& catalog, NavigatorKey navigatorKey, QString sharesFolder = {},
                 QObject* parent = nullptr);

    // Hands `handle` to the desktop's intent listener.
    void start();
    // Waits for the root stack (`kRootWaitTries` checks `kRootWaitStep` apart; the message
    // is dropped when it never comes), then acts on the message's kind. Finishes when the
    // action is over, a quick-add sheet it opened included; never fails: a refusal is said
    // in the message bar.
    QFuture<void> handle(const IntentMessage& message);

    // Tests wait shorter for the root stack.
    void setRootWait(std::chrono::milliseconds step, int tries);

private:
    using Self = QPointer<IntentRouter>;
    static QCoro::Task<void> handleFlow(Self self, IntentMessage message);
    static QCoro::Task<void> dispatch(Self self, QPointer<NavStack> stack, IntentMessage message);
    static QCoro::Task<void> completeFlow(Self self, std::optional<QString> name);
    static QCoro::Task<void> quickAddFlow(Self self, QString text);
    static QCoro::Task<void> shareFlow(Self self, QPointer<NavStack> stack, IntentMessage message);
    static QCoro::Task<void> quickAddSheet(QPointer<NavStack> stack, QString line);

    [[nodiscard]] NavStack* root() const;
    // The plain message bar over the root stack; nothing while there is no bar host.
    void say(const QString& text) const;

    Catalog& m_catalog;
    NavigatorKey m_navigatorKey;
    QString m_sharesFolder;
    std::chrono::milliseconds m_waitStep = kRootWaitStep;
    int m_waitTries = kRootWaitTries;
};

} // namespace kelvarin
