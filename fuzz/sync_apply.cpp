// A sync server's reply applied to a database: whatever the reply holds, applying it
// throws none but our own errors, and afterwards every stored value of every synced
// column still fits its column (kind, nullability and form), as if no reply had come
// from outside. Each input starts from the same rows: its round is rolled back.
#include "core/json.h"
#include "core/sync.h"
#include "data/database.h"
#include "data/migration.h"
#include "data/sql.h"
#include "data/sync_meta.h"
#include "sync/remote_values.h"
#include "sync/sync_engine.h"

#include "fuzz_support.h"

#include <memory>

using namespace kelvarin;

namespace {

struct Undo {};

struct Store {
    AppDatabaseDefinition definition;
    Connection c{QStringLiteral(":memory:"), 1000, Connection::Journal::Later};
    // What a placeholder row holds until its values arrive: not a value from outside.
    QHash<QString, QHash<QString, SqlValue>> placeholders;

    Store() {
        openSchema(definition, c);
        metaSet(c, meta::kCapture, QStringLiteral("1"));
        c.executeScript(QStringLiteral(
            "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'p1', 'Work', "
            "4283929212);"
            "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'l1', 'home', "
            "4287460788);"
            "INSERT INTO tasks (created_at, updated_at, id, title, project_id, due_date, priority) "
            "VALUES (1, 1, 't1', 'Call', 'p1', '2026-03-01', 2);"
            "INSERT INTO task_labels (task_id, label_id) VALUES ('t1', 'l1');"
            "INSERT INTO reminders (created_at, updated_at, id, task_id, spec) VALUES (1, 1, 'r1', 't1', "
            "'30m');"
            "INSERT INTO comments (created_at, updated_at, id, task_id, body) VALUES (1, 1, 'c1', 't1', "
            "'hi');"));
        for (const SyncedTable& t : syncedColumns()) {
            auto q =
                c.prepare(QStringLiteral("PRAGMA table_info(") + t.table + QStringLiteral(")"), Announce::No);
            while (q.step()) {
                if (q.int64(3) != 1 || !q.isNull(4) || q.int64(5) != 0)
                    continue;
                placeholders[t.table].insert(q.text(1), q.text(2).toUpper().contains(QStringLiteral("TEXT"))
                                                            ? SqlValue(QString())
                                                            : SqlValue(qint64(0)));
            }
        }
    }
};

Store& store() {
    static Store* s = new Store; // lives for the whole run
    return *s;
}

Json jsonOf(const SqlValue& v) {
    switch (v.type()) {
    case SqlValue::Type::Null:
        return nullptr;
    case SqlValue::Type::Integer:
        return v.toInt();
    case SqlValue::Type::Real:
        return v.toReal();
    case SqlValue::Type::Text:
        return toStd(v.toText());
    case SqlValue::Type::Blob:
        return "(blob)"; // no synced column is a blob; a text check refuses nothing here
    }
    return nullptr;
}

void checkStoredValues(Connection& c, const QHash<QString, QHash<QString, SqlValue>>& placeholders) {
    for (const SyncedTable& t : syncedColumns()) {
        auto q = c.prepare(QStringLiteral("SELECT * FROM ") + t.table, Announce::No);
        while (q.step()) {
            for (int i = 0; i < q.columnCount(); ++i) {
                const QString column = q.columnName(i);
                if (!t.columns.contains(column))
                    continue;
                const SqlValue v = q.value(i);
                const auto held = placeholders.constFind(t.table);
                if (held != placeholders.constEnd() && held->contains(column) && held->value(column) == v)
                    continue;
                if (v.type() == SqlValue::Type::Blob)
                    fuzz::fail("no stored value is a blob", t.table + QLatin1Char('.') + column);
                if (const auto problem = remoteValueProblem(t.table, column, jsonOf(v)))
                    fuzz::fail("every stored value fits its column",
                               *problem + QStringLiteral(": ") + writeJson(jsonOf(v)));
            }
        }
    }
}

} // namespace

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<SyncResponse> reply;
    fuzz::oursOnly([&] { reply = SyncResponse::fromJson(parseJsonUtf8(fuzz::bytes(data, size))); });
    if (!reply)
        return 0;
    Store& s = store();
    PlaceholderCache cache;
    try {
        s.c.transaction([&] {
            fuzz::oursOnly([&] { (void)detail::applyRemote(s.c, cache, reply->changes); });
            checkStoredValues(s.c, s.placeholders);
            FUZZ_CHECK(metaGet(s.c, meta::kCapture) == QStringLiteral("1"),
                       QStringLiteral("capture back on"));
            throw Undo{};
        });
    } catch (const Undo&) {
    }
    return 0;
}
