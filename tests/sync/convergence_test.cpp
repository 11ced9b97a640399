// Three devices edit offline at random and sync through the test server in random order
// while replies are dropped, lost after the server took the push, refused or repeated.
// Afterwards every device holds the same synced content, and that content is what the
// server's log says: no change the server acknowledged is lost.
//
// Fixed seeds; KELVARIN_SYNC_SEED=<n> replays one.
#include "sync/sync_engine.h"

#include "engine_fixture.h"
#include "test_support.h"
#include "test_sync_server.h"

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
    std::unique_ptr<ServerApi> api;
    std::unique_ptr<SyncEngine> engine;
};

void runSeed(unsigned seed) {
    QTemporaryDir dir;
    TestSyncServer server;
    const QString user = server.addUser(QStringLiteral("Ada"));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };

    Peer peers[3];
    for (int i = 0; i < 3; ++i) {
        peers[i].device = std::make_unique<test::Device>(dir.filePath(QStringLiteral("d%1.sqlite").arg(i)));
        peers[i].api = std::make_unique<ServerApi>(server.url(), server.addDevice(user));
        peers[i].engine = std::make_unique<SyncEngine>(peers[i].device->db(), *peers[i].api);
        await(peers[i].engine->enable());
    }
    auto syncPeer = [&](Peer& p) {
        try {
            (void)test::run(p.engine->run());
        } catch (const SyncTransportException&) {
            // A lost or refused reply: the next pass tries again.
        }
    };
    auto randomRow = [&](test::Device& d, const QString& sql) -> std::optional<QString> {
        const QStringList ids = d.rows(sql);
        if (ids.isEmpty())
            return std::nullopt;
        return ids[pick(int(ids.size()))];
    };

    int next = 0;
    for (int step = 0; step < 90; ++step) {
        Peer& p = peers[pick(3)];
        test::Device& d = *p.device;
        const QString fresh = QStringLiteral("%1-%2").arg(seed).arg(next++);
        const auto task = randomRow(d, QStringLiteral("SELECT id FROM tasks ORDER BY id"));
        switch (pick(9)) {
        case 0:
        case 1:
            d.exec(
                QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id, priority) "
                               "VALUES (?, ?, ?, ?, 'inbox', ?)"),
                qint64(step), qint64(step), QStringLiteral("t") + fresh, QStringLiteral("Task ") + fresh,
                qint64(1 + pick(4)));
            break;
        case 2:
            if (task) {
                static const char* const columns[] = {"title", "description", "priority", "due_date",
                                                      "is_collapsed"};
                const QString col = QString::fromLatin1(columns[pick(5)]);
                const SqlValue v = col == QStringLiteral("priority")       ? SqlValue(qint64(1 + pick(4)))
                                   : col == QStringLiteral("is_collapsed") ? SqlValue(qint64(pick(2)))
                                   : col == QStringLiteral("due_date")
                                       ? SqlValue(QStringLiteral("2026-12-%1").arg(10 + pick(18)))
                                       : SqlValue(QStringLiteral("edit ") + fresh);
                d.exec(QStringLiteral("UPDATE tasks SET ") + col +
                           QStringLiteral(" = ?, updated_at = ? WHERE id = ?"),
                       v, qint64(100 + step), *task);
            }
            break;
        case 3:
            if (task)
                d.exec(QStringLiteral("UPDATE tasks SET deleted_at = ? WHERE id = ?"), qint64(step), *task);
            break;
        case 4:
            if (task)
                d.script(QStringLiteral(
                             "DELETE FROM task_labels WHERE task_id = '%1'; DELETE FROM reminders WHERE "
                             "task_id = '%1'; DELETE FROM tasks WHERE id = '%1';")
                             .arg(*task));
            break;
        case 5:
            d.exec(
                QStringLiteral("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, ?, ?, 5)"),
                QStringLiteral("l") + fresh, QStringLiteral("label-") + fresh);
            break;
        case 6: {
            const auto label = randomRow(d, QStringLiteral("SELECT id FROM labels ORDER BY id"));
            if (task && label)
                d.exec(QStringLiteral("INSERT OR IGNORE INTO task_labels (task_id, label_id) VALUES (?, ?)"),
                       *task, *label);
            break;
        }
        case 7: {
            const auto link =
                randomRow(d, QStringLiteral("SELECT task_id || '|' || label_id FROM task_labels ORDER BY 1"));
            if (link)
                d.exec(QStringLiteral("DELETE FROM task_labels WHERE task_id || '|' || label_id = ?"), *link);
            break;
        }
        default: {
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
                server.addFault(f);
            syncPeer(p);
            server.clearFaults();
        }
        }
    }

    for (int pass = 0; pass < 3; ++pass)
        for (Peer& p : peers)
            syncPeer(p);

    const Snapshot first = snapshotOf(*peers[0].device);
    for (int i = 1; i < 3; ++i) {
        const Snapshot other = snapshotOf(*peers[i].device);
        EXPECT_TRUE(first == other) << "device " << i << ": " << describe(first, other).toStdString();
    }
    const Snapshot expected = expectedFrom(server.log(user));
    EXPECT_TRUE(first == expected) << describe(first, expected).toStdString();
    for (Peer& p : peers)
        EXPECT_EQ(await(p.engine->pending()), 0);
}

TEST(SyncConvergence, ThreeDevicesAgreeAfterRandomEditsAndFaults) {
    QList<unsigned> seeds{1, 2, 3, 4};
    if (const QByteArray one = qgetenv("KELVARIN_SYNC_SEED"); !one.isEmpty())
        seeds = {one.toUInt()};
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) +
                     " (replay with KELVARIN_SYNC_SEED=" + std::to_string(seed) + ")");
        runSeed(seed);
        if (::testing::Test::HasFailure())
            break;
    }
}

} // namespace
} // namespace kelvarin
