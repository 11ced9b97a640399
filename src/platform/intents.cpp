/*
 * Extracts a task id from a tile's address and builds the folder path for shared files; the
 * listener discards its handler.
 */
#include "platform/intents.h"

#include <QUrlQuery>

namespace kelvarin {

void listenForIntents(std::function<void(const IntentMessage&)> handler) {
    Q_UNUSED(handler);
}

QString incomingSharesFolder(const QString& documentsFolder) {
    return documentsFolder + QStringLiteral("/Kelvarin/incoming");
}

std::optional<QString> tileCompleteId(const std::optional<QUrl>& address) {
    if (!address || !address->isValid() || address->host() != QLatin1String("complete"))
        return std::nullopt;
    const QUrlQuery query(*address);
    if (!query.hasQueryItem(QStringLiteral("id")))
        return std::nullopt;
    // Percent escapes are decoded here, so "id=a%20b" gives "a b".
    const QString id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace kelvarin
