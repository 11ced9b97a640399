/*
 * Reads recent comments and task assignments by other people in shared projects, compares them
 * with the keys stored in settings, and shows the new ones as toasts. One database call gathers
 * the events together with the stored keys; the coroutine then picks out the unknown events, saves
 * the longer key list and only after that raises alerts. That order matters: when the save fails,
 * nothing is shown and the events still count as new at the next check.
 */
#include "sync/share_notifier.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "platform/coro_future.h"
#include "platform/notification_service.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace kelvarin {

namespace {

// The key decides whether an event is new: "c:" plus the comment id, or "a:" plus the task id, a
// colon and the assigner's id.
struct Event {
    QString key;
    QString title;
    QString body;
    QString taskId;
};

// When `shared` is false the other fields were not filled in. An empty `seen` means the setting
// has no row, which marks the first check; a row holding null gives a present but empty string
// instead.
struct Found {
    bool shared = false;
    QList<Event> events;
    std::optional<QString> seen;
};

const QString kSomeone = QStringLiteral("Someone");

// Runs on the database connection. Comments are appended before assignments, so they take the
// limited toasts first.
Found find(Connection& c, const QString& me, qint64 since) {
    Found out;
    QHash<QString, QString> names;
    {
        auto q = c.select(QStringLiteral("SELECT project_id, my_role, members_json FROM shared_projects"));
        while (q.step()) {
            out.shared = true;
            for (const ShareMember& m : SharedProject::fromColumns(q.text(0), q.text(1), q.text(2)).members)
                names.insert(m.id, m.name);
        }
    }
    if (!out.shared)
        return out;
    // An author or assigner no longer among the members read above is shown as "Someone".
    const auto nameOf = [&](const QString& id) { return names.value(id, kSomeone); };
    {
        auto q = c.select(QStringLiteral("SELECT c.id, c.author_id, c.body, t.id, t.title FROM comments c "
                                         "JOIN tasks t ON t.id = c.task_id "
                                         "WHERE t.project_id IN (SELECT project_id FROM shared_projects) "
                                         "AND c.deleted_at IS NULL AND c.created_at >= ? "
                                         "AND c.author_id IS NOT NULL AND c.author_id <> ?"),
                          since, me);
        while (q.step())
            out.events.append(
                Event{QStringLiteral("c:") + q.text(0),
                      nameOf(q.text(1)) + QStringLiteral(" commented on \"") + q.text(4) + QLatin1Char('"'),
                      q.text(2), q.text(3)});
    }
    {
        // Any later edit moves `updated_at` and brings an old assignment back into the window; its
        // unchanged key keeps it quiet. The same task assigned by someone else has a different key
        // and is announced.
        auto q =
            c.select(QStringLiteral("SELECT id, title, assigned_by FROM tasks "
                                    "WHERE project_id IN (SELECT project_id FROM shared_projects) "
                                    "AND deleted_at IS NULL AND completed_at IS NULL AND assignee_id = ? "
                                    "AND assigned_by IS NOT NULL AND assigned_by <> ? AND updated_at >= ?"),
                     me, me, since);
        while (q.step())
            out.events.append(Event{QStringLiteral("a:") + q.text(0) + QLatin1Char(':') + q.text(2),
                                    nameOf(q.text(2)) + QStringLiteral(" assigned you a task"), q.text(1),
                                    q.text(0)});
    }
    auto q = c.select(QStringLiteral("SELECT value FROM settings WHERE key = ?"),
                      QString(settings::keys::shareSeen));
    if (q.step())
        out.seen = q.isNull(0) ? QString() : q.text(0);
    return out;
}

// The stored keys; unreadable text gives none, and reading stops at the first non-text.
QStringList readSeen(const QString& text) {
    QStringList keys;
    Json list;
    try {
        list = parseJson(text);
    } catch (const JsonSyntaxException&) {
        return keys;
    }
    if (!list.is_array())
        return keys;
    for (const Json& v : list) {
        if (!v.is_string())
            break;
        keys.append(jsonText(v));
    }
    return keys;
}

QString shortened(const QString& body) {
    if (body.size() <= ShareNotifier::bodyLimit)
        return body;
    // The three dots count towards the limit: 117 from the body plus 3 gives 120.
    return leftWhole(body, ShareNotifier::bodyLimit - 3) + QStringLiteral("...");
}

QCoro::Task<int> checkNow(Repo& repo, NotificationService& alerts, int max, int windowDays) {
    if (!repo.me)
        co_return 0;
    const QString me = *repo.me;
    const qint64 since = Clock::now().addDays(-windowDays).toSecsSinceEpoch();
    QFuture<Found> reading = repo.db.run([me, since](Connection& c) { return find(c, me, since); });
    const Found found = co_await reading;
    if (!found.shared)
        co_return 0;

    // Only a missing setting counts as the first run; unreadable text yields no known keys, yet
    // toasts are still shown.
    const bool firstRun = !found.seen.has_value();
    QStringList keys = firstRun ? QStringList() : readSeen(*found.seen);
    QSet<QString> known(keys.begin(), keys.end());
    QList<Event> fresh;
    for (const Event& e : found.events)
        if (!known.contains(e.key))
            fresh.append(e);
    // The first run records its keys too, so the events it keeps quiet about are known next time.
    for (const Event& e : found.events) {
        if (!known.contains(e.key)) {
            known.insert(e.key);
            keys.append(e.key);
        }
    }
    // New keys sit at the end, so the oldest go first: 598 stored and 5 new make 603, and the
    // first 3 are dropped.
    if (keys.size() > ShareNotifier::keptKeys)
        keys = keys.mid(keys.size() - ShareNotifier::keptKeys);
    Json stored = Json::array();
    for (const QString& k : keys)
        stored.push_back(toStd(k));
    QFuture<void> writing = repo.setSetting(QString(settings::keys::shareSeen), writeJson(stored));
    co_await writing;

    if (firstRun || fresh.isEmpty())
        co_return 0;
    // With 7 new events and `max` 5, ids 7000 to 7004 show events and 7005 says "2 more updates".
    int id = ShareNotifier::firstToastId;
    for (int i = 0; i < fresh.size() && i < max; ++i, ++id)
        alerts.show(id, fresh[i].title, shortened(fresh[i].body), fresh[i].taskId);
    if (fresh.size() > max)
        alerts.show(id,
                    QString::number(fresh.size() - max) + QStringLiteral(" more updates in shared projects"),
                    QStringLiteral("Open Vemra to see them."));
    // Counts the events behind the summary as well, not just the toasts shown.
    co_return int(fresh.size());
}

} // namespace

ShareNotifier::ShareNotifier(Repo& repo, NotificationService& alerts, int max, int windowDays)
    : m_repo(repo)
    , m_alerts(alerts)
    , m_max(max)
    , m_windowDays(windowDays) {}

QFuture<int> ShareNotifier::check() {
    return toFuture(checkNow(m_repo, m_alerts, m_max, m_windowDays));
}

} // namespace kelvarin
