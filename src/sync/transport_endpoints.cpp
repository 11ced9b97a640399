// The integration and sharing endpoints of the server client.
#include "sync/transport.h"

#include "sync/transport_internal.h"

namespace kelvarin {

using detail::pathSegment;
using detail::requireText;

// Wraps the server's Google sync, calendar feed, API token, webhook, inbound hook and project
// sharing routes as coroutines. Each builds a path, adds a JSON body where the route takes one,
// awaits `send`, and turns the reply into a plain value with the readers of transport_internal.h.
// Calls that create something pass the HTTP status 201, and calls whose reply is not read pass
// 204. A required key that is missing or mistyped ends the coroutine with a FormatException, so
// the caller gets no partial value.
QCoro::Task<GoogleStatus> ServerApi::googleStatus() {
    const QString path = QStringLiteral("/v1/google");
    const Json reply = co_await send("GET", path);
    GoogleStatus s;
    s.configured = detail::isTrue(reply, "configured");
    s.connected = detail::isTrue(reply, "connected");
    s.timeZone = detail::optionalText(reply, "timeZone");
    s.lastSync = detail::epochSeconds(reply, "lastSync");
    s.lastError = detail::optionalText(reply, "lastError");
    s.needsReconnect = detail::isTrue(reply, "needsReconnect");
    co_return s;
}

// Text parameters come by value because a coroutine keeps its own copy of them in its frame; a
// reference could dangle while `send` is suspended.
QCoro::Task<QUrl> ServerApi::googleConnectUrl(QString timeZone) {
    const QString path = QStringLiteral("/v1/google/connect");
    // A braced list of pairs that each start with a string becomes a JSON object, here
    // {"timeZone": "..."}.
    const Json body = Json{{"timeZone", toStd(timeZone)}};
    const Json reply = co_await send("POST", path, body);
    const QUrl url(requireText(reply, "url"), QUrl::StrictMode);
    // The screen opens this in the browser: nothing but a web page may come from the server.
    if (!url.isValid() || (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")))
        throw detail::unexpected("url");
    co_return url;
}

QCoro::Task<void> ServerApi::googleDisconnect(bool deleteCalendar) {
    const QString path = QStringLiteral("/v1/google/disconnect");
    const Json body = Json{{"deleteCalendar", deleteCalendar}};
    co_await send("POST", path, body, 204);
}

QCoro::Task<QString> ServerApi::googleSyncNow() {
    const QString path = QStringLiteral("/v1/google/sync");
    const Json reply = co_await send("POST", path);
    // A failed sync can arrive in an ordinary reply: text under "error" becomes the returned
    // message itself and nothing is thrown. An "error" of another type is passed over and the
    // summary is built.
    if (auto it = reply.find("error"); it != reply.end() && it->is_string())
        co_return jsonText(*it);
    // A missing count is shown as the word null and does not fail the call, unlike the
    // `requireText` readers.
    auto value = [&](const char* key) {
        auto it = reply.find(key);
        return it == reply.end() ? QStringLiteral("null") : writeJson(*it);
    };
    auto moved = reply.find("moved");
    // Only the moved count decides the plural. With 2 created, 0 updated, 1 deleted and 1 moved
    // the text is "Added 2, updated 0, removed 1, moved 1 task from Google"; a moved count of 0,
    // or none, gives "tasks".
    const bool one = moved != reply.end() && moved->is_number_integer() && *moved == 1;
    co_return QStringLiteral("Added ") + value("created") + QStringLiteral(", updated ") + value("updated") +
        QStringLiteral(", removed ") + value("deleted") + QStringLiteral(", moved ") + value("moved") +
        QStringLiteral(" task") + (one ? QString() : QStringLiteral("s")) + QStringLiteral(" from Google");
}

QCoro::Task<bool> ServerApi::calendarFeedEnabled() {
    const QString path = QStringLiteral("/v1/calendar");
    const Json reply = co_await send("GET", path);
    co_return detail::isTrue(reply, "enabled");
}

QCoro::Task<QUrl> ServerApi::createCalendarFeed() {
    const QString path = QStringLiteral("/v1/calendar");
    const Json reply = co_await send("POST", path, std::nullopt, 201);
    // The reply carries a path and not a full address; `uri` turns it into the address handed to
    // the caller.
    co_return uri(requireText(reply, "path"));
}

QCoro::Task<void> ServerApi::deleteCalendarFeed() {
    const QString path = QStringLiteral("/v1/calendar");
    co_await send("DELETE", path, std::nullopt, 204);
}

QCoro::Task<QList<Json>> ServerApi::listApiTokens() {
    const QString path = QStringLiteral("/v1/api-tokens");
    const Json reply = co_await send("GET", path);
    // One element that is not an object fails the whole list. The keys inside each object are not
    // checked here, so the caller has to read them with care.
    co_return detail::requireObjectList(reply, "tokens");
}

QCoro::Task<QString> ServerApi::createApiToken(QString name, bool readOnly) {
    const QString path = QStringLiteral("/v1/api-tokens");
    const Json body = Json{{"name", toStd(name)}, {"readOnly", readOnly}};
    const Json reply = co_await send("POST", path, body, 201);
    co_return requireText(reply, "token");
}

QCoro::Task<void> ServerApi::revokeApiToken(QString id) {
    // Ids join a path only through `pathSegment`; a raw id holding a slash or a question mark
    // would change which route the request reaches.
    const QString path = QStringLiteral("/v1/api-tokens/") + pathSegment(id);
    co_await send("DELETE", path, std::nullopt, 204);
}

QCoro::Task<QList<Json>> ServerApi::listWebhooks() {
    const QString path = QStringLiteral("/v1/webhooks");
    const Json reply = co_await send("GET", path);
    co_return detail::requireObjectList(reply, "webhooks");
}

QCoro::Task<QString> ServerApi::createWebhook(QString url) {
    const QString path = QStringLiteral("/v1/webhooks");
    // The caller cannot choose events: the list always holds the single entry "*". `Json::array`
    // states that it is a list, so the braces cannot be read as anything else.
    const Json body = Json{{"url", toStd(url)}, {"events", Json::array({"*"})}};
    const Json reply = co_await send("POST", path, body, 201);
    co_return requireText(reply, "secret");
}

QCoro::Task<void> ServerApi::deleteWebhook(QString id) {
    const QString path = QStringLiteral("/v1/webhooks/") + pathSegment(id);
    co_await send("DELETE", path, std::nullopt, 204);
}

QCoro::Task<void> ServerApi::reactivateWebhook(QString id) {
    const QString path = QStringLiteral("/v1/webhooks/") + pathSegment(id) + QStringLiteral("/reactivate");
    co_await send("POST", path, std::nullopt, 204);
}

QCoro::Task<QList<Json>> ServerApi::listInboundHooks() {
    const QString path = QStringLiteral("/v1/inbound-hooks");
    const Json reply = co_await send("GET", path);
    co_return detail::requireObjectList(reply, "hooks");
}

QCoro::Task<InboundHook> ServerApi::createInboundHook(QString name) {
    const QString path = QStringLiteral("/v1/inbound-hooks");
    const Json body = Json{{"name", toStd(name)}};
    const Json reply = co_await send("POST", path, body, 201);
    InboundHook hook;
    const QString hookPath = requireText(reply, "path");
    // Both keys are required, so a reply lacking either throws before a hook is returned, although
    // the request itself has already been made.
    hook.secret = requireText(reply, "secret");
    hook.url = uri(hookPath);
    co_return hook;
}

QCoro::Task<void> ServerApi::deleteInboundHook(QString id) {
    const QString path = QStringLiteral("/v1/inbound-hooks/") + pathSegment(id);
    co_await send("DELETE", path, std::nullopt, 204);
}

QCoro::Task<QString> ServerApi::createInvite(QString projectId, ShareRole role) {
    const QString path =
        QStringLiteral("/v1/projects/") + pathSegment(projectId) + QStringLiteral("/invites");
    const Json body = Json{{"role", toStd(role.name())}};
    const Json reply = co_await send("POST", path, body, 201);
    co_return requireText(reply, "code");
}

QCoro::Task<void> ServerApi::setMemberRole(QString projectId, QString userId, ShareRole role) {
    const QString path = QStringLiteral("/v1/projects/") + pathSegment(projectId) +
                         QStringLiteral("/members/") + pathSegment(userId);
    const Json body = Json{{"role", toStd(role.name())}};
    // `removeMember` uses the same path; only the verb tells a role change from a removal.
    co_await send("POST", path, body, 204);
}

QCoro::Task<void> ServerApi::removeMember(QString projectId, QString userId) {
    const QString path = QStringLiteral("/v1/projects/") + pathSegment(projectId) +
                         QStringLiteral("/members/") + pathSegment(userId);
    co_await send("DELETE", path, std::nullopt, 204);
}

QCoro::Task<void> ServerApi::stopSharing(QString projectId) {
    const QString path = QStringLiteral("/v1/projects/") + pathSegment(projectId) + QStringLiteral("/share");
    // The delete addresses the project's share, not the project, which has no delete call here.
    co_await send("DELETE", path, std::nullopt, 204);
}

QCoro::Task<QString> ServerApi::redeemInvite(QString code) {
    const QString path = QStringLiteral("/v1/invites/redeem");
    const Json body = Json{{"code", toStd(code)}};
    const Json reply = co_await send("POST", path, body);
    co_return requireText(reply, "projectId");
}

} // namespace kelvarin
