#include "sync/http_wire.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>
#include <QStringList>

namespace kelvarin::wire {

std::unique_ptr<Client> makeClient(QString& reason) {
    // Loaded once: beside the program, else where the build put it.
    static const auto loaded = [] {
        std::pair<MakeClient, QString> result{nullptr, QString()};
        const QStringList paths{QCoreApplication::applicationDirPath() + QStringLiteral("/") +
                                    QStringLiteral(KELVARIN_NET_MODULE_NAME),
                                QStringLiteral(KELVARIN_NET_MODULE_BUILT)};
        QString reasons;
        for (const QString& path : paths) {
            QLibrary module(path);
            if (auto found = reinterpret_cast<MakeClient>(module.resolve(kMakeClientSymbol))) {
                result.first = found;
                return result;
            }
            reasons += QStringLiteral(" ") + module.errorString();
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
    return std::unique_ptr<Client>(loaded.first());
}

} // namespace kelvarin::wire
