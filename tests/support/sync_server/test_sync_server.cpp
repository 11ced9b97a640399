/*
 * Answers a small sync API over HTTP on the loopback address, holding all its data in memory, so a
 * test can drive a client against it and make it misbehave on purpose. A request arrives on one of
 * httplib's threads, is recorded, takes the first matching fault, runs through the routes and is
 * then sent plainly, slowly, in halves or cut off. The test's own thread calls the public methods
 * at the same time, to seed data and to look at what arrived. Both sides share one State behind
 * one mutex, which is released during waits. Destruction wakes the waiting requests before it
 * stops the server.
 */
#include "test_sync_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kelvarin::test {

using Json = TestSyncServer::Json;

namespace {

std::string str(const QString& s) {
    return s.toStdString();
}
QString qstr(const std::string& s) {
    return QString::fromStdString(s);
}

// One account with everything the API can report about it. The integration parts are kept as JSON
// in the shape the replies use, so a GET hands them out as they are and a test can replace them
// whole.
struct User {
    QString id;
    QString name;
    QList<TestSyncServer::LogEntry> log;
    // When set, sync replies carry this instead of the list worked out from the shared projects,
    // even if it is empty or malformed.
    std::optional<Json> sharesOverride;
    Json googleStatus =
        Json{{"configured", true},  {"connected", false},   {"calendarReady", false}, {"timeZone", nullptr},
             {"lastSync", nullptr}, {"lastError", nullptr}, {"needsReconnect", false}};
    Json googleSyncReply = Json{{"created", 0}, {"updated", 0}, {"deleted", 0}, {"moved", 0}};
    bool feed = false;
    Json apiTokens = Json::array();
    Json webhooks = Json::array();
    Json hooks = Json::array();
    // A deleted user stays in the map, because each device still looks its owner up there; the
    // flag makes those devices' tokens answer 401.
    bool deleted = false;
    // Unset, each connect request gets a made-up address with a fresh random state.
    std::optional<std::string> consentUrl;
    int connectAfter = 0; // status requests left before the status reads connected; 0: no change
};

// One paired client. A revoked device keeps its record, so it still shows in the user's device
// list while its token is refused.
struct Device {
    QString id;
    QString name;
    QString userId;
    QString token;
    bool revoked = false;
    // Seconds since the epoch; 0 means it never called and is reported as null.
    qint64 lastSeen = 0;
    // Body of the last fresh successful sync reply, kept for the fault that sends an old reply
    // again.
    std::optional<std::string> lastSyncReply;
};

struct Share {
    QString ownerId;
    QList<std::pair<QString, QString>> members; // user id, role; the owner included
};

// What a route decided, apart from httplib's response, so that serve can still delay, slow, cut or
// swap it before anything is sent.
struct Answer {
    int status = 200;
    std::string body;
};

// Reduces a pairing code to upper-case letters and digits, so "ab-12 cd" becomes "AB12CD". Codes
// pass through here both when added and when redeemed; doing it on one side alone would make a
// code with dashes never match.
QString normaliseCode(const QString& code) {
    QString out;
    for (QChar ch : code.toUpper())
        if ((ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
            (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')))
            out += ch;
    return out;
}

QString randomText(int length) {
    // Thirty symbols without 0, 1, I, L, O and U. The bound of 30 below must equal their number:
    // it gives the indexes 0 to 29 and so leaves out the closing null character.
    static const char symbols[] = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(symbols[QRandomGenerator::global()->bounded(30)]);
    return out;
}

Answer json(int status, const Json& body) {
    return {status, body.dump()};
}
Answer message(int status, const char* text) {
    return json(status, Json{{"message", text}});
}
Answer none(int status) {
    return {status, std::string()};
}

} // namespace

// Gives 64 lower-case hex digits. Blobs are stored and looked up by this exact text, so a hash
// written in upper case finds nothing.
QString sha256Hex(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

struct TestSyncServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the data below and the stop flag. It is not recursive: serve holds it around handle,
    // so handle, handleSync and sharesOf must not lock it, nor call pause, takeFault or
    // isStopping, which lock it themselves.
    mutable std::mutex mutex;
    std::condition_variable stopCv;
    bool stopping = false;
    // Body bytes of streamed answers that went into a connection.
    std::atomic<qint64> streamed{0};

    // In a std::map references stay good while other entries are added, which the routes rely on
    // when they hold a User or Device by reference.
    std::map<QString, User> users;
    std::map<QString, Device> devices; // by token
    // Normalised code to user id; an entry is removed when a device pairs with it.
    std::map<QString, QString> pairingCodes;
    std::map<QString, Share> shares;                        // by project id
    std::map<QString, std::pair<QString, QString>> invites; // code -> project id, role
    // Content by its SHA-256, one store for all users.
    std::map<QString, QByteArray> blobs;
    // In the order they were added, which is also the order they are tried in.
    QList<Fault> faults;
    QList<Request> requests;
    // The client ends of the connections requests came over.
    std::set<std::pair<std::string, int>> peers;
    // One counter over all users' logs. Numbers within one log rise but may have gaps, such as 1,
    // 2, 5 when another user's changes took 3 and 4.
    qint64 nextSeq = 1;
    qint64 pageCap = 0; // 0: the device's own limit
    int nextUser = 1;
    int nextDevice = 1;
    // Shared by API tokens, webhooks and inbound hooks, so their generated ids differ across the
    // three lists too.
    int nextItem = 1;

    // Waits, unless the server stops first.
    void pause(int ms) {
        // The wait gives the mutex up, so other requests and the test go on meanwhile. The
        // predicate ends it early once the server is stopping, also when that happened before the
        // call.
        std::unique_lock lock(mutex);
        stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // Finds the first fault, in the order added, whose method and path prefix fit, and uses up one
    // of its turns. An empty method fits any method, and an empty prefix any path.
    std::optional<Fault> takeFault(const QString& method, const QString& path) {
        std::lock_guard lock(mutex);
        for (int i = 0; i < faults.size(); ++i) {
            Fault& f = faults[i];
            if ((f.method.isEmpty() || f.method == method) && path.startsWith(f.pathPrefix)) {
                // Copied before the count drops, as the entry may be removed just below. A fault
                // with times 2 is handed out twice: the count goes to 1 and it stays, then to 0
                // and it is removed.
                Fault copy = f;
                if (--f.times <= 0)
                    faults.removeAt(i);
                return copy;
            }
        }
        return std::nullopt;
    }

    // Lists the shared projects as one user sees them, with that user's role and all members.
    // Projects the user is no member of are left out, which the empty role shows. The caller holds
    // the mutex and passes a known user id, since at() throws otherwise.
    Json sharesOf(const QString& userId) const {
        const User& u = users.at(userId);
        if (u.sharesOverride)
            return *u.sharesOverride;
        Json list = Json::array();
        for (const auto& [projectId, share] : shares) {
            QString myRole;
            Json members = Json::array();
            for (const auto& [id, role] : share.members) {
                if (id == userId)
                    myRole = role;
                // A member need not exist as a user here; the id then stands in for the name.
                const auto it = users.find(id);
                members.push_back(Json{{"id", str(id)},
                                       {"name", str(it == users.end() ? id : it->second.name)},
                                       {"role", str(role)}});
            }
            if (!myRole.isEmpty())
                list.push_back(Json{{"projectId", str(projectId)},
                                    {"ownerId", str(share.ownerId)},
                                    {"myRole", str(myRole)},
                                    {"members", members}});
        }
        return list;
    }

    // Appends the device's changes to its user's log, then returns a page of what other devices
    // wrote after the cursor. Appending comes first, so the new cursor can already move past the
    // device's own upload.
    Answer handleSync(Device& dev, const Json& req) {
        if (!req.is_object() || !req.contains("cursor") || !req["cursor"].is_number_integer() ||
            !req.contains("changes") || !req["changes"].is_array())
            return message(400, "Bad sync request");
        // The whole batch is checked before anything is logged, so one bad change refuses the
        // request and leaves the log as it was.
        for (const Json& c : req["changes"])
            if (!c.is_object() || !c.value("t", Json()).is_string() || !c.value("r", Json()).is_string() ||
                !c.value("c", Json()).is_string() || !c.value("h", Json()).is_string())
                return message(400, "Bad change");
        User& user = users.at(dev.userId);
        for (const Json& c : req["changes"])
            user.log.append(LogEntry{nextSeq++, dev.id, c});
        const qint64 cursor = req["cursor"].get<qint64>();
        qint64 limit = req.value("limit", Json(500)).is_number_integer() ? req["limit"].get<qint64>() : 500;
        // A limit of zero or less would give pages that never move on, so it falls back to 500.
        if (limit <= 0)
            limit = 500;
        // The test's cap can shrink a page but not widen it: limit 500 with cap 2 gives 2, limit 1
        // with cap 2 stays 1.
        if (pageCap > 0)
            limit = std::min(limit, pageCap);
        Json changes = Json::array();
        qint64 out = cursor;
        bool more = false;
        // With cursor 3, limit 2 and a log of 4 (other), 5 (own), 6 (other), 7 (other), the page
        // holds 4 and 6, the cursor becomes 6 and more is true. The next call starts after 6 and
        // brings 7.
        for (const LogEntry& e : user.log) {
            if (e.seq <= cursor)
                continue;
            // A device's own changes are not sent back. They move the cursor only while the page
            // has room; after that it stays at the last change sent until it is known whether
            // another device's change follows.
            if (e.deviceId == dev.id) {
                if (qint64(changes.size()) < limit)
                    out = e.seq;
                continue;
            }
            // The page counts as unfinished only when a further foreign change really exists, so a
            // page that is exactly full at the end of the log does not ask for an empty one.
            if (qint64(changes.size()) >= limit) {
                more = true;
                break;
            }
            changes.push_back(e.change);
            out = e.seq;
        }
        // Nothing is left to send, so the cursor goes to the end of the log, past own changes that
        // followed a full page. The max keeps a cursor already beyond the log, say 9 against a
        // last number of 7, from going backwards.
        if (!more && !user.log.isEmpty())
            out = std::max(out, user.log.last().seq);
        return json(
            200,
            Json{{"cursor", out}, {"changes", changes}, {"more", more}, {"shares", sharesOf(dev.userId)}});
    }

    // Routes one request and changes the state; serve calls it with the mutex held. It sets who
    // once the token is accepted, so who stays null for pairing, for refused tokens and for
    // requests turned down earlier.
    Answer handle(const Request& r, const httplib::Request& raw, Device** who) {
        const QStringList& s = r.segments;
        const QString& m = r.method;
        Json body;
        // Blob bodies are raw content and must not go through the JSON parser.
        const bool blobCall = s.size() >= 2 && s[1] == QStringLiteral("blobs");
        if (!r.body.isEmpty() && !blobCall) {
            try {
                body = Json::parse(r.body.toStdString());
            } catch (const std::exception&) {
                return message(400, "Bad JSON");
            }
        }
        if (s.size() < 2 || s[0] != QStringLiteral("v1"))
            return message(404, "Not found");

        if (m == QStringLiteral("POST") && s.size() == 2 && s[1] == QStringLiteral("pair")) {
            if (!body.is_object() || !body.value("code", Json()).is_string())
                return message(400, "A pairing code is required");
            const QString code = normaliseCode(qstr(body["code"].get<std::string>()));
            auto it = pairingCodes.find(code);
            if (it == pairingCodes.end())
                return message(404, "Unknown or expired pairing code");
            const QString userId = it->second;
            // A code works once; a second try gets 404. The user id was copied first because
            // erasing ends the iterator.
            pairingCodes.erase(it);
            Device dev;
            dev.id = QStringLiteral("d%1").arg(nextDevice++);
            dev.name = body.value("deviceName", Json()).is_string()
                           ? qstr(body["deviceName"].get<std::string>())
                           : QStringLiteral("Device");
            dev.userId = userId;
            dev.token = QStringLiteral("tok-") + randomText(24);
            devices[dev.token] = dev;
            return json(200, Json{{"token", str(dev.token)},
                                  {"deviceId", str(dev.id)},
                                  {"userName", str(users.at(userId).name)},
                                  {"userId", str(userId)}});
        }

        // Everything else needs a device's token.
        const std::string auth = raw.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        // rfind with position 0 is true just for a header that begins with the prefix; what
        // follows it is looked up as the token.
        auto dit =
            auth.rfind(prefix, 0) == 0 ? devices.find(qstr(auth.substr(prefix.size()))) : devices.end();
        // An unknown token, a revoked device and a deleted user get the same 401. The end test
        // must come first, as the others read through the iterator.
        if (dit == devices.end() || dit->second.revoked || users.at(dit->second.userId).deleted)
            return json(401, Json{{"error", "unauthorized"}});
        Device& dev = dit->second;
        *who = &dev;
        // Set before the routes run, so the device list already shows this very call.
        dev.lastSeen = QDateTime::currentSecsSinceEpoch();
        User& user = users.at(dev.userId);
        const QString top = s[1];

        if (top == QStringLiteral("sync") && m == QStringLiteral("POST") && s.size() == 2)
            return handleSync(dev, body);

        if (top == QStringLiteral("me")) {
            if (s.size() == 2 && m == QStringLiteral("GET")) {
                // In the order they were paired; the map's order is the random tokens'.
                std::vector<const Device*> mine;
                for (const auto& [token, d] : devices)
                    if (d.userId == user.id)
                        mine.push_back(&d);
                std::sort(mine.begin(), mine.end(), [](const Device* a, const Device* b) {
                    // Compares the number after the "d", since as text "d10" would come before
                    // "d9".
                    return a->id.mid(1).toInt() < b->id.mid(1).toInt();
                });
                Json list = Json::array();
                for (const Device* device : mine) {
                    const Device& d = *device;
                    list.push_back(Json{{"id", str(d.id)},
                                        {"name", str(d.name)},
                                        {"current", d.id == dev.id},
                                        {"revoked", d.revoked},
                                        {"lastSeen", d.lastSeen ? Json(d.lastSeen) : Json()}});
                }
                return json(
                    200, Json{{"user", {{"id", str(user.id)}, {"name", str(user.name)}}}, {"devices", list}});
            }
            if (s.size() == 3 && s[2] == QStringLiteral("delete") && m == QStringLiteral("POST")) {
                if (!body.is_object() || body.value("confirm", Json()) != Json("DELETE MY DATA"))
                    return message(400, "Confirmation missing");
                // The reply still goes out as 204; from the next request on, each of the user's
                // devices gets 401.
                user.deleted = true;
                user.log.clear();
                return none(204);
            }
        }

        if (top == QStringLiteral("devices") && s.size() == 3 && m == QStringLiteral("DELETE")) {
            // Looks by id among the user's own devices, so another user's device id answers 404. A
            // device may name itself: it still gets 204 here and is refused from its next call on.
            for (auto& [token, d] : devices)
                if (d.id == s[2] && d.userId == user.id) {
                    d.revoked = true;
                    return none(204);
                }
            return message(404, "No such device");
        }

        if (top == QStringLiteral("blobs") && s.size() == 3) {
            const QString& hash = s[2];
            // For HEAD, httplib sends the headers with the length and leaves the body out.
            if (m == QStringLiteral("GET") || m == QStringLiteral("HEAD")) {
                auto it = blobs.find(hash);
                if (it == blobs.end())
                    return none(404);
                return {200, it->second.toStdString()};
            }
            if (m == QStringLiteral("PUT")) {
                // Refuses content that was damaged on its way or sent under the wrong name, so a
                // stored blob matches its key.
                if (sha256Hex(r.body) != hash)
                    return message(400, "The content does not match its hash");
                blobs[hash] = r.body;
                return none(201);
            }
        }

        if (top == QStringLiteral("google")) {
            if (s.size() == 2 && m == QStringLiteral("GET")) {
                // Counts down on each status request and flips before replying. With connectAfter
                // 2 the first status still reads as it was and the second reads connected; the
                // count then rests at 0, so a later disconnect is not undone.
                if (user.connectAfter > 0 && --user.connectAfter == 0) {
                    user.googleStatus["connected"] = true;
                    user.googleStatus["calendarReady"] = true;
                }
                return json(200, user.googleStatus);
            }
            if (s.size() == 3 && s[2] == QStringLiteral("connect") && m == QStringLiteral("POST"))
                return json(200,
                            Json{{"url", user.consentUrl ? *user.consentUrl
                                                         : "https://accounts.example.test/consent?state=" +
                                                               str(randomText(8))}});
            if (s.size() == 3 && s[2] == QStringLiteral("disconnect") && m == QStringLiteral("POST")) {
                user.googleStatus["connected"] = false;
                return none(204);
            }
            if (s.size() == 3 && s[2] == QStringLiteral("sync") && m == QStringLiteral("POST"))
                return json(200, user.googleSyncReply);
        }

        if (top == QStringLiteral("calendar") && s.size() == 2) {
            if (m == QStringLiteral("GET"))
                return json(200, Json{{"enabled", user.feed}});
            if (m == QStringLiteral("POST")) {
                user.feed = true;
                // The path is new on each POST and is not kept; the state remembers just that the
                // feed is on.
                return json(201, Json{{"path", "/feed/" + str(randomText(16)) + ".ics"}});
            }
            if (m == QStringLiteral("DELETE")) {
                user.feed = false;
                return none(204);
            }
        }

        // Lists of records with ids: API tokens, webhooks, inbound hooks.
        auto removeById = [](Json& list, const QString& id) {
            for (auto it = list.begin(); it != list.end(); ++it)
                if ((*it)["id"] == str(id)) {
                    // Returns straight after the erase, which makes the loop's iterator invalid.
                    list.erase(it);
                    return true;
                }
            return false;
        };
        // Only a preview of the next id: the counter moves on when a POST creates an entry, so
        // reads and refused requests use up no number.
        const QString itemId = QStringLiteral("i%1").arg(nextItem);
        if (top == QStringLiteral("api-tokens")) {
            if (s.size() == 2 && m == QStringLiteral("GET"))
                return json(200, Json{{"tokens", user.apiTokens}});
            if (s.size() == 2 && m == QStringLiteral("POST")) {
                ++nextItem;
                user.apiTokens.push_back(Json{{"id", str(itemId)},
                                              {"name", body.value("name", Json(""))},
                                              {"readOnly", body.value("readOnly", Json(false))},
                                              {"lastUsed", nullptr},
                                              {"revoked", false}});
                // The token text is given out in this reply alone; the list keeps its name and
                // flags.
                return json(201, Json{{"token", "api-" + str(randomText(20))}});
            }
            if (s.size() == 3 && m == QStringLiteral("DELETE"))
                return removeById(user.apiTokens, s[2]) ? none(204) : message(404, "No such token");
        }
        if (top == QStringLiteral("webhooks")) {
            if (s.size() == 2 && m == QStringLiteral("GET"))
                return json(200, Json{{"webhooks", user.webhooks}});
            if (s.size() == 2 && m == QStringLiteral("POST")) {
                if (!body.value("url", Json()).is_string())
                    return message(400, "A URL is required");
                ++nextItem;
                user.webhooks.push_back(Json{
                    {"id", str(itemId)}, {"url", body["url"]}, {"active", true}, {"lastStatus", nullptr}});
                return json(201, Json{{"secret", "whsec-" + str(randomText(20))}});
            }
            if (s.size() == 3 && m == QStringLiteral("DELETE"))
                return removeById(user.webhooks, s[2]) ? none(204) : message(404, "No such webhook");
            if (s.size() == 4 && s[3] == QStringLiteral("reactivate") && m == QStringLiteral("POST")) {
                for (Json& w : user.webhooks)
                    if (w["id"] == str(s[2])) {
                        w["active"] = true;
                        return none(204);
                    }
                return message(404, "No such webhook");
            }
        }
        if (top == QStringLiteral("inbound-hooks")) {
            if (s.size() == 2 && m == QStringLiteral("GET"))
                return json(200, Json{{"hooks", user.hooks}});
            if (s.size() == 2 && m == QStringLiteral("POST")) {
                ++nextItem;
                user.hooks.push_back(
                    Json{{"id", str(itemId)}, {"name", body.value("name", Json(""))}, {"lastUsed", nullptr}});
                return json(201,
                            Json{{"path", "/hooks/" + str(itemId)}, {"secret", "hk-" + str(randomText(20))}});
            }
            if (s.size() == 3 && m == QStringLiteral("DELETE"))
                return removeById(user.hooks, s[2]) ? none(204) : message(404, "No such hook");
        }

        if (top == QStringLiteral("projects") && s.size() >= 4) {
            const QString& projectId = s[2];
            // Empty when the project is not shared or the user is not among its members, so an
            // outsider counts as neither owner nor manager below.
            auto roleOf = [&](const QString& uid) -> QString {
                auto it = shares.find(projectId);
                if (it == shares.end())
                    return {};
                for (const auto& [id, role] : it->second.members)
                    if (id == uid)
                        return role;
                return {};
            };
            const QString mine = roleOf(user.id);
            const bool manager = mine == QStringLiteral("owner") || mine == QStringLiteral("admin");
            if (s[3] == QStringLiteral("invites") && s.size() == 4 && m == QStringLiteral("POST")) {
                // The first invite is what turns a project into a shared one, with the caller as
                // its owner. On a project already shared, the caller must be owner or admin.
                if (!shares.count(projectId))
                    shares[projectId] = Share{user.id, {{user.id, QStringLiteral("owner")}}};
                else if (!manager)
                    return message(403, "Only owners and admins can invite");
                // Unlike pairing codes, an invite code is later matched exactly as written here.
                const QString code = randomText(8);
                invites[code] = {projectId, qstr(body.value("role", Json("member")).get<std::string>())};
                return json(201, Json{{"code", str(code)}});
            }
            if (s[3] == QStringLiteral("members") && s.size() == 5) {
                // "me" stands for the caller, which is how a plain member can leave a project
                // without being a manager.
                const QString target = s[4] == QStringLiteral("me") ? user.id : s[4];
                auto it = shares.find(projectId);
                if (it == shares.end())
                    return message(404, "This project is not shared");
                if (target != user.id && !manager)
                    return message(403, "Only owners and admins can change members");
                auto& members = it->second.members;
                for (int i = 0; i < members.size(); ++i)
                    if (members[i].first == target) {
                        if (m == QStringLiteral("DELETE"))
                            members.removeAt(i);
                        else
                            members[i].second = qstr(body.value("role", Json("member")).get<std::string>());
                        // Ends the loop at once, as removing an entry shifts those after it.
                        return none(204);
                    }
                return message(404, "No such member");
            }
            if (s[3] == QStringLiteral("share") && s.size() == 4 && m == QStringLiteral("DELETE")) {
                if (mine != QStringLiteral("owner"))
                    return message(403, "Only the owner can stop sharing");
                // Open invites remain, but redeeming one then finds no share and answers 404.
                shares.erase(projectId);
                return none(204);
            }
        }

        if (top == QStringLiteral("invites") && s.size() == 3 && s[2] == QStringLiteral("redeem") &&
            m == QStringLiteral("POST")) {
            auto it = invites.find(qstr(body.value("code", Json("")).get<std::string>()));
            if (it == invites.end())
                return message(404, "Unknown invite code");
            // Copied out by value, because the next line erases the entry they come from. The code
            // is used up even when the project turns out not to be shared any more.
            const auto [projectId, role] = it->second;
            invites.erase(it);
            auto sit = shares.find(projectId);
            if (sit == shares.end())
                return message(404, "This project is not shared");
            sit->second.members.append({user.id, role});
            return json(200, Json{{"projectId", str(projectId)}});
        }

        // A known path with a method it does not take ends here as well, so GET on sync gives 404
        // and not 405.
        return message(404, "Not found");
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Chunked, so the client learns no length up front; made as it goes, so any size fits.
    void streamSlowly(httplib::Response& res, const std::string& body, int dripMs, qint64 padBytes) {
        // httplib calls the provider after serve has returned, so the text and the count of bytes
        // sent are owned by the provider through shared pointers.
        auto text = std::make_shared<std::string>(body);
        auto sent = std::make_shared<qint64>(0);
        // Padding is spaces after the body, which JSON parsers skip: "{}" with padBytes 10 is 12
        // bytes and still reads as an empty object.
        const qint64 total = qint64(body.size()) + padBytes;
        res.set_chunked_content_provider(
            "application/octet-stream", [this, text, sent, total, dripMs](size_t, httplib::DataSink& sink) {
                if (*sent >= total) {
                    sink.done();
                    return true;
                }
                // The first byte goes out at once; the wait falls between bytes.
                if (dripMs > 0 && *sent > 0)
                    pause(dripMs);
                // Returning false breaks the answer off, so a long stream does not hold up the
                // server's shutdown.
                if (isStopping())
                    return false;
                // One byte per turn when dripping, otherwise up to 256 KiB: 600000 bytes go out as
                // 262144, 262144 and 75712.
                const qint64 n = dripMs > 0 ? 1 : std::min<qint64>(total - *sent, 256 * 1024);
                std::string chunk;
                chunk.reserve(size_t(n));
                for (qint64 at = *sent; at < *sent + n; ++at)
                    chunk += at < qint64(text->size()) ? (*text)[size_t(at)] : ' ';
                if (!sink.write(chunk.data(), chunk.size()))
                    return false;
                *sent += n;
                streamed += n;
                return true;
            });
    }

    // Handles one request from recording to answer, on an httplib thread and possibly beside
    // others. The mutex is taken in short stretches and is free during delays and sending.
    void serve(const httplib::Request& raw, httplib::Response& res) {
        Request r;
        r.method = qstr(raw.method);
        r.target = qstr(raw.target);
        QString path = r.target.section(QLatin1Char('?'), 0, 0);
        // Split first and decoded after, so an escaped slash stays inside its segment:
        // "/v1/projects/a%2Fb/share" has four segments, the third being "a/b". Double and trailing
        // slashes vanish.
        for (const QString& seg : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            r.segments << QUrl::fromPercentEncoding(seg.toUtf8());
        // A server address with a path of its own: the API starts at its first "v1".
        const int api = r.segments.indexOf(QStringLiteral("v1"));
        // "/base/v1/sync" becomes "v1", "sync". An index of 0 or -1 needs no cut; the routes
        // refuse a path without "v1" themselves.
        if (api > 0)
            r.segments = r.segments.mid(api);
        // Names are lower-cased so a test can look them up in one spelling; of a repeated header
        // one value is kept.
        for (const auto& [k, v] : raw.headers)
            r.headers[qstr(k).toLower()] = qstr(v);
        r.body = QByteArray::fromStdString(raw.body);
        // Fault prefixes are matched against this form: decoded, from "/v1" on and without the
        // query.
        const QString decodedPath = QLatin1Char('/') + r.segments.join(QLatin1Char('/'));
        {
            // Recorded before any fault acts, so a test also sees requests that are delayed,
            // refused or dropped.
            std::lock_guard lock(mutex);
            requests.append(r);
            peers.emplace(raw.remote_addr, raw.remote_port);
        }
        const std::optional<Fault> fault = takeFault(r.method, decodedPath);
        // Must run without the mutex, which pause locks itself.
        if (fault && fault->delayMs > 0)
            pause(fault->delayMs);

        Answer answer;
        // The routes do not run, so the request leaves no trace in the data; the "{}" just gives
        // the headers a length to promise. With dropAfter the routes do run and the client merely
        // loses the reply.
        if (fault && fault->dropBefore) {
            answer = {200, "{}"};
        } else if (fault && fault->status) {
            answer = {fault->status, fault->body.toStdString()};
        } else {
            std::lock_guard lock(mutex);
            Device* who = nullptr;
            answer = handle(r, raw, &who);
            const bool isSync = r.segments.size() == 2 && r.segments[1] == QStringLiteral("sync");
            // A repeat sends the previous reply although this request's changes were logged. The
            // stored reply is then left alone, so a further repeat sends the same one; on a
            // device's first sync there is none and the fresh reply goes out.
            if (who && isSync && answer.status == 200) {
                if (fault && fault->repeat && who->lastSyncReply)
                    answer.body = *who->lastSyncReply;
                else
                    who->lastSyncReply = answer.body;
            }
        }

        res.status = answer.status;
        // Dripping or padding takes precedence: a drop or stall in the same fault has no effect.
        if (fault && (fault->dripMs > 0 || fault->padBytes > 0)) {
            streamSlowly(res, answer.body, fault->dripMs, fault->padBytes);
            return;
        }
        const bool drop = fault && (fault->dropBefore || fault->dropAfter);
        const int stall = fault ? fault->stallMs : 0;
        if (!drop && stall == 0) {
            // A 204 carries no body; other empty answers still get a content type.
            if (!answer.body.empty() || answer.status != 204)
                res.set_content(answer.body, "application/json");
            return;
        }
        // At least one byte has to be promised, or there would be nothing to hold back or cut off.
        auto body = std::make_shared<std::string>(answer.body.empty() ? std::string(" ") : answer.body);
        res.set_content_provider(
            body->size(), "application/json",
            [this, body, drop, stall](size_t offset, size_t, httplib::DataSink& sink) {
                if (drop)
                    return false; // the client sees the headers, then a closed connection
                // httplib calls again with a higher offset until the promised length is written. A
                // body of 10 bytes sends 5, then on the call with offset 5 waits and sends the
                // rest; a body of 1 byte has no first half and is sent after the wait.
                const size_t half = body->size() / 2;
                if (offset == 0 && half > 0) {
                    sink.write(body->data(), half);
                    return true;
                }
                pause(stall);
                sink.write(body->data() + offset, body->size() - offset);
                return true;
            });
    }
};

TestSyncServer::TestSyncServer()
    : d(std::make_unique<State>()) {
    // The same handler takes all paths and methods, and the routing is done in handle.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { d->serve(req, res); };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->server.Put(".*", handler);
    d->server.Delete(".*", handler);
    // Seconds an idle connection may hold its thread, which also limits how long shutdown can wait
    // for it.
    d->server.set_keep_alive_timeout(1);
    // As a server behind a usual front end: a client may keep its connection for a whole pass.
    d->server.set_keep_alive_max_count(100000);
    // A head and a body written apart would otherwise wait for the client's delayed ACK.
    d->server.set_tcp_nodelay(true);
    // How often a kept connection is looked at for its next request (httplib polls): 10 ms by
    // default, which a client that keeps its connection would wait out on every call.
    d->server.set_idle_interval(std::chrono::milliseconds(1));
    // The system picks a free port, so several servers can run side by side. Binding before the
    // thread starts fixes the port, which is then read without the lock.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Once this ends, a client can use url(), and the destructor's stop() meets a running server.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestSyncServer::~TestSyncServer() {
    {
        // The order matters: set the flag under the mutex so no waiter misses it, wake the
        // waiters, stop the server, then join. Without the wake-up, join would sit out the longest
        // running delay.
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->stopCv.notify_all();
    d->server.stop();
    d->thread.join();
}

QUrl TestSyncServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->port));
}

int TestSyncServer::port() const {
    return d->port;
}

// An empty id draws the next "u1", "u2" and so on; an id already in use replaces that user with a
// fresh one.
QString TestSyncServer::addUser(const QString& name, const QString& id) {
    std::lock_guard lock(d->mutex);
    User u;
    u.id = id.isEmpty() ? QStringLiteral("u%1").arg(d->nextUser++) : id;
    u.name = name;
    d->users[u.id] = u;
    return u.id;
}

void TestSyncServer::addPairingCode(const QString& code, const QString& userId) {
    std::lock_guard lock(d->mutex);
    d->pairingCodes[normaliseCode(code)] = userId;
}

// Skips pairing and returns the token, not the device id; deviceIdOf gives that.
QString TestSyncServer::addDevice(const QString& userId, const QString& name) {
    std::lock_guard lock(d->mutex);
    Device dev;
    dev.id = QStringLiteral("d%1").arg(d->nextDevice++);
    dev.name = name;
    dev.userId = userId;
    dev.token = QStringLiteral("tok-") + randomText(24);
    d->devices[dev.token] = dev;
    return dev.token;
}

QString TestSyncServer::deviceIdOf(const QString& token) const {
    std::lock_guard lock(d->mutex);
    auto it = d->devices.find(token);
    return it == d->devices.end() ? QString() : it->second.id;
}

void TestSyncServer::revokeToken(const QString& token) {
    std::lock_guard lock(d->mutex);
    auto it = d->devices.find(token);
    if (it != d->devices.end())
        it->second.revoked = true;
}

QList<TestSyncServer::LogEntry> TestSyncServer::log(const QString& userId) const {
    std::lock_guard lock(d->mutex);
    auto it = d->users.find(userId);
    return it == d->users.end() ? QList<LogEntry>() : it->second.log;
}

// Logs a change as if the given device had sent it. That device will not receive it, the user's
// others will. The user must exist, as at() throws otherwise.
void TestSyncServer::injectChange(const QString& userId, const Json& change, const QString& deviceId) {
    std::lock_guard lock(d->mutex);
    d->users.at(userId).log.append(LogEntry{d->nextSeq++, deviceId, change});
}

// An empty optional goes back to the list worked out from the shares.
void TestSyncServer::setSharesOverride(const QString& userId, const std::optional<Json>& shares) {
    std::lock_guard lock(d->mutex);
    d->users.at(userId).sharesOverride = shares;
}

// Replaces any earlier share of the project. The owner is put in first here, so members should
// name just the others.
void TestSyncServer::shareProject(const QString& projectId, const QString& ownerId,
                                  const QList<std::pair<QString, QString>>& members) {
    std::lock_guard lock(d->mutex);
    Share s{ownerId, {{ownerId, QStringLiteral("owner")}}};
    s.members += members;
    d->shares[projectId] = s;
}

void TestSyncServer::putBlob(const QByteArray& content) {
    std::lock_guard lock(d->mutex);
    d->blobs[sha256Hex(content)] = content;
}

std::optional<QByteArray> TestSyncServer::blob(const QString& hash) const {
    std::lock_guard lock(d->mutex);
    auto it = d->blobs.find(hash);
    return it == d->blobs.end() ? std::nullopt : std::optional<QByteArray>(it->second);
}

void TestSyncServer::setGoogleStatus(const QString& userId, const Json& status) {
    std::lock_guard lock(d->mutex);
    d->users.at(userId).googleStatus = status;
}

void TestSyncServer::setGoogleSyncReply(const QString& userId, const Json& reply) {
    std::lock_guard lock(d->mutex);
    d->users.at(userId).googleSyncReply = reply;
}

Json TestSyncServer::integrations(const QString& userId) const {
    std::lock_guard lock(d->mutex);
    const User& u = d->users.at(userId);
    return Json{{"feed", u.feed},
                {"apiTokens", u.apiTokens},
                {"webhooks", u.webhooks},
                {"hooks", u.hooks},
                {"google", u.googleStatus}};
}

// The list names are the keys that integrations() returns; any other name changes nothing.
void TestSyncServer::setIntegrationList(const QString& userId, const QString& list, const Json& items) {
    std::lock_guard lock(d->mutex);
    User& u = d->users.at(userId);
    if (list == QStringLiteral("apiTokens"))
        u.apiTokens = items;
    else if (list == QStringLiteral("webhooks"))
        u.webhooks = items;
    else if (list == QStringLiteral("hooks"))
        u.hooks = items;
}

void TestSyncServer::setGoogleConsentUrl(const QString& userId, const QString& url) {
    std::lock_guard lock(d->mutex);
    d->users.at(userId).consentUrl = str(url);
}

void TestSyncServer::connectGoogleAfter(const QString& userId, int statusRequests) {
    std::lock_guard lock(d->mutex);
    d->users.at(userId).connectAfter = statusRequests;
}

void TestSyncServer::addFault(const Fault& fault) {
    std::lock_guard lock(d->mutex);
    d->faults.append(fault);
}

void TestSyncServer::setPageCap(int changes) {
    std::lock_guard lock(d->mutex);
    d->pageCap = changes;
}

// A request that already took its fault keeps its copy and finishes with it.
void TestSyncServer::clearFaults() {
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

QList<TestSyncServer::Request> TestSyncServer::requests() const {
    std::lock_guard lock(d->mutex);
    return d->requests;
}

void TestSyncServer::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

// Counts distinct client address and port pairs, so a connection kept for many requests counts
// once. clearRequests does not reset it.
int TestSyncServer::connections() const {
    std::lock_guard lock(d->mutex);
    return int(d->peers.size());
}

// Atomic, so a test can watch it grow during a stream without taking the lock.
qint64 TestSyncServer::streamedBytes() const {
    return d->streamed;
}

} // namespace kelvarin::test
