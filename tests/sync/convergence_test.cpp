// Three devices edit offline at random, through the repository and in raw rows, and sync
// through the test server in random order while replies are dropped, lost after the server
// took the push, refused or repeated, while the server's pages are so small that their ends
// fall at every position, while a device's clock runs fast and is set right, and while a
// device unpairs (after the server signed it out, or not), is edited and pairs again.
// Afterwards every device holds the same synced content and the same shares, and that content
// is what the server's log says;
// and on the devices' side every local edit that a round acknowledged is on the server or
// superseded by a newer clock.
//
// A handful of fixed seeds runs with the suite; KELVARIN_SYNC_SEED=<n> replays one. The sweep
// over several hundred seeds runs outside it: `make sync-sweep` (KELVARIN_SYNC_SEEDS=<count>,
// KELVARIN_SYNC_SEED_FIRST=<first seed>, default 1000).
#include "core/rule_exception.h"
#include "core/sync_transport_exception.h"
#include "sync/sync_engine.h"

#include "core/reminder.h"
#include "data/database.h"
#include "data/repository/repo.h"

#include "engine_fixture.h"
#include "test_support.h"
#include "test_sync_server.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace kelvarin {
namespace {

using test::await;
using test::TestSyncServer;

// Table and row id -> column -> value, for every synced row.
using Snapshot = std::map<QString, std::map<QString, Json>>;

Snapshot snapshotOf(test::Device& d) {
    Snapshot out;
    for (const SyncedTable& t : syncedColumns()) {
        const QString rowId = t.table == QStringLiteral("task_labels")
                                  ? QStringLiteral("task_id || '|' || label_id")
                                  : QStringLiteral("id");
        QStringList cols{rowId};
        for (const QString& c : t.columns)
            cols << QStringLiteral("json_quote(") + c + QStringLiteral(")");
        const QString sql =
            QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + t.table;
        const QString table = t.table;
        const QStringList columns = t.columns;
        await(d.db().run([&, sql](Connection& c) {
            auto q = c.select(sql);
            while (q.step()) {
                auto& row = out[table + QLatin1Char('\n') + q.text(0)];
                for (int i = 0; i < columns.size(); ++i)
                    row[columns[i]] = parseJson(q.text(i + 1));
            }
        }));
    }
    return out;
}

// What the log says should exist: per cell the change with the greatest clock; a row
// exists when its latest presence is true (label links and reminders only with their task).
Snapshot expectedFrom(const QList<TestSyncServer::LogEntry>& log) {
    std::map<QString, std::map<QString, std::pair<QString, Json>>> cells;
    for (const auto& e : log) {
        const QString key = QString::fromStdString(e.change["t"].get<std::string>()) + QLatin1Char('\n') +
                            QString::fromStdString(e.change["r"].get<std::string>());
        const QString col = QString::fromStdString(e.change["c"].get<std::string>());
        const QString h = QString::fromStdString(e.change["h"].get<std::string>());
        auto& cell = cells[key][col];
        if (h > cell.first)
            cell = {h, Json::parse(e.change["v"].dump())};
    }
    Snapshot out;
    for (const auto& [key, cols] : cells) {
        auto present = cols.find(QStringLiteral("_present"));
        if (present == cols.end() || present->second.second != Json(true))
            continue;
        auto& row = out[key];
        for (const auto& [col, value] : cols)
            if (col != QStringLiteral("_present"))
                row[col] = value.second;
    }
    auto taskOf = [&](const QString& key, const std::map<QString, Json>& row) -> std::optional<QString> {
        if (key.startsWith(QStringLiteral("task_labels\n")))
            return key.mid(12).section(QLatin1Char('|'), 0, 0);
        if (key.startsWith(QStringLiteral("reminders\n")))
            return jsonText(row.at(QStringLiteral("task_id")));
        return std::nullopt;
    };
    for (auto it = out.begin(); it != out.end();) {
        const auto task = taskOf(it->first, it->second);
        if (task && !out.count(QStringLiteral("tasks\n") + *task))
            it = out.erase(it);
        else
            ++it;
    }
    return out;
}

QString describe(const Snapshot& a, const Snapshot& b) {
    for (const auto& [key, row] : a) {
        auto it = b.find(key);
        if (it == b.end())
            return QStringLiteral("only on the left: ") + key;
        if (it->second != row)
            for (const auto& [col, v] : row)
                if (!it->second.count(col) || it->second.at(col) != v)
                    return QStringLiteral("differs: ") + key + QLatin1Char(' ') + col + QStringLiteral(": ") +
                           writeJson(v) + QStringLiteral(" vs ") +
                           (it->second.count(col) ? writeJson(it->second.at(col)) : QStringLiteral("<none>"));
    }
    for (const auto& [key, row] : b)
        if (!a.count(key))
            return QStringLiteral("only on the right: ") + key;
    return QStringLiteral("equal");
}

struct Peer {
    std::unique_ptr<test::Device> device;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<ServerApi> api;
    std::unique_ptr<SyncEngine> engine;
    QString token;
};

// The shares a device keeps, which every device must end up agreeing on as well.
QStringList sharesOf(test::Device& d) {
    return d.rows(QStringLiteral("SELECT project_id, my_role, members_json FROM shared_projects ORDER BY 1"));
}

struct OutboxRow {
    qint64 seq;
    QString cell; // table, row and column
    QString hlc;
};

QList<OutboxRow> outboxOf(test::Device& d) {
    QList<OutboxRow> out;
    for (const QString& row : d.rows(QStringLiteral(
             "SELECT seq, tbl || '\n' || row_id || '\n' || col, hlc FROM outbox ORDER BY seq"))) {
        const QStringList parts = row.split(QStringLiteral(" | "));
        out.append({parts[0].toLongLong(), parts[1], parts[2]});
    }
    return out;
}

// Per cell the greatest clock the server holds.
QHash<QString, QString> serverClocks(const QList<TestSyncServer::LogEntry>& log) {
    QHash<QString, QString> out;
    for (const auto& e : log) {
        const QString cell = QString::fromStdString(e.change["t"].get<std::string>()) + QLatin1Char('\n') +
                             QString::fromStdString(e.change["r"].get<std::string>()) + QLatin1Char('\n') +
                             QString::fromStdString(e.change["c"].get<std::string>());
        const QString h = QString::fromStdString(e.change["h"].get<std::string>());
        if (h > out.value(cell))
            out.insert(cell, h);
    }
    return out;
}

class Run {
public:
    explicit Run(unsigned seed)
        : m_seed(seed)
        , m_rng(seed) {
        m_user = m_server.addUser(QStringLiteral("Ada"));
        m_other = m_server.addUser(QStringLiteral("Bo"));
        // Small pages, so that over the seeds their ends fall at every position.
        static const int caps[] = {2, 3, 5, 8, 13, 21};
        m_server.setPageCap(caps[pick(6)]);
        for (int i = 0; i < 3; ++i) {
            Peer& p = m_peers[i];
            p.device = std::make_unique<test::Device>(m_dir.filePath(QStringLiteral("d%1.sqlite").arg(i)));
            p.repo = std::make_unique<Repo>(p.device->db());
            p.token = m_server.addDevice(m_user);
            p.api = std::make_unique<ServerApi>(m_server.url(), p.token);
            p.engine = std::make_unique<SyncEngine>(p.device->db(), *p.api);
            await(p.engine->enable(m_user));
        }
    }

    void play(int steps) {
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            m_step = step;
            Peer& p = m_peers[pick(3)];
            const int kind = pick(26);
            try {
                if (kind < 8)
                    rawEdit(p, kind);
                else if (kind < 19)
                    repoEdit(p, kind - 8);
                else if (kind == 19)
                    conflict();
                else if (kind == 20)
                    share(p);
                else if (kind == 24)
                    fastClock(p);
                else if (kind == 25)
                    pairAgain(p);
                else
                    syncWithFault(p);
            } catch (const RuleException&) {
                // The repository refused, as it would refuse the user.
            }
        }
        catchUp();
    }

    // Passes in turn until a whole turn brings nothing new and nothing waits.
    void catchUp() {
        for (int turn = 0; turn < 100; ++turn) {
            int received = 0;
            int waiting = 0;
            for (Peer& p : m_peers)
                received += syncPeer(p);
            for (Peer& p : m_peers)
                waiting += await(p.engine->pending());
            if (received == 0 && waiting == 0)
                return;
        }
        ADD_FAILURE() << "the devices never caught up";
    }

    void check() {
        const Snapshot first = snapshotOf(*m_peers[0].device);
        const QStringList shares = sharesOf(*m_peers[0].device);
        for (int i = 1; i < 3; ++i) {
            const Snapshot other = snapshotOf(*m_peers[i].device);
            EXPECT_TRUE(first == other) << "device " << i << ": " << describe(first, other).toStdString();
            EXPECT_EQ(sharesOf(*m_peers[i].device), shares) << "device " << i;
        }
        const Snapshot expected = expectedFrom(m_server.log(m_user));
        EXPECT_TRUE(first == expected) << describe(first, expected).toStdString();
        for (Peer& p : m_peers)
            EXPECT_EQ(await(p.engine->pending()), 0);
    }

private:
    int pick(int n) { return int(m_rng() % unsigned(n)); }
    QString fresh() { return QStringLiteral("%1-%2").arg(m_seed).arg(m_next++); }
    std::optional<QString> randomRow(test::Device& d, const QString& sql) {
        const QStringList ids = d.rows(sql);
        if (ids.isEmpty())
            return std::nullopt;
        return ids[pick(int(ids.size()))];
    }
    std::optional<QString> liveTask(test::Device& d) {
        return randomRow(d, QStringLiteral("SELECT id FROM tasks WHERE deleted_at IS NULL ORDER BY id"));
    }
    std::optional<QString> anyTask(test::Device& d) {
        return randomRow(d, QStringLiteral("SELECT id FROM tasks ORDER BY id"));
    }
    QString liveProject(test::Device& d) {
        return randomRow(d, QStringLiteral(
                                "SELECT id FROM projects WHERE deleted_at IS NULL AND id <> '' ORDER BY id"))
            .value_or(QStringLiteral("inbox"));
    }

    // Every round of the engine keeps the promise checked here: what it took out of the outbox
    // is on the server, or a newer clock of the same cell is.
    // Gives the number of changes received.
    int syncPeer(Peer& p) {
        const QList<OutboxRow> before = outboxOf(*p.device);
        int received = 0;
        try {
            received = test::run(p.engine->run()).received;
        } catch (const SyncTransportException&) {
            // A lost or refused reply: the next pass tries again.
            received = 1;
        }
        QSet<qint64> left;
        for (const OutboxRow& r : outboxOf(*p.device))
            left.insert(r.seq);
        const QHash<QString, QString> held = serverClocks(m_server.log(m_user));
        for (const OutboxRow& r : before) {
            if (left.contains(r.seq))
                continue;
            EXPECT_GE(held.value(r.cell), r.hlc)
                << "step " << m_step << ": an acknowledged edit is not on the server: "
                << QString(r.cell).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString();
        }
        return received;
    }

    void syncWithFault(Peer& p) {
        TestSyncServer::Fault f;
        f.pathPrefix = QStringLiteral("/v1/sync");
        switch (pick(6)) {
        case 0:
            f.dropAfter = true;
            break;
        case 1:
            f.dropBefore = true;
            break;
        case 2:
            f.repeat = true;
            break;
        case 3:
            f.status = 500;
            break;
        default:
            f.times = 0;
        }
        if (f.times > 0)
            m_server.addFault(f);
        syncPeer(p);
        m_server.clearFaults();
    }

    // Rows written as another program or an old version might: only the triggers watch.
    void rawEdit(Peer& p, int kind) {
        test::Device& d = *p.device;
        const QString id = fresh();
        const auto task = anyTask(d);
        switch (kind) {
        case 0:
            d.exec(
                QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id, priority) "
                               "VALUES (?, ?, ?, ?, ?, ?)"),
                qint64(m_step), qint64(m_step), QStringLiteral("t") + id, QStringLiteral("Task ") + id,
                liveProject(d), qint64(1 + pick(4)));
            break;
        case 1:
            if (task) {
                static const char* const columns[] = {"title", "description", "priority", "due_date",
                                                      "is_collapsed"};
                const QString col = QString::fromLatin1(columns[pick(5)]);
                const SqlValue v = col == QStringLiteral("priority")       ? SqlValue(qint64(1 + pick(4)))
                                   : col == QStringLiteral("is_collapsed") ? SqlValue(qint64(pick(2)))
                                   : col == QStringLiteral("due_date")
                                       ? SqlValue(QStringLiteral("2026-12-%1").arg(10 + pick(18)))
                                       : SqlValue(QStringLiteral("edit ") + id);
                d.exec(QStringLiteral("UPDATE tasks SET ") + col +
                           QStringLiteral(" = ?, updated_at = ? WHERE id = ?"),
                       v, qint64(100 + m_step), *task);
            }
            break;
        case 2:
            if (task)
                d.exec(QStringLiteral("UPDATE tasks SET deleted_at = ? WHERE id = ?"), qint64(m_step), *task);
            break;
        case 3:
            if (task)
                d.script(QStringLiteral(
                             "DELETE FROM task_labels WHERE task_id = '%1'; DELETE FROM reminders WHERE "
                             "task_id = '%1'; DELETE FROM tasks WHERE id = '%1';")
                             .arg(*task));
            break;
        case 4:
            d.exec(QStringLiteral("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, "
                                  "1, ?, ?, 4278190085)"),
                   QStringLiteral("l") + id, QStringLiteral("label-") + id);
            break;
        case 5: {
            const auto label = randomRow(d, QStringLiteral("SELECT id FROM labels ORDER BY id"));
            if (task && label)
                d.exec(QStringLiteral("INSERT OR IGNORE INTO task_labels (task_id, label_id) VALUES (?, ?)"),
                       *task, *label);
            break;
        }
        case 6: {
            const auto link =
                randomRow(d, QStringLiteral("SELECT task_id || '|' || label_id FROM task_labels ORDER BY 1"));
            if (link)
                d.exec(QStringLiteral("DELETE FROM task_labels WHERE task_id || '|' || label_id = ?"), *link);
            break;
        }
        default:
            // A raw parent move, which the repository's checks never see.
            if (const auto other = anyTask(d); task && other)
                d.exec(QStringLiteral("UPDATE tasks SET parent_id = ? WHERE id = ?"), *other, *task);
        }
    }

    void repoEdit(Peer& p, int kind) {
        Repo& repo = *p.repo;
        test::Device& d = *p.device;
        const QString id = fresh();
        const auto task = liveTask(d);
        switch (kind) {
        case 0: {
            NewTask args;
            args.projectId = liveProject(d);
            if (pick(3) == 0)
                args.parentId = liveTask(d);
            if (const auto label = randomRow(d, QStringLiteral("SELECT id FROM labels ORDER BY id")); label)
                args.labelIds = {*label};
            if (pick(2) == 0) {
                args.dueDate = QStringLiteral("2026-12-%1").arg(16 + pick(10));
                args.reminders = {
                    *ReminderSpec::decode(pick(2) ? QStringLiteral("30m") : QStringLiteral("09:00"))};
            }
            (void)await(repo.addTask(QStringLiteral("Repo task ") + id, args));
            break;
        }
        case 1:
            if (task) {
                TaskEdit e;
                if (pick(2))
                    e.title = QStringLiteral("Renamed ") + id;
                else
                    e.priority = 1 + pick(4);
                await(repo.updateTask(*task, e));
            }
            break;
        case 2:
            if (task) {
                const auto parent = liveTask(d);
                if (parent && pick(3))
                    await(repo.moveTask(*task, liveProject(d), std::nullopt, *parent));
                else
                    await(repo.promoteToTopLevel(*task));
            }
            break;
        case 3:
            if (task)
                (void)await(repo.completeTask(*task));
            break;
        case 4:
            if (task)
                (void)await(repo.deleteTask(*task));
            break;
        case 5: {
            std::optional<QString> parent;
            if (pick(2))
                parent = liveProject(d);
            if (parent == QStringLiteral("inbox"))
                parent.reset();
            (void)await(
                repo.createProject(QStringLiteral("Project ") + id, Repo::kDefaultProjectColor, parent));
            break;
        }
        case 6: {
            const QString project = liveProject(d);
            const QString target = liveProject(d);
            if (project != QStringLiteral("inbox"))
                await(repo.moveProject(project, pick(3) && target != QStringLiteral("inbox")
                                                    ? std::optional<QString>(target)
                                                    : std::nullopt));
            break;
        }
        case 7: {
            const QString project = liveProject(d);
            if (project != QStringLiteral("inbox"))
                (void)await(repo.deleteProject(project, pick(2) == 0));
            break;
        }
        case 8:
            if (pick(2))
                (void)await(repo.createSection(liveProject(d), QStringLiteral("Section ") + id));
            else if (const auto section = randomRow(
                         d, QStringLiteral("SELECT id FROM sections WHERE deleted_at IS NULL ORDER BY id")))
                await(repo.deleteSection(*section));
            break;
        case 9:
            if (pick(2))
                (void)await(repo.createLabel(QStringLiteral("Label ") + id));
            else if (const auto label = randomRow(d, QStringLiteral("SELECT id FROM labels ORDER BY id")))
                await(repo.deleteLabel(*label));
            break;
        default:
            if (!task)
                break;
            switch (pick(3)) {
            case 0:
                await(
                    repo.addReminder(*task, *ReminderSpec::decode(QStringLiteral("%1m").arg(5 + pick(50)))));
                break;
            case 1:
                if (const auto r = randomRow(d, QStringLiteral("SELECT id FROM reminders ORDER BY id")))
                    await(repo.removeReminder(*r));
                break;
            default:
                (void)await(repo.addComment(*task, QStringLiteral("Comment ") + id));
            }
        }
    }

    // The device's clock runs an hour fast for an edit, then is set right for the next edit
    // of the same cell; the fast one may be sent in between.
    void fastClock(Peer& p) {
        test::Device& d = *p.device;
        const auto task = anyTask(d);
        if (!task)
            return;
        const QString title = QStringLiteral("UPDATE tasks SET title = ? WHERE id = ?");
        const qint64 before =
            d.number(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'outbox'"));
        d.exec(title, QStringLiteral("Fast ") + fresh(), *task);
        const QString fast = QString::number(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
        d.exec(QStringLiteral("UPDATE outbox SET hlc = ? || substr(hlc, 14) WHERE seq > ?"), fast, before);
        if (pick(2))
            syncPeer(p);
        d.exec(title, QStringLiteral("Set right ") + fresh(), *task);
    }

    // The device unpairs, or is signed out by the server (edited meanwhile) and then unpairs;
    // it is edited while unpaired and pairs again as a new device of the account. Now and then
    // the account is not known at the unpairing (the server's data was deleted), and the
    // device starts over.
    void pairAgain(Peer& p) {
        const auto edit = [&] {
            try {
                if (pick(2))
                    rawEdit(p, pick(8));
                else
                    repoEdit(p, pick(11));
            } catch (const RuleException&) {
                // Refused, as the user would be; the device still pairs again.
            }
        };
        if (pick(2)) {
            m_server.revokeToken(p.token);
            for (int i = 0, n = pick(3); i < n; ++i)
                edit();
            syncPeer(p);
        }
        await(p.engine->disable(pick(4) ? m_user : QString()));
        for (int i = 0, n = pick(3); i < n; ++i)
            edit();
        p.engine.reset();
        p.token = m_server.addDevice(m_user);
        p.api = std::make_unique<ServerApi>(m_server.url(), p.token);
        p.engine = std::make_unique<SyncEngine>(p.device->db(), *p.api);
        await(p.engine->enable(m_user));
    }

    // Two devices change the same cell before either syncs.
    void conflict() {
        Peer& a = m_peers[pick(3)];
        Peer& b = m_peers[pick(3)];
        const auto task = liveTask(*a.device);
        if (!task || b.device->number(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id = ?"), *task) != 1)
            return;
        for (Peer* p : {&a, &b})
            await(p->repo->updateTask(*task, TaskEdit{.title = QStringLiteral("Conflict ") + fresh()}));
    }

    // The server shares one of the projects, owned by this account or by another one.
    void share(Peer& p) {
        const QString project = liveProject(*p.device);
        if (project == QStringLiteral("inbox"))
            return;
        if (pick(2))
            m_server.shareProject(project, m_user);
        else
            m_server.shareProject(project, m_other,
                                  {{m_user, pick(2) ? QStringLiteral("member") : QStringLiteral("admin")}});
    }

    unsigned m_seed;
    std::mt19937 m_rng;
    QTemporaryDir m_dir;
    TestSyncServer m_server;
    QString m_user;
    QString m_other;
    Peer m_peers[3];
    int m_next = 0;
    int m_step = 0;
};

void runSeeds(const QList<unsigned>& seeds, int steps) {
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) +
                     " (replay with KELVARIN_SYNC_SEED=" + std::to_string(seed) + ")");
        Run run(seed);
        run.play(steps);
        if (!::testing::Test::HasFailure())
            run.check();
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "sync convergence failed for seed %u\n", seed);
            break;
        }
    }
}

TEST(SyncConvergence, ThreeDevicesAgreeAfterRandomEditsAndFaults) {
    QList<unsigned> seeds{1, 2, 3, 4};
    if (const QByteArray one = qgetenv("KELVARIN_SYNC_SEED"); !one.isEmpty())
        seeds = {one.toUInt()};
    runSeeds(seeds, 60);
}

// Outside the suite (a disabled test): `make sync-sweep`.
TEST(SyncConvergence, DISABLED_Sweep) {
    const int count = qEnvironmentVariableIntValue("KELVARIN_SYNC_SEEDS");
    // KELVARIN_SYNC_SEED_FIRST moves the start, so that slices of the sweep can run side by side.
    bool given = false;
    const int first = qEnvironmentVariableIntValue("KELVARIN_SYNC_SEED_FIRST", &given);
    QList<unsigned> seeds;
    for (int i = 0; i < (count > 0 ? count : 400); ++i)
        seeds.append(unsigned(given ? first : 1000) + unsigned(i));
    runSeeds(seeds, 160);
}

// Pairing a device with tasks that each have a reminder, through pages whose ends fall inside
// the reminders' cells: every reminder arrives whole.
TEST(SyncConvergence, PairingBringsEveryReminderWhateverThePageSize) {
    for (int cap : {2, 3, 5, 7}) {
        SCOPED_TRACE("page of " + std::to_string(cap));
        QTemporaryDir dir;
        TestSyncServer server;
        const QString user = server.addUser(QStringLiteral("Ada"));
        server.setPageCap(cap);
        Peer peers[2];
        for (int i = 0; i < 2; ++i) {
            peers[i].device =
                std::make_unique<test::Device>(dir.filePath(QStringLiteral("d%1.sqlite").arg(i)));
            peers[i].repo = std::make_unique<Repo>(peers[i].device->db());
            peers[i].api = std::make_unique<ServerApi>(server.url(), server.addDevice(user));
            peers[i].engine = std::make_unique<SyncEngine>(peers[i].device->db(), *peers[i].api);
        }
        const int tasks = 5;
        for (int t = 0; t < tasks; ++t)
            (void)await(
                peers[0].repo->addTask(QStringLiteral("Task %1").arg(t),
                                       NewTask{.dueDate = QStringLiteral("2026-12-20"),
                                               .labelIds = {},
                                               .reminders = {*ReminderSpec::decode(QStringLiteral("30m"))}}));
        // One task goes in the same pull as the reminders, so a clean-up of orphans runs.
        const QString gone = await(peers[0].repo->addTask(QStringLiteral("Gone")));
        await(peers[0].engine->enable());
        peers[0].device->script(QStringLiteral("DELETE FROM tasks WHERE id = '%1';").arg(gone));
        (void)test::run(peers[0].engine->run());
        await(peers[1].engine->enable());
        for (int pass = 0; pass < 200 && test::run(peers[1].engine->run()).received > 0; ++pass) {
        }
        // The second device's own Inbox went up too.
        for (int pass = 0; pass < 200 && test::run(peers[0].engine->run()).received > 0; ++pass) {
        }
        EXPECT_EQ(
            peers[1].device->number(QStringLiteral(
                "SELECT COUNT(*) FROM reminders r JOIN tasks t ON t.id = r.task_id WHERE r.spec = '30m'")),
            tasks);
        const Snapshot first = snapshotOf(*peers[0].device);
        const Snapshot second = snapshotOf(*peers[1].device);
        EXPECT_TRUE(first == second) << describe(first, second).toStdString();
    }
}

} // namespace
} // namespace kelvarin
