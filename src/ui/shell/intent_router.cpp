#include "ui/shell/intent_router.h"

#include "ui/kit/nav_stack.h"

namespace kelvarin {

IntentRouter::IntentRouter(Catalog& catalog, NavStack* rootStack, QObject* parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_rootStack(rootStack) {}

void IntentRouter::start() {
    QPointer<IntentRouter> self(this);
    listenForIntents([self](const IntentMessage& message) {
        if (self)
            self->handle(message);
    });
}

void IntentRouter::handle(const IntentMessage&) {}

} // namespace kelvarin
