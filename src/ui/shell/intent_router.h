// `IntentRouter`: turns requests that other apps send (shared text and files, a view to
// open) into actions. Nothing on this desktop delivers such requests, so `handle` does
// nothing yet; start-up creates and starts it so the requests have their way in.
#pragma once

#include "platform/intents.h"

#include <QObject>
#include <QPointer>

namespace kelvarin {

class Catalog;
class NavStack;

class IntentRouter : public QObject {
    Q_OBJECT
public:
    // `rootStack` is the root window's navigation stack.
    IntentRouter(Catalog& catalog, NavStack* rootStack, QObject* parent = nullptr);

    // Hands `handle` to the desktop's intent listener.
    void start();
    void handle(const IntentMessage& message);

private:
    Catalog& m_catalog;
    QPointer<NavStack> m_rootStack;
};

} // namespace kelvarin
