#include "data/repository/internal.h"
#include "data/repository/schedule_reads.h"

#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvarin {

namespace {

// Open tasks; the condition the open-task streams start from.
constexpr const char* kOpen = "deleted_at IS NULL AND completed_at IS NULL";
// Unassigned or assigned to this device's sync user, read inside SQL.
constexpr const char* kMineOrUnassigned = "(assignee_id IS NULL OR assignee_id = COALESCE((SELECT value FROM "
                                          "settings WHERE key = 'sync.userid'), ''))";
const QString kTasks = QStringLiteral("tasks");
// All that kMineOrUnassigned reads from settings: while it reads the same, a settings write
// (the heartbeat's, for one) leaves the list as it was.
const QList<QString> kMineGuard{QStringLiteral("SELECT value FROM settings WHERE key = 'sync.userid'")};

// ORDER BY due_date, due_time NULLS LAST, priority, sort_order
QList<RowOrder> byDue() {
    return {{QStringLiteral("due_date")},
            {QStringLiteral("due_time"), false, RowOrder::Nulls::Last},
            {QStringLiteral("priority")},
            {QStringLiteral("sort_order")}};
}
// ORDER BY sort_order, created_at
QList<RowOrder> byOrder() {
    return {{QStringLiteral("sort_order")}, {QStringLiteral("created_at")}};
}

// Whether the project holds about a third of the tasks or more: the file has no statistics, so
// SQLite walks the project's index, and each row it finds there costs a look-up in the table,
// more than reading the whole table in its own order. The last rowid stands for the count.
bool holdsMostTasks(Connection& c, const QString& projectId) {
    auto last = c.prepare(QStringLiteral("SELECT max(rowid) FROM tasks"));
    const qint64 rows = last.step() ? last.int64(0) : 0;
    if (rows < 3000)
        return false;
    auto q =
        c.prepare(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM tasks WHERE project_id = ? LIMIT ?)"));
    q.bindValue(0, projectId);
    q.bindValue(1, rows / 3);
    return q.step() && q.int64(0) >= rows / 3;
}

} // namespace

namespace repo_detail {

std::optional<Task> getTask(Connection& c, const QString& id) {
    auto q = c.select(QStringLiteral("SELECT * FROM tasks WHERE id = ?"), id);
    return readRow<Task>(q);
}

QList<Task> descendants(Connection& c, const QString& id) {
    QList<Task> out;
    QList<QString> stack{id};
    QSet<QString> visited{id};
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        auto q = c.select(QStringLiteral("SELECT * FROM tasks WHERE parent_id = ?"), current);
        for (Task& row : readRows<Task>(q)) {
            if (visited.contains(row.id))
                continue;
            visited.insert(row.id);
            stack.append(row.id);
            out.append(std::move(row));
        }
    }
    return out;
}

} // namespace repo_detail

QFuture<std::optional<Task>> Repo::getTask(const QString& id) {
    return db.run([id](Connection& c) { return repo_detail::getTask(c, id); });
}

Stream<std::optional<Task>> Repo::watchTask(const QString& id) {
    return db.watch([id](Connection& c) { return repo_detail::getTask(c, id); });
}

namespace {
// Today's tasks of a date (the one parameter).
const QString& todayWhere() {
    static const QString where = QLatin1StringView(kOpen) +
                                 QStringLiteral(" AND due_date IS NOT NULL AND due_date <= ? AND ") +
                                 QLatin1StringView(kMineOrUnassigned);
    return where;
}

RowListQuery todayQuery(const QString& date) {
    return RowListQuery{kTasks, todayWhere(), {date}, byDue(), kMineGuard};
}
} // namespace

void Repo::readTodayAside(const QString& date, const QFuture<void>& opened, qint64 fromBytes) {
    if (QFileInfo(db.path()).size() < fromBytes)
        return;
    auto [read, rows] = AsideRead::start(db.path(), opened, [query = todayQuery(date)](Connection& c) {
        RowListWatch<Task> list(query);
        ChangesSince changes;
        return list.run(c, changes);
    });
    m_todayAside = std::make_unique<TodayAside>(TodayAside{date, std::move(read), std::move(rows)});
}

void Repo::holdToday(const QString& date) {
    m_heldToday.reset();
    Stream<TaskList> today = watchToday(date);
    if (m_todayAside && m_todayAside->date == date && m_todayAside->rows.isValid())
        today =
            ledBy(std::exchange(m_todayAside->rows, QFuture<TaskList>()), std::move(today), m_context.get());
    m_heldToday = std::make_unique<HeldToday>(HeldToday{date, HeldStream<TaskList>(today)});
}

void Repo::releaseToday() {
    m_heldToday.reset();
}

Stream<TaskList> Repo::watchToday(const QString& date) {
    if (m_heldToday && m_heldToday->date == date) {
        const std::unique_ptr<HeldToday> held = std::move(m_heldToday);
        return held->stream.take();
    }
    // The condition reads the current user from settings; the list follows tasks only.
    return db.watchRows<Task>(todayQuery(date), QSet<QString>{kTasks});
}

QFuture<int> countToday(Repo& repo, const QString& date) {
    return repo.db.run([date](Connection& c) {
        auto q = c.select(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE ") + todayWhere(), date);
        return q.step() ? int(q.int64(0)) : 0;
    });
}

Stream<TaskList> Repo::watchScheduled() {
    static const QString where = QLatin1StringView(kOpen) + QStringLiteral(" AND due_date IS NOT NULL AND ") +
                                 QLatin1StringView(kMineOrUnassigned);
    return db.watchRows<Task>(RowListQuery{kTasks, where, {}, byDue(), kMineGuard}, QSet<QString>{kTasks});
}

QFuture<ScheduledDays> Repo::readScheduledIn(const QString& first, const QString& last,
                                             std::optional<int> perDay) {
    // Both terms walk the due-date index; a repeating task's later copies may fall in the days.
    static const QString where =
        QLatin1StringView(kOpen) +
        QStringLiteral(" AND (due_date BETWEEN ?1 AND ?2 OR (due_date < ?1 AND recurrence IS NOT NULL AND "
                       "recurrence <> '')) AND ") +
        QLatin1StringView(kMineOrUnassigned);
    return db.run([first, last, perDay](Connection& c) {
        ScheduledDays out;
        if (!perDay) {
            RowListWatch<Task> list(RowListQuery{kTasks, where, {first, last}, byDue()});
            ChangesSince changes;
            out.rows = list.run(c, changes);
            return out;
        }
        // A month's cells show a few tasks a day out of hundreds: only what places them is read
        // of every task, and the whole rows of those shown.
        struct Kept {
            std::vector<rows_detail::SortValue> key;
            qint64 rowid = 0;
        };
        struct Day {
            QString day;
            std::vector<Kept> first; // a heap, the last of them on top
            int total = 0;
            int repeating = 0;
        };
        static const QList<RowOrder> cellOrder{{QStringLiteral("shown_time")},
                                               {QStringLiteral("priority")},
                                               {QStringLiteral("untimed")},
                                               {QStringLiteral("sort_order")}};
        const auto before = [](const Kept& l, const Kept& r) {
            return rows_detail::precedes(l.key.data(), l.rowid, r.key.data(), r.rowid, cellOrder);
        };
        const size_t most = size_t(std::max(*perDay, 0));
        std::vector<Day> days;
        QString ids = QStringLiteral("[");
        const auto choose = [&ids](qint64 rowid) {
            if (ids.size() > 1)
                ids += QLatin1Char(',');
            ids += QString::number(rowid);
        };
        {
            auto scan = c.prepare(
                QStringLiteral("SELECT rowid, due_date, COALESCE(due_time, '') AS shown_time, priority, "
                               "due_time IS NULL AS untimed, sort_order, "
                               "recurrence IS NOT NULL AND recurrence <> '' AS repeats FROM tasks WHERE ") +
                where);
            scan.bindList({first, last});
            const QByteArray firstDay = first.toUtf8();
            const std::string_view from(firstDay.constData(), size_t(firstDay.size()));
            QHash<QByteArray, size_t> dayAt;
            QByteArray current; // the rows come mostly day by day
            Day* day = nullptr;
            // Of most rows only the time is compared, with the last kept row's, in its bytes.
            const auto text = [&scan](int column) {
                int n = 0;
                const char* bytes = scan.utf8(column, &n);
                return std::string_view(bytes ? bytes : "", size_t(bytes ? n : 0));
            };
            static const std::vector<int> keyColumns{2, 3, 4, 5};
            Kept next;
            while (scan.step()) {
                // Every repeating task is read: its copies may fall on any shown day.
                const bool repeats = scan.int64(6) != 0;
                if (repeats)
                    choose(scan.int64(0));
                const std::string_view due = text(1);
                if (due < from)
                    continue;
                if (!day || due != std::string_view(current.constData(), size_t(current.size()))) {
                    current = QByteArray(due.data(), qsizetype(due.size()));
                    auto found = dayAt.constFind(current);
                    if (found == dayAt.constEnd()) {
                        found = dayAt.insert(current, days.size());
                        days.push_back(Day{QString::fromUtf8(current), {}, 0, 0});
                    }
                    day = &days[*found];
                }
                ++day->total;
                if (repeats) {
                    ++day->repeating;
                    continue;
                }
                if (most == 0)
                    continue;
                if (day->first.size() == most) {
                    const rows_detail::SortValue& top = day->first.front().key.front();
                    if (top.type == SQLITE_TEXT && scan.columnType(2) == SQLITE_TEXT &&
                        text(2) > std::string_view(top.bytes.constData(), size_t(top.bytes.size())))
                        continue;
                }
                next.key.clear();
                rows_detail::appendKey(scan, keyColumns, next.key);
                next.rowid = scan.int64(0);
                if (day->first.size() < most) {
                    day->first.push_back(std::exchange(next, Kept{}));
                    std::push_heap(day->first.begin(), day->first.end(), before);
                } else if (before(next, day->first.front())) {
                    std::pop_heap(day->first.begin(), day->first.end(), before);
                    std::swap(day->first.back(), next);
                    std::push_heap(day->first.begin(), day->first.end(), before);
                }
            }
        }
        for (const Day& d : days) {
            for (const Kept& k : d.first)
                choose(k.rowid);
            if (const int left = d.total - d.repeating - int(d.first.size()); left > 0)
                out.unread.insert(d.day, left);
        }
        ids += QLatin1Char(']');
        RowListWatch<Task> list(RowListQuery{
            kTasks, QStringLiteral("rowid IN (SELECT value FROM json_each(?))"), {ids}, byDue()});
        ChangesSince changes;
        out.rows = list.run(c, changes);
        return out;
    });
}

Stream<TaskList> Repo::watchAllOpen() {
    return db.watchRows<Task>(RowListQuery{kTasks, QLatin1StringView(kOpen), {}, byOrder()});
}

Stream<TaskList> Repo::watchAllTasks() {
    return db.watchRows<Task>(RowListQuery{kTasks, QStringLiteral("deleted_at IS NULL"), {}, byOrder()});
}

Stream<TaskList> Repo::watchProjectTasks(const QString& projectId, bool includeCompleted) {
    const QString where =
        includeCompleted ? QStringLiteral("deleted_at IS NULL AND project_id = ?")
                         : QStringLiteral("deleted_at IS NULL AND project_id = ? AND completed_at IS NULL");
    return db.watchRows<Task>(RowListQuery{kTasks, where, {projectId}, byOrder()});
}

QFuture<TaskList> Repo::readProjectTop(const QString& projectId, const std::optional<QStringList>& sectionIds,
                                       bool withSubtasks, int rows) {
    return db.run([projectId, sectionIds, withSubtasks, rows](Connection& c) {
        QString where = QStringLiteral("deleted_at IS NULL AND project_id = ?1 AND completed_at IS NULL");
        RowSet sections(1);
        if (sectionIds) {
            where += QStringLiteral(
                " AND (section_id IS NULL OR section_id NOT IN (SELECT c0 FROM kelvarin_rows(?2)))");
            for (const QString& id : *sectionIds)
                sections.append(id);
        }
        if (!withSubtasks)
            where += QStringLiteral(" AND parent_id IS NULL");
        // The statement's own parameter follows the condition's.
        const int own = sectionIds ? 2 : 1;
        const QString in = QString::number(own + 1);
        const auto bindWhere = [&](Query& q) {
            q.bindValue(0, projectId);
            if (sectionIds)
                q.bindRows(1, sections);
        };

        // The first tasks of the list: only what tells their places and their parents.
        struct Top {
            qint64 rowid;
            QString id;
            std::optional<QString> parent;
        };
        std::vector<Top> top;
        {
            // The first rows are kept as the scan passes them, the last of them on top of a heap:
            // SQLite's sorter puts every row it passes into a tree of its own, which was most of
            // such a read at 100,000 tasks. SQLite orders the kept rows itself below.
            struct Kept {
                std::vector<rows_detail::SortValue> key;
                qint64 rowid = 0;
            };
            const QList<RowOrder> order = byOrder();
            const auto before = [&order](const Kept& l, const Kept& r) {
                return rows_detail::precedes(l.key.data(), l.rowid, r.key.data(), r.rowid, order);
            };
            const std::vector<int> keyColumns{1, 2};
            std::vector<Kept> kept;
            kept.reserve(size_t(std::max(rows, 0)) + 1);
            Kept next;
            auto scan =
                c.prepare(QStringLiteral("SELECT rowid, sort_order, created_at FROM tasks") +
                          (holdsMostTasks(c, projectId) ? QStringLiteral(" NOT INDEXED") : QString()) +
                          QStringLiteral(" WHERE ") + where);
            bindWhere(scan);
            while (scan.step()) {
                next.key.clear();
                rows_detail::appendKey(scan, keyColumns, next.key);
                next.rowid = scan.int64(0);
                if (qsizetype(kept.size()) < rows) {
                    kept.push_back(std::exchange(next, Kept{}));
                    std::push_heap(kept.begin(), kept.end(), before);
                } else if (!kept.empty() && before(next, kept.front())) {
                    std::pop_heap(kept.begin(), kept.end(), before);
                    std::swap(kept.back(), next);
                    std::push_heap(kept.begin(), kept.end(), before);
                }
            }
            RowSet rowids(1);
            for (const Kept& k : kept)
                rowids.append(k.rowid);
            auto q =
                c.prepare(QStringLiteral("SELECT rowid, id, parent_id FROM tasks WHERE rowid IN (SELECT c0 "
                                         "FROM kelvarin_rows(?)) ORDER BY sort_order, created_at, rowid"));
            q.bindRows(0, rowids);
            while (q.step())
                top.push_back({q.int64(0), q.text(1), q.isNull(2) ? std::nullopt : std::optional(q.text(2))});
        }

        // Whether a task is listed, and its parent: each task looked up once.
        struct Listed {
            qint64 rowid = 0;
            std::optional<QString> parent;
        };
        QHash<QString, std::optional<Listed>> listed;
        for (const Top& t : top)
            listed.insert(t.id, Listed{t.rowid, t.parent});
        const auto lookUp = [&](const QString& id) -> std::optional<Listed> {
            auto it = listed.find(id);
            if (it == listed.end()) {
                auto q = c.prepare(QStringLiteral("SELECT rowid, parent_id FROM tasks WHERE id = ?") + in +
                                   QStringLiteral(" AND ") + where);
                bindWhere(q);
                q.bindValue(own, id);
                std::optional<Listed> found;
                if (q.step())
                    found = Listed{q.int64(0), q.isNull(1) ? std::nullopt : std::optional(q.text(1))};
                it = listed.insert(id, found);
            }
            return *it;
        };
        // A task is shown at the top level when its parent is not listed. One whose parents lead
        // back to itself stands for its loop only by a rule over the whole list: then nothing.
        const auto isRoot = [&](const Top& t) -> std::optional<bool> {
            if (!t.parent || !lookUp(*t.parent))
                return true;
            QSet<QString> path{t.id};
            std::optional<QString> at = t.parent;
            while (at) {
                if (path.contains(*at))
                    return std::nullopt;
                path.insert(*at);
                const std::optional<Listed> up = lookUp(*at);
                if (!up || !up->parent || !lookUp(*up->parent))
                    return false;
                at = up->parent;
            }
            return false;
        };

        // The roots in order, each with every listed descendant, until there are `rows`.
        constexpr qsizetype kMaxTree = 2000;
        QList<qint64> chosen;
        for (const Top& t : top) {
            if (chosen.size() >= rows)
                break;
            const std::optional<bool> root = isRoot(t);
            if (!root)
                return TaskList();
            if (!*root)
                continue;
            QList<qint64> tree{t.rowid};
            QList<QString> pending{t.id};
            while (!pending.isEmpty() && tree.size() <= kMaxTree) {
                auto q = c.prepare(QStringLiteral("SELECT rowid, id FROM tasks WHERE parent_id = ?") + in +
                                   QStringLiteral(" AND ") + where);
                bindWhere(q);
                q.bindValue(own, pending.takeLast());
                while (q.step()) {
                    tree.append(q.int64(0));
                    pending.append(q.text(1));
                }
            }
            if (tree.size() > kMaxTree)
                break;
            chosen.append(tree);
        }
        if (chosen.isEmpty())
            return TaskList();

        // In the list's order, as its full run has it.
        RowSet ids(1);
        for (const qint64 rowid : chosen)
            ids.append(rowid);
        auto q =
            c.prepare(QStringLiteral("SELECT * FROM tasks WHERE rowid IN (SELECT c0 FROM kelvarin_rows(?)) "
                                     "ORDER BY sort_order, created_at, rowid"));
        q.bindRows(0, ids);
        return TaskList(readRows<Task>(q));
    });
}

Stream<TaskList> Repo::watchChildren(const QString& taskId) {
    return db.watchRows<Task>(
        RowListQuery{kTasks,
                     QStringLiteral("parent_id = ? AND id <> parent_id AND deleted_at IS NULL"),
                     {taskId},
                     byOrder()});
}

Stream<TaskList> Repo::watchLabelTasks(const QString& labelId) {
    static const QString query = QStringLiteral(
        "SELECT tasks.* FROM tasks INNER JOIN task_labels ON task_labels.task_id = tasks.id "
        "WHERE tasks.deleted_at IS NULL AND tasks.completed_at IS NULL AND task_labels.label_id = ? "
        "ORDER BY tasks.sort_order");
    return db.watch([labelId](Connection& c) {
        auto q = c.select(query, labelId);
        return TaskList(readRows<Task>(q));
    });
}

Stream<TaskList> Repo::watchCompleted(const std::optional<QString>& projectId) {
    const QList<RowOrder> latestFirst{{QStringLiteral("completed_at"), true}};
    if (!projectId)
        return db.watchRows<Task>(RowListQuery{
            kTasks, QStringLiteral("deleted_at IS NULL AND completed_at IS NOT NULL"), {}, latestFirst});
    return db.watchRows<Task>(
        RowListQuery{kTasks,
                     QStringLiteral("deleted_at IS NULL AND completed_at IS NOT NULL AND project_id = ?"),
                     {*projectId},
                     latestFirst});
}

Stream<QHash<QString, SubtaskCount>> Repo::watchSubtaskCounts() {
    // Each counted sub-task's parent and state are kept between runs, so that a write reads
    // only the rows it touched, not every sub-task. What another connection committed is not
    // reported row by row: its commit moves the data version, and then all is read again.
    // A corrupt row that names itself its parent is nobody's sub-task, as in `watchChildren`.
    struct Child {
        QString parent;
        bool done = false;
        bool operator==(const Child&) const = default;
    };
    struct State {
        std::optional<rows_detail::Versions> seen;
        std::unordered_map<qint64, Child> children;
        QHash<QString, SubtaskCount> counts;
    };
    auto state = std::make_shared<State>();
    return db.worker().watchWrites(
        [state](Connection& c, const RowChanges& written) {
            State& s = *state;
            const rows_detail::Versions now = rows_detail::versions(c);
            if (written.everything || s.seen != now) {
                s.seen.reset();
                auto q = c.select(
                    QStringLiteral("SELECT rowid, parent_id, completed_at IS NOT NULL FROM tasks "
                                   "WHERE deleted_at IS NULL AND parent_id IS NOT NULL AND parent_id <> id"));
                std::unordered_map<qint64, Child> children;
                QHash<QString, SubtaskCount> counts;
                while (q.step()) {
                    Child child{q.text(1), q.int64(2) != 0};
                    SubtaskCount& n = counts[child.parent];
                    ++n.total;
                    n.done += child.done ? 1 : 0;
                    children.emplace(q.int64(0), std::move(child));
                }
                s.children = std::move(children);
                s.counts = std::move(counts);
                s.seen = now;
                return s.counts;
            }
            const auto tasks = written.tables.find("tasks");
            if (tasks == written.tables.end())
                return s.counts;
            std::vector<qint64> rowids = tasks->second.rowids;
            std::sort(rowids.begin(), rowids.end());
            rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
            // Only a count that changes is written, so that an unchanged one stays shared with
            // what was delivered.
            const auto add = [&s](const Child& child, int by) {
                auto it = s.counts.find(child.parent);
                if (it == s.counts.end())
                    it = s.counts.insert(child.parent, SubtaskCount{});
                it->total += by;
                it->done += child.done ? by : 0;
                if (it->total <= 0)
                    s.counts.erase(it);
            };
            for (const qint64 rowid : rowids) {
                std::optional<Child> now;
                auto q = c.select(
                    QStringLiteral(
                        "SELECT parent_id, completed_at IS NOT NULL FROM tasks WHERE "
                        "rowid = ? AND deleted_at IS NULL AND parent_id IS NOT NULL AND parent_id <> id"),
                    rowid);
                if (q.step())
                    now = Child{q.text(0), q.int64(1) != 0};
                const auto was = s.children.find(rowid);
                if (was == s.children.end() ? !now : now && was->second == *now)
                    continue;
                if (was != s.children.end()) {
                    add(was->second, -1);
                    s.children.erase(was);
                }
                if (now) {
                    add(*now, 1);
                    s.children.emplace(rowid, std::move(*now));
                }
            }
            return s.counts;
        },
        QSet<QString>{kTasks});
}

} // namespace kelvarin
