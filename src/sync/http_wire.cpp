/*
 * Finds the network module's factory function on first use and makes clients with it.
 */
#include "sync/http_wire.h"

#include "platform/module_library.h"

#include <QDebug>

namespace kelvarin::wire {

// The outcome of the first load is kept for the life of the process, failures too: later calls
// give the same reason without trying again. `reason` is left untouched on success.
std::unique_ptr<Client> makeClient(QString& reason) {
    // Loaded once: beside the program, else where the build put it.
    static const auto loaded = [] {
        std::pair<MakeClient, QString> result{nullptr, QString()};
        QString reasons;
        if (auto found = reinterpret_cast<MakeClient>(resolveModule(
                KELVARIN_NET_MODULE_NAME, KELVARIN_NET_MODULE_BUILT, kMakeClientSymbol, reasons))) {
            result.first = found;
            return result;
        }
        qWarning().noquote() << "kelvarin: the network module did not load:" << reasons;
        result.second = QStringLiteral("the network module (") + QStringLiteral(KELVARIN_NET_MODULE_NAME) +
                        QStringLiteral(") did not load");
        return result;
    }();
    if (!loaded.first) {
        reason = loaded.second;
        return nullptr;
    }
    // Each call makes a new client, which the caller then owns.
    return std::unique_ptr<Client>(loaded.first());
}

} // namespace kelvarin::wire
