/*
 * Pins down the data layer from the SQL text of its tables up to typed rows read back from a real
 * SQLite file. The schema, validation and record tests work on objects in memory, while the
 * TablesTest fixture opens a temporary database, creates the schema and then writes through
 * companions. A companion field can be absent, a present null, a value or an SQL expression, and
 * much of what is checked follows from keeping those four apart. Writes go from companion through
 * validateIntegrity and a column map to a statement, and reads go from a query through readRows to
 * record structs. Expected SQL, messages and field orders are spelled out literally, so a change
 * to a table definition has to be made here as well.
 */
#include "data/database.h"

#include "core/json.h"
#include "data_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace kelvarin {
namespace {

using test::local;

// Leading columns of the tables that carry timestamps. The text ends in a comma and a space
// because the id fragment or another column is joined straight onto it.
const QString kStamped = QStringLiteral(
    "\"created_at\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, \"deleted_at\" INTEGER NULL, ");

// Builds the definition of a flag column. Both strings go into one arg call, which fills the two
// %1 places and %2 in a single pass. For example, boolColumn("uploaded") gives "uploaded" INTEGER
// NOT NULL DEFAULT 0 CHECK ("uploaded" IN (0, 1)).
QString boolColumn(const char* name, const char* def = "0") {
    return QStringLiteral("\"%1\" INTEGER NOT NULL DEFAULT %2 CHECK (\"%1\" IN (0, 1))")
        .arg(QString::fromUtf8(name), QString::fromUtf8(def));
}

// Compares each generated statement character by character, so column order, quoting, spacing and
// defaults all count. The expected text is put together from the fragments below, without using
// the table definitions themselves.
TEST(SchemaTest, CreateStatementsFollowTheTableDefinitions) {
    AppDatabaseDefinition db;
    const QString head = QStringLiteral("CREATE TABLE IF NOT EXISTS ");
    const QString id = QStringLiteral("\"id\" TEXT NOT NULL, ");
    // Closes a column list whose key is id alone. It begins with the comma, so the fragment before
    // it must not end in one. Tables with another key write out their own ending, and outbox
    // declares its key on the seq column because AUTOINCREMENT requires that form.
    const QString key = QStringLiteral(", PRIMARY KEY (\"id\"));");
    // The pairs hold pointers to tables that live inside db, so db has to outlive this array.
    const std::pair<const TableInfo*, QString> cases[] = {
        {&db.projects(), head + "\"projects\" (" + kStamped + id +
                             "\"name\" TEXT NOT NULL, \"color\" INTEGER NOT NULL, \"parent_id\" TEXT NULL, " +
                             boolColumn("is_favorite") + ", " + boolColumn("is_archived") +
                             ", \"sort_order\" INTEGER NOT NULL DEFAULT 0, \"view_options\" TEXT NULL" + key},
        {&db.sections(), head + "\"sections\" (" + kStamped + id +
                             "\"project_id\" TEXT NOT NULL, \"name\" TEXT NOT NULL, "
                             "\"sort_order\" INTEGER NOT NULL DEFAULT 0, " +
                             boolColumn("is_collapsed") + ", " + boolColumn("is_archived") + key},
        {&db.labels(), head + "\"labels\" (" + kStamped + id +
                           "\"name\" TEXT NOT NULL, \"color\" INTEGER NOT NULL, " +
                           boolColumn("is_favorite") + ", \"sort_order\" INTEGER NOT NULL DEFAULT 0" + key},
        {&db.tasks(),
         head + "\"tasks\" (" + kStamped + id +
             "\"title\" TEXT NOT NULL, \"description\" TEXT NOT NULL DEFAULT '', \"project_id\" TEXT NOT "
             "NULL, "
             "\"section_id\" TEXT NULL, \"parent_id\" TEXT NULL, \"priority\" INTEGER NOT NULL DEFAULT 4, "
             "\"due_date\" TEXT NULL, \"due_time\" TEXT NULL, \"recurrence\" TEXT NULL, \"deadline\" TEXT "
             "NULL, "
             "\"snoozed_until\" INTEGER NULL, \"duration_minutes\" INTEGER NULL, \"completed_at\" INTEGER "
             "NULL, "
             "\"sort_order\" INTEGER NOT NULL DEFAULT 0, " +
             boolColumn("is_collapsed") + ", \"assignee_id\" TEXT NULL, \"assigned_by\" TEXT NULL" + key},
        {&db.taskLabels(), head + "\"task_labels\" (\"task_id\" TEXT NOT NULL, \"label_id\" TEXT NOT NULL, "
                                  "PRIMARY KEY (\"task_id\", \"label_id\"));"},
        {&db.comments(), head + "\"comments\" (" + kStamped + id +
                             "\"task_id\" TEXT NOT NULL, \"body\" TEXT NOT NULL, \"author_id\" TEXT NULL" +
                             key},
        {&db.reminders(), head + "\"reminders\" (" + kStamped + id +
                              "\"task_id\" TEXT NOT NULL, \"spec\" TEXT NOT NULL" + key},
        {&db.completions(), head + "\"completions\" (" + id +
                                "\"task_id\" TEXT NOT NULL, \"completed_at\" INTEGER NOT NULL, "
                                "\"due_date\" TEXT NULL, \"due_time\" TEXT NULL" +
                                key},
        {&db.projectComments(), head + "\"project_comments\" (" + kStamped + id +
                                    "\"project_id\" TEXT NOT NULL, \"body\" TEXT NOT NULL" + key},
        {&db.filters(), head + "\"filters\" (" + kStamped + id +
                            "\"name\" TEXT NOT NULL, \"query\" TEXT NOT NULL, \"color\" INTEGER NOT NULL, " +
                            boolColumn("is_favorite") +
                            ", \"sort_order\" INTEGER NOT NULL DEFAULT 0, \"view_options\" TEXT NULL" + key},
        {&db.activity(),
         head + "\"activity\" (" + id +
             "\"event\" TEXT NOT NULL, \"entity_type\" TEXT NOT NULL, \"entity_id\" TEXT NOT NULL, "
             "\"project_id\" TEXT NULL, \"title\" TEXT NOT NULL DEFAULT '', \"field\" TEXT NULL, "
             "\"old_value\" TEXT NULL, \"new_value\" TEXT NULL, \"at_ms\" INTEGER NOT NULL, "
             "\"device\" TEXT NOT NULL DEFAULT ''" +
             key},
        {&db.attachments(), head + "\"attachments\" (" + kStamped + id +
                                "\"comment_id\" TEXT NOT NULL, \"file_name\" TEXT NOT NULL, "
                                "\"mime_type\" TEXT NOT NULL DEFAULT 'application/octet-stream', "
                                "\"size_bytes\" INTEGER NOT NULL DEFAULT 0, \"hash\" TEXT NOT NULL, " +
                                boolColumn("uploaded") + key},
        {&db.reactions(),
         head + "\"reactions\" (" + id +
             "\"comment_id\" TEXT NOT NULL, \"user_id\" TEXT NOT NULL, \"emoji\" TEXT NOT NULL, "
             "\"created_at\" INTEGER NOT NULL" +
             key},
        {&db.sharedProjects(),
         head + "\"shared_projects\" (\"project_id\" TEXT NOT NULL, \"owner_id\" TEXT NOT NULL, "
                "\"my_role\" TEXT NOT NULL, \"members_json\" TEXT NOT NULL DEFAULT '[]', "
                "PRIMARY KEY (\"project_id\"));"},
        {&db.settings(),
         head + "\"settings\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT NULL, PRIMARY KEY (\"key\"));"},
        {&db.syncMeta(),
         head + "\"sync_meta\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT NULL, PRIMARY KEY (\"key\"));"},
        {&db.outbox(), head + "\"outbox\" (\"seq\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                              "\"tbl\" TEXT NOT NULL, \"row_id\" TEXT NOT NULL, \"col\" TEXT NOT NULL, "
                              "\"value\" TEXT NOT NULL, \"hlc\" TEXT NOT NULL DEFAULT '');"},
        {&db.fieldClock(), head + "\"field_clock\" (\"tbl\" TEXT NOT NULL, \"row_id\" TEXT NOT NULL, "
                                  "\"col\" TEXT NOT NULL, \"hlc\" TEXT NOT NULL, "
                                  "PRIMARY KEY (\"tbl\", \"row_id\", \"col\"));"},
    };
    for (const auto& [table, expected] : cases) {
        // All tables share one loop, so the trace is what tells which table a failed comparison
        // belongs to.
        SCOPED_TRACE(table->actualTableName().toStdString());
        EXPECT_EQ(table->createStatement(), expected);
    }
}

// The list gives the 18 tables first and then the 10 indexes. An index can only be created once
// its table exists, so the order matters to whoever runs the statements one after another.
TEST(SchemaTest, SchemaListHoldsTheSameEntitiesInOrder) {
    AppDatabaseDefinition db;
    const auto first = db.allSchemaEntities();
    const auto second = db.allSchemaEntities();
    // The lists hold pointers, so equality here means that both calls return the very same objects
    // and not merely equal descriptions.
    EXPECT_EQ(first, second);
    QStringList names;
    for (const SchemaEntity* e : first)
        names.append(e->entityName());
    EXPECT_EQ(names, (QStringList{"projects",
                                  "sections",
                                  "labels",
                                  "tasks",
                                  "task_labels",
                                  "comments",
                                  "reminders",
                                  "completions",
                                  "project_comments",
                                  "filters",
                                  "activity",
                                  "attachments",
                                  "reactions",
                                  "shared_projects",
                                  "settings",
                                  "sync_meta",
                                  "outbox",
                                  "field_clock",
                                  "tasks_project",
                                  "tasks_parent",
                                  "tasks_due",
                                  "comments_task",
                                  "reminders_task",
                                  "completions_at",
                                  "project_comments_project",
                                  "activity_at",
                                  "attachments_comment",
                                  "reactions_comment"}));
    // Unlike the table statements, the index statement has no IF NOT EXISTS and no quoted names.
    // SQLite refuses it when run a second time on the same database.
    EXPECT_EQ(db.activityAt().createStatement(),
              QStringLiteral("CREATE INDEX activity_at ON activity (at_ms)"));
    // Compares addresses: the accessor hands out one object kept by the database definition, which
    // makes it sound to hold a pointer or reference to it for as long as db lives.
    EXPECT_EQ(&db.tasks(), &db.tasks());
    EXPECT_EQ(db.tasks().attachedDatabase(), &db);
}

// A table's identity is made up of more than its name: the database object it belongs to and its
// alias count too.
TEST(SchemaTest, TableDescriptionIdentityAndAlias) {
    AppDatabaseDefinition db;
    AppDatabaseDefinition other;
    const TableInfo& tasks = db.tasks();
    const TableInfo& labels = db.labels();
    EXPECT_EQ(tasks, db.tasks());
    EXPECT_FALSE(tasks == labels);
    EXPECT_FALSE(tasks == other.tasks()) << "another database object";
    // In SQLite's upsert syntax, excluded names the row whose insert met a conflict. The alias
    // lets column references be qualified with that name while the actual table name stays
    // settings.
    auto excluded = db.settings().createAlias(QStringLiteral("excluded"));
    EXPECT_EQ(excluded->aliasedName(), QStringLiteral("excluded"));
    EXPECT_EQ(excluded->actualTableName(), QStringLiteral("settings"));
    EXPECT_EQ(excluded->qualified(QStringLiteral("value")), QStringLiteral("\"excluded\".\"value\""));
    EXPECT_EQ(db.settings().qualified(QStringLiteral("value")), QStringLiteral("\"settings\".\"value\""));
    EXPECT_FALSE(*excluded == db.settings());
    // Each createAlias call is made separately, and the results are compared by value through the
    // dereferenced pointers. The hashes below have to agree as well, or equal aliases would be
    // lost in a QHash or QSet.
    EXPECT_EQ(*excluded, *db.settings().createAlias(QStringLiteral("excluded")));
    EXPECT_EQ(qHash(*excluded), qHash(*db.settings().createAlias(QStringLiteral("excluded"))));
    // The order of the key columns is part of the expectation and matches the PRIMARY KEY clause
    // of the create statement.
    EXPECT_EQ(db.taskLabels().primaryKey(), (QStringList{"task_id", "label_id"}));
}

// ---- integrity validation ----

using Failures = QList<std::pair<QString, QString>>;

// Reduces a validation result to plain field and message pairs, so tests can compare the whole
// list at once. A surplus failure, a missing one or a different order then all show up. The
// inserting flag decides whether absent required fields are reported.
template <class C> Failures failuresOf(const C& c, bool inserting) {
    Failures out;
    for (const auto& f : validateIntegrity(c, inserting).failures())
        out.append({f.field, f.message});
    return out;
}

// Builds the list expected when the given fields are absent from an insert. The order of the names
// is kept, so callers list them in column order.
Failures missing(const QStringList& fields) {
    Failures out;
    for (const auto& f : fields)
        out.append({f, schema::kRequired});
    return out;
}

// Runs each title through an insert and an update, because a field that is present has to meet the
// same rules in both.
TEST(ValidationTest, TitleLengthAndNullRules) {
    const QDateTime now = local(2026, 3, 1, 9, 5);
    struct Case {
        const char* name;
        // Assigning std::nullopt makes a present null, which is not the same as leaving the field
        // absent. That is why the null case expects the not-nullable message and not the required
        // one.
        Value<QString> title;
        Failures expected;
    };
    // Both limits are inclusive: 500 units pass and 501 fail, while a length of 0 misses the
    // minimum of 1. In the emoji cases 250 pairs make exactly 500 units and 251 make 502. A null
    // yields a single failure, with no length message beside it.
    const Case cases[] = {
        {"500 units", QString(500, u'a'), {}},
        {"501 units", QString(501, u'a'), {{"title", "Must at most be 500 characters long."}}},
        {"empty", QString(), {{"title", "Must at least be 1 characters long."}}},
        {"null", std::nullopt, {{"title", schema::kNotNullable}}},
        // Surrogate pairs count as two units.
        {"250 emoji", QString(QStringLiteral("😀")).repeated(250), {}},
        {"251 emoji",
         QString(QStringLiteral("😀")).repeated(251),
         {{"title", "Must at most be 500 characters long."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a complete insert form and replaces just the title, so no other field can
        // add a failure to the list.
        TasksCompanion insert = TasksCompanion::insert(now, now, QStringLiteral("t"), QStringLiteral("x"),
                                                       QStringLiteral("inbox"));
        insert.title = c.title;
        EXPECT_EQ(failuresOf(insert, true), c.expected);
        // The other fields of this companion are absent, which an update accepts because absent
        // means the column is left alone.
        TasksCompanion update;
        update.title = c.title;
        EXPECT_EQ(failuresOf(update, false), c.expected);
    }
}

// Checks the same partial companion as an update and as an insert. Only the insert has to supply
// the columns that are NOT NULL and have no default, and failures carry field names such as
// projectId, not column names such as project_id.
TEST(ValidationTest, MissingRequiredColumnsAreReportedByFieldName) {
    const QDateTime now = local(2026, 3, 1);
    struct Case {
        const char* name;
        // The companions have different types, so each case hides its own behind a function that
        // takes the inserting flag and returns the failures.
        std::function<Failures(bool)> validate;
        Failures asUpdate;
        Failures asInsert;
    };
    // Nullable columns and columns with a default never appear in the missing lists. A project
    // insert, for instance, may leave out parentId and sortOrder but not color.
    const Case cases[] = {
        {"project with only a null deletedAt",
         [](bool ins) { return failuresOf(ProjectsCompanion{.deletedAt = std::nullopt}, ins); },
         {},
         missing({"createdAt", "updatedAt", "id", "name", "color"})},
        {"task completion undone",
         [&](bool ins) {
             // A present null is valid for completedAt because the column is nullable. As an
             // insert the same companion lacks createdAt, id, title and projectId, while updatedAt
             // is set and so not listed.
             return failuresOf(TasksCompanion{.updatedAt = now, .completedAt = std::nullopt}, ins);
         },
         {},
         missing({"createdAt", "id", "title", "projectId"})},
        {"settings without value",
         [](bool ins) { return failuresOf(SettingsCompanion{.key = QStringLiteral("k")}, ins); },
         {},
         missing({"value"})},
        {"task label without labelId",
         [](bool ins) { return failuresOf(TaskLabelsCompanion{.taskId = QStringLiteral("t")}, ins); },
         {},
         missing({"labelId"})},
        {"completion without completedAt",
         [](bool ins) {
             return failuresOf(CompletionsCompanion{.id = QStringLiteral("c"), .taskId = QStringLiteral("t")},
                               ins);
         },
         {},
         missing({"completedAt"})},
        {"filter without query",
         [&](bool ins) {
             auto c = FiltersCompanion::insert(now, now, "f", "n", "q", 1);
             // Takes one required field away from a form that was complete, leaving it as the
             // single failure. Assigning std::nullopt here would be a present null and would give
             // the not-nullable message instead.
             c.query = Value<QString>::absent();
             return failuresOf(c, ins);
         },
         {},
         missing({"query"})},
        {"section without projectId",
         [&](bool ins) {
             auto c = SectionsCompanion::insert(now, now, "s", "p", "n");
             c.projectId = Value<QString>::absent();
             return failuresOf(c, ins);
         },
         {},
         missing({"projectId"})},
        {"comment edit",
         [&](bool ins) {
             return failuresOf(CommentsCompanion{.updatedAt = now, .body = QStringLiteral("b")}, ins);
         },
         {},
         missing({"createdAt", "id", "taskId"})},
        {"attachment without hash",
         [&](bool ins) {
             auto c = AttachmentsCompanion::insert(now, now, "a", "c", "f.txt", "h");
             c.hash = Value<QString>::absent();
             return failuresOf(c, ins);
         },
         {},
         missing({"hash"})},
        {"shared project without owner",
         [](bool ins) {
             auto c = SharedProjectsCompanion::insert("p", "o", "owner");
             c.ownerId = Value<QString>::absent();
             return failuresOf(c, ins);
         },
         {},
         missing({"ownerId"})},
        {"null in a defaulted NOT NULL column",
         [](bool ins) {
             auto c = SharedProjectsCompanion::insert("p", "o", "owner");
             // The column default of '[]' only helps when the field is absent. A present null
             // would be written as NULL, so it is refused for updates and inserts alike.
             c.membersJson = std::nullopt;
             return failuresOf(c, ins);
         },
         {{"membersJson", schema::kNotNullable}},
         {{"membersJson", schema::kNotNullable}}},
        {"computed value is not checked",
         [](bool ins) {
             TasksCompanion c;
             // The result of an SQL expression isn't known until the database computes it, so the
             // length rule is not applied. The field still counts as present, which is why title
             // is not among the missing ones below.
             c.title = Value<QString>::expression(QStringLiteral("title || '!'"));
             return failuresOf(c, ins);
         },
         {},
         missing({"createdAt", "updatedAt", "id", "projectId"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.validate(false), c.asUpdate);
        EXPECT_EQ(c.validate(true), c.asInsert);
    }
}

// Each insert function takes the columns that have to be given, so its result must pass the insert
// check with nothing added. If a column becomes required without the function asking for it, the
// line of that table fails.
TEST(ValidationTest, EveryInsertFormIsAValidInsert) {
    const QDateTime t = local(2026, 3, 1);
    EXPECT_TRUE(validateIntegrity(ProjectsCompanion::insert(t, t, "p", "n", 1), true).isValid());
    EXPECT_TRUE(validateIntegrity(SectionsCompanion::insert(t, t, "s", "p", "n"), true).isValid());
    EXPECT_TRUE(validateIntegrity(LabelsCompanion::insert(t, t, "l", "n", 1), true).isValid());
    EXPECT_TRUE(validateIntegrity(TasksCompanion::insert(t, t, "t", "x", "inbox"), true).isValid());
    EXPECT_TRUE(validateIntegrity(TaskLabelsCompanion::insert("t", "l"), true).isValid());
    EXPECT_TRUE(validateIntegrity(CommentsCompanion::insert(t, t, "c", "t", "b"), true).isValid());
    EXPECT_TRUE(validateIntegrity(RemindersCompanion::insert(t, t, "r", "t", "30m"), true).isValid());
    EXPECT_TRUE(validateIntegrity(CompletionsCompanion::insert("c", "t", t), true).isValid());
    EXPECT_TRUE(validateIntegrity(ProjectCommentsCompanion::insert(t, t, "n", "p", "b"), true).isValid());
    EXPECT_TRUE(validateIntegrity(FiltersCompanion::insert(t, t, "f", "n", "today", 1), true).isValid());
    EXPECT_TRUE(validateIntegrity(AttachmentsCompanion::insert(t, t, "a", "c", "f", "h"), true).isValid());
    EXPECT_TRUE(validateIntegrity(ReactionsCompanion::insert("c:u:e", "c", "u", "e", t), true).isValid());
    EXPECT_TRUE(validateIntegrity(SharedProjectsCompanion::insert("p", "o", "owner"), true).isValid());
    EXPECT_TRUE(validateIntegrity(SettingsCompanion::insert("k", "v"), true).isValid());
}

// ---- records ----

TEST(RecordTest, ColumnMapsHoldPresentFieldsInColumnOrder) {
    const QDateTime now = local(2026, 3, 1, 9, 5);
    const TasksCompanion reopen{.updatedAt = now, .completedAt = std::nullopt};
    // Only the two present fields yield entries. The date-time becomes whole epoch seconds, and
    // the present null becomes an empty SqlValue, so an update built from the map sets
    // completed_at to NULL.
    EXPECT_EQ(reopen.toColumns(), (ColumnMap{{"updated_at", toEpochSeconds(now), std::nullopt},
                                             {"completed_at", SqlValue(), std::nullopt}}));
    const CommentsCompanion edit{.updatedAt = now, .body = QStringLiteral("b")};
    QStringList columns;
    for (const auto& e : edit.toColumns())
        columns.append(e.column);
    // Absent fields leave no gap or placeholder: deleted_at, id and task_id lie between or around
    // these two in the table and are simply skipped.
    EXPECT_EQ(columns, (QStringList{"updated_at", "body"}));
    EXPECT_TRUE(TasksCompanion{}.toColumns().isEmpty());
    EXPECT_EQ(reopen, (TasksCompanion{.updatedAt = now, .completedAt = std::nullopt}));
    // A present null and an absent field must not compare equal, since one clears the column and
    // the other leaves it untouched.
    EXPECT_FALSE(reopen == (TasksCompanion{.updatedAt = now}));
    EXPECT_EQ(qHash(reopen), qHash(TasksCompanion{.updatedAt = now, .completedAt = std::nullopt}));
}

TEST(RecordTest, TextForms) {
    // A companion wraps each field so that its state can be seen, and it lists rowid last although
    // that isn't a declared column of the table. The record struct in the next check prints its
    // values bare.
    EXPECT_EQ(
        SettingsCompanion::insert("weekStart", "1").toString(),
        QStringLiteral("SettingsCompanion(key: Value(weekStart), value: Value(1), rowid: Value.absent())"));
    EXPECT_EQ((Setting{"weekStart", "1"}).toString(), QStringLiteral("Setting(key: weekStart, value: 1)"));
    // Shows the two empty states side by side: deletedAt was set to null and prints Value(null),
    // the rest were never set and print Value.absent().
    EXPECT_EQ(
        ProjectsCompanion{.deletedAt = std::nullopt}.toString(),
        QStringLiteral("ProjectsCompanion(createdAt: Value.absent(), updatedAt: Value.absent(), "
                       "deletedAt: Value(null), id: Value.absent(), name: Value.absent(), "
                       "color: Value.absent(), parentId: Value.absent(), isFavorite: Value.absent(), "
                       "isArchived: Value.absent(), sortOrder: Value.absent(), viewOptions: Value.absent(), "
                       "rowid: Value.absent())"));
    Task task;
    task.createdAt = local(2026, 3, 1, 9, 5);
    task.updatedAt = local(2026, 3, 1, 9, 6);
    task.id = QStringLiteral("t1");
    task.title = QStringLiteral("Buy milk");
    task.projectId = QStringLiteral("inbox");
    task.priority = 4;
    task.isCollapsed = true;
    // Only the beginning and the end of this long text are compared. Fields between sectionId and
    // sortOrder can change their form without this test noticing.
    const QString text = task.toString();
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Task(createdAt: 2026-03-01 09:05:00.000, updatedAt: 2026-03-01 "
                                       "09:06:00.000, deletedAt: null, id: t1, title: Buy milk, "
                                       "description: , projectId: inbox, sectionId: null")))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("sortOrder: 0, isCollapsed: true, assigneeId: null, assignedBy: null)")))
        << text.toStdString();
    const Reaction reaction{"c:u:👍", "c", "u", "👍", local(2026, 3, 1)};
    EXPECT_EQ(reaction.toString(), QStringLiteral("Reaction(id: c:u:👍, commentId: c, userId: u, emoji: 👍, "
                                                  "createdAt: 2026-03-01 00:00:00.000)"));
    EXPECT_TRUE(ReactionsCompanion{}.toString().endsWith(QStringLiteral("rowid: Value.absent())")));

    // Every date-time prints as local date and time, a UTC one included.
    test::ScopedTimeZone zone("Europe/Berlin");
    // Berlin is one hour ahead of UTC on 1 March, so 09:05 UTC has to print as 10:05. The text
    // carries no zone mark, so only the converted hour shows that the value was treated correctly.
    const QDateTime utc(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
    EXPECT_TRUE((Reaction{"c:u:e", "c", "u", "e", utc})
                    .toString()
                    .endsWith(QStringLiteral("createdAt: 2026-03-01 10:05:00.000)")));
    EXPECT_TRUE(ReactionsCompanion{.createdAt = utc}.toString().endsWith(
        QStringLiteral("createdAt: Value(2026-03-01 10:05:00.000), rowid: Value.absent())")));
}

// The JSON form differs from the stored form: it uses field names instead of column names, and
// date-times are in milliseconds where the database keeps seconds.
TEST(RecordTest, JsonFormsKeepFieldOrderAndMilliseconds) {
    Comment c;
    c.createdAt = local(2026, 3, 1, 9, 5);
    c.updatedAt = c.createdAt;
    c.id = QStringLiteral("c1");
    c.taskId = QStringLiteral("t1");
    c.body = QStringLiteral("hi");
    const Json j = c.toJson();
    QStringList keys;
    for (const auto& [k, v] : j.items())
        keys.append(QString::fromStdString(k));
    // The order is that of the table's columns. A JSON type that sorts its keys would put authorId
    // first, so this also holds Json to insertion order. The keys deletedAt and authorId are there
    // even though their values are null.
    EXPECT_EQ(keys, (QStringList{"createdAt", "updatedAt", "deletedAt", "id", "taskId", "body", "authorId"}));
    EXPECT_EQ(j["createdAt"].get<qint64>(), c.createdAt.toMSecsSinceEpoch());
    EXPECT_TRUE(j["deletedAt"].is_null());
    EXPECT_TRUE(j["authorId"].is_null());
    Attachment a;
    a.uploaded = true;
    a.sizeBytes = 12;
    // A flag is written as a JSON boolean, although its column stores 0 or 1. A numeric 1 would
    // not compare equal to Json(true).
    EXPECT_EQ(a.toJson()["uploaded"], Json(true));
    EXPECT_EQ(a.toJson()["sizeBytes"], Json(12));
}

// Equality has to take in every field, flags included: changing only isCollapsed or uploaded on a
// copy is enough to make it differ. Equal records must also hash alike, or sets and hash maps
// would hold duplicates.
TEST(RecordTest, EqualityAndHashOverAllFields) {
    Task a;
    a.createdAt = local(2026, 3, 1);
    Task b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.isCollapsed = true;
    EXPECT_FALSE(a == b);
    EXPECT_EQ((TaskLabel{"t", "l"}), (TaskLabel{"t", "l"}));
    EXPECT_EQ(qHash(TaskLabel{"t", "l"}), qHash(TaskLabel{"t", "l"}));
    Attachment x;
    Attachment y = x;
    y.uploaded = true;
    EXPECT_FALSE(x == y);
    // The same moment in UTC and in local time are different values.
    Task utc = a;
    // QDateTime's own comparison treats equal moments as equal whatever their time spec, so the
    // record comparison has to look at the spec too.
    utc.createdAt = a.createdAt.toUTC();
    EXPECT_FALSE(a == utc);
}

// ---- on a database ----

class TablesTest : public test::TempDatabaseTest {
protected:
    void SetUp() override {
        // The base class sets up first, because the path used for the connection on the next line
        // comes from it.
        TempDatabaseTest::SetUp();
        conn = std::make_unique<Connection>(dbPath());
        db.createSchema(*conn);
        // Set after the schema is created, so that announced begins with nothing from the setup.
        // Names are united into the set and stay there until a test clears it.
        conn->setAnnounceHandler([this](const QSet<QString>& t) { announced.unite(t); });
    }
    // Reads the whole result of a query into records. Columns are matched by name, so the SQL has
    // to yield each column of Row but may do so in any order.
    template <class Row> QList<Row> all(const QString& sql) {
        auto q = conn->select(sql);
        return readRows<Row>(q);
    }
    AppDatabaseDefinition db;
    std::unique_ptr<Connection> conn;
    QSet<QString> announced;
    // A whole second on purpose: the database drops fractions, so a value with milliseconds would
    // not compare equal after being read back.
    const QDateTime now = local(2026, 3, 1, 9, 5);
};

TEST_F(TablesTest, ANewDatabaseHasEveryTableAndIndex) {
    // The name filter leaves out what SQLite adds by itself: the automatic indexes behind the text
    // primary keys and the sqlite_sequence table that AUTOINCREMENT brings. What remains are the
    // 10 indexes and 18 tables of the schema list, with index sorting before table.
    auto q =
        conn->select(QStringLiteral("SELECT type, count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                                    "GROUP BY type ORDER BY type"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), QStringLiteral("index"));
    EXPECT_EQ(q.int64(1), 10);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), QStringLiteral("table"));
    EXPECT_EQ(q.int64(1), 18);
}

// A read shares texts that repeat down a column; each row still holds its own value where
// values are alike ("ab-x-z" and "cd-x-z"), are long, are empty or never repeat, and
// after the list has moved to larger blocks on the way (20,000 rows).
TEST_F(TablesTest, AReadKeepsEachRowsOwnTextsWhereTheyRepeat) {
    // The values all derive from i. Row 8, for example, gets a project of 45 zeros (8 % 5 is 3 and
    // 8 % 2 is 0), section s2 (8 % 3), the due date 2026-03-09 (8 % 9 + 1) and an updated_at of
    // 1004.
    conn->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
        "INSERT INTO tasks (created_at, updated_at, id, title, project_id, section_id, due_date) "
        "SELECT 1000 + i, 1000 + i / 2, 't' || i, 'Task ' || i, "
        "CASE i % 5 WHEN 0 THEN 'ab-x-z' WHEN 1 THEN 'cd-x-z' WHEN 2 THEN 'inbox' "
        "WHEN 3 THEN printf('%045d', i % 2) ELSE 'p' || i END, "
        "CASE WHEN i % 7 = 0 THEN NULL ELSE 's' || (i % 3) END, "
        "CASE WHEN i % 2 = 1 THEN '' ELSE '2026-03-0' || (i % 9 + 1) END FROM n"));
    // Ordering by rowid returns the rows as they were inserted, so the list position equals the i
    // of the query and each expected value can be worked out again from it.
    const QList<Task> rows = all<Task>(QStringLiteral("SELECT * FROM tasks ORDER BY rowid"));
    ASSERT_EQ(rows.size(), 20000);
    const QStringList projects{QStringLiteral("ab-x-z"), QStringLiteral("cd-x-z"), QStringLiteral("inbox")};
    // The checks inside are ASSERT ones, so the first wrong row ends the test and one fault does
    // not print thousands of failures.
    for (int i = 0; i < int(rows.size()); ++i) {
        const Task& t = rows[i];
        const QString project = i % 5 < 3    ? projects[i % 5]
                                : i % 5 == 3 ? QString::number(i % 2).rightJustified(45, u'0')
                                             : QStringLiteral("p%1").arg(i);
        const std::optional<QString> section =
            i % 7 == 0 ? std::nullopt : std::optional(QStringLiteral("s%1").arg(i % 3));
        // Odd rows hold an empty text, not NULL. The comparison below wraps it in an optional, so
        // a due date read back as missing would fail.
        const QString due = i % 2 ? QString() : QStringLiteral("2026-03-0%1").arg(i % 9 + 1);
        ASSERT_EQ(t.id, QStringLiteral("t%1").arg(i));
        ASSERT_EQ(t.title, QStringLiteral("Task %1").arg(i));
        ASSERT_EQ(t.projectId, project) << i;
        ASSERT_EQ(t.sectionId, section) << i;
        ASSERT_EQ(t.dueDate, std::optional(due)) << i;
        ASSERT_EQ(t.createdAt.toSecsSinceEpoch(), 1000 + i);
        ASSERT_EQ(t.updatedAt.toSecsSinceEpoch(), 1000 + i / 2);
    }
}

// The ids of a project's sections, read down a long list in turn, are one text a section:
// the rows share it rather than hold a copy each, whatever bytes the ids differ in.
TEST_F(TablesTest, AReadSharesOneTextASectionAcrossItsRows) {
    // Has to stay equal to the 24 inside the SQL. Since 7 and 24 share no factor, i * 7 % 24
    // visits all sections once in every 24 rows, beginning 0, 7, 14, 21, 4, so equal ids are never
    // next to each other.
    constexpr int kSections = 24;
    // The remainder by 4294967296, which is 2 to the power of 32, keeps the first part within
    // eight hex digits. Section 1 becomes 9e3779b1-4f1c-9a2e-000000007919 and section 0 has zeros
    // in both the first and the last part.
    conn->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
        "INSERT INTO tasks (created_at, updated_at, id, title, project_id, section_id) "
        "SELECT 1, 1, 't' || i, 'Task', 'p', printf('%08x-4f1c-9a2e-%012d', (i * 7 % 24) * 2654435761 "
        "% 4294967296, (i * 7 % 24) * 7919) FROM n"));
    const QList<Task> rows = all<Task>(QStringLiteral("SELECT * FROM tasks ORDER BY rowid"));
    ASSERT_EQ(rows.size(), 5000);
    // Maps each id text to the addresses of the buffers that hold it. The rows are const, so
    // constData returns the shared buffer without making a copy, and they stay alive here, so no
    // address can be used twice.
    QHash<QString, QSet<const QChar*>> copies;
    for (const Task& t : rows)
        copies[*t.sectionId].insert(t.sectionId->constData());
    ASSERT_EQ(copies.size(), kSections);
    // One address a text means that the 208 or 209 rows of a section point to the same buffer.
    // Without sharing, the set would hold an entry for each row.
    for (auto it = copies.cbegin(); it != copies.cend(); ++it)
        EXPECT_EQ(it->size(), 1) << qPrintable(it.key());
}

TEST_F(TablesTest, InsertFormsLeaveOptionalColumnsToTheirDefaults) {
    // The color is larger than 2147483647, the highest signed 32-bit value, so it only comes back
    // unchanged if it is kept in a wider type all the way.
    insertRow(*conn, ProjectsCompanion::insert(now, now, "p", "Work", 4284975815));
    insertRow(*conn, TasksCompanion::insert(now, now, "t", "Buy milk", "p"));
    insertRow(*conn, AttachmentsCompanion::insert(now, now, "a", "c", "f.bin", "ab12"));
    insertRow(*conn, CommentsCompanion::insert(now, now, "c", "t", "body"));
    insertRow(*conn, SharedProjectsCompanion::insert("p", "o", "owner"));

    const auto projects = all<Project>(QStringLiteral("SELECT * FROM projects"));
    ASSERT_EQ(projects.size(), 1);
    const Project& p = projects[0];
    EXPECT_EQ(p.color, 4284975815);
    // One combined check: any optional that holds a value, or any flag that is true, makes it
    // fail.
    EXPECT_FALSE(p.deletedAt || p.parentId || p.viewOptions || p.isFavorite || p.isArchived);
    EXPECT_EQ(p.sortOrder, 0);
    EXPECT_EQ(p.createdAt, p.updatedAt);

    const auto tasks = all<Task>(QStringLiteral("SELECT * FROM tasks"));
    ASSERT_EQ(tasks.size(), 1);
    const Task& t = tasks[0];
    EXPECT_EQ(t.description, QString());
    // The value 4 comes from the column default in the create statement, as the insert form left
    // priority absent and so out of the INSERT.
    EXPECT_EQ(t.priority, 4);
    EXPECT_EQ(t.sortOrder, 0);
    EXPECT_FALSE(t.isCollapsed);
    EXPECT_FALSE(t.deletedAt || t.sectionId || t.parentId || t.dueDate || t.dueTime || t.recurrence ||
                 t.deadline || t.snoozedUntil || t.durationMinutes || t.completedAt || t.assigneeId ||
                 t.assignedBy);

    const auto attachments = all<Attachment>(QStringLiteral("SELECT * FROM attachments"));
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(attachments[0].sizeBytes, 0);
    EXPECT_FALSE(attachments[0].uploaded);
    EXPECT_FALSE(attachments[0].deletedAt);

    EXPECT_FALSE(all<Comment>(QStringLiteral("SELECT * FROM comments"))[0].authorId);
    EXPECT_EQ(all<SharedProjectRow>(QStringLiteral("SELECT * FROM shared_projects"))[0].membersJson,
              QStringLiteral("[]"));
}

TEST_F(TablesTest, PlaceholderRowOfPlainSqlGetsTheDefaults) {
    // The sync engine creates missing rows with empty texts and zeros for the NOT NULL
    // columns without defaults; empty text must stay text, not become NULL.
    conn->execute(QStringLiteral("INSERT OR IGNORE INTO tasks(id, created_at, updated_at, title, project_id) "
                                 "VALUES (?, 0, 0, ?, ?)"),
                  "t", QString(), QString());
    const auto tasks = all<Task>(QStringLiteral("SELECT * FROM tasks"));
    // OR IGNORE also skips a row that breaks a NOT NULL rule, without raising an error. If an
    // empty QString were bound as NULL the insert would vanish silently, and this size check is
    // what would reveal it.
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].title, QString());
    EXPECT_EQ(tasks[0].priority, 4);
    // A stored 0 is read as the real moment 1970-01-01 00:00 UTC in local time, not as an invalid
    // or missing date-time.
    EXPECT_EQ(tasks[0].createdAt, QDateTime::fromSecsSinceEpoch(0));
    EXPECT_EQ(tasks[0].createdAt.timeSpec(), Qt::LocalTime);
}

TEST_F(TablesTest, APresentNullClearsAColumnAndAbsentFieldsStay) {
    auto insert = TasksCompanion::insert(now, now, "t", "Call Bob", "inbox");
    insert.dueDate = QStringLiteral("2026-03-02");
    insert.dueTime = QStringLiteral("09:00");
    insertRow(*conn, insert);
    // Clears what the insert announced, so the set below can only come from the update.
    announced.clear();
    // The present null puts due_date = NULL into the statement. The absent dueTime and title are
    // not mentioned in it, which is why they keep their values.
    const int changed = updateRows(*conn, TasksCompanion{.dueDate = std::nullopt}, QStringLiteral("id = ?"),
                                   {QStringLiteral("t")});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(announced, QSet<QString>{"tasks"});
    const Task t = all<Task>(QStringLiteral("SELECT * FROM tasks"))[0];
    EXPECT_FALSE(t.dueDate);
    EXPECT_EQ(t.dueTime, QStringLiteral("09:00"));
    EXPECT_EQ(t.title, QStringLiteral("Call Bob"));

    announced.clear();
    EXPECT_EQ(updateRows(*conn, TasksCompanion{}, QStringLiteral("id = ?"), {QStringLiteral("t")}), 0);
    EXPECT_TRUE(announced.isEmpty()) << "an empty update runs no statement";
}

// Validation runs before any SQL, so a refused write throws InvalidDataException and not the
// SqlException a broken constraint would give.
TEST_F(TablesTest, RefusedWritesNameTheRecordAndTheFailingFields) {
    try {
        insertRow(*conn, SettingsCompanion{.key = QStringLiteral("weekStart")});
        FAIL() << "accepted";
    } catch (const InvalidDataException& e) {
        // The message quotes the whole record and then adds one bullet line for each failing
        // field, with a line break after each one, the last included.
        EXPECT_EQ(e.message(),
                  QStringLiteral("Sorry, SettingsCompanion(key: Value(weekStart), value: Value.absent(), "
                                 "rowid: Value.absent()) cannot be used for that because: \n"
                                 "• value: This value was required, but isn't present\n"));
    }
    TasksCompanion update;
    update.title = std::nullopt;
    update.priority = std::nullopt;
    try {
        (void)updateRows(*conn, update, QStringLiteral("1"));
        FAIL() << "accepted";
    } catch (const InvalidDataException& e) {
        // Both failures are reported in one exception, title before priority as in the table, so a
        // caller sees every problem at once.
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("because: \n• title: ") + schema::kNotNullable +
                                         QStringLiteral("\n• priority: ") + schema::kNotNullable + u'\n'))
            << e.what();
    }
    // Neither refused write may announce a table, since nothing changed and watchers would
    // otherwise run again for no reason.
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(TablesTest, DateTimesKeepWholeSecondsReadBackAsLocalTime) {
    test::ScopedTimeZone zone("Europe/Berlin");
    const QDateTime precise = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 750));
    insertRow(*conn, CompletionsCompanion::insert("c", "t", precise));
    // Lies 1.5 seconds before the epoch. Dropping the fraction gives -1, whereas rounding down
    // would give -2, and only a negative time can show that difference.
    auto before = CompletionsCompanion::insert("d", "t", QDateTime::fromMSecsSinceEpoch(-1500));
    insertRow(*conn, before);
    const auto rows = all<Completion>(QStringLiteral("SELECT * FROM completions ORDER BY id"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].completedAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)));
    EXPECT_EQ(rows[0].completedAt.timeSpec(), Qt::LocalTime);
    // The stored row has lost its 750 milliseconds, so it no longer equals a record built from the
    // original value. Code that compares a written record with the one read back has to allow for
    // this.
    EXPECT_FALSE(rows[0] == (Completion{"c", "t", precise, std::nullopt, std::nullopt}));
    EXPECT_EQ(rows[1].completedAt.toSecsSinceEpoch(), -1) << "truncated toward zero";
}

TEST_F(TablesTest, EachRowReadsItsOwnMomentsAlsoWhenSecondsRepeat) {
    // Seconds that repeat, and seconds 64 apart, in one read; then the same read in another zone.
    const qint64 base = 1700000000;
    // The ninth offset is 180 days. It moves the base from November 2023 to May 2024, so in Berlin
    // that row falls in summer time, two hours ahead of UTC, while the others are one hour ahead.
    const qint64 offsets[] = {0, 64, 0, 128, 1, 65, 64, 0, 3600 * 24 * 180, 1};
    for (int i = 0; i < int(std::size(offsets)); ++i)
        conn->execute(
            QStringLiteral("INSERT INTO completions (id, task_id, completed_at) VALUES (?, 't', ?)"),
            QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')), base + offsets[i]);
    // The row number in the id is padded to two digits, so sorting the ids as text gives back the
    // insert order and row i belongs to offsets[i].
    const QString sql = QStringLiteral("SELECT * FROM completions ORDER BY id");
    // The data stays the same between the two rounds and only the zone changes, so local times
    // carried over from the UTC read would come out wrong in the Berlin one.
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        test::ScopedTimeZone pinned(zone);
        const auto rows = all<Completion>(sql);
        ASSERT_EQ(rows.size(), qsizetype(std::size(offsets)));
        for (int i = 0; i < rows.size(); ++i) {
            const QDateTime expected = QDateTime::fromSecsSinceEpoch(base + offsets[i]);
            EXPECT_EQ(rows[i].completedAt.toSecsSinceEpoch(), base + offsets[i]) << zone << " row " << i;
            // The seconds alone cannot show a wrong zone offset, so the wall clock time is
            // compared as well.
            EXPECT_EQ(rows[i].completedAt.time(), expected.time()) << zone << " row " << i;
            EXPECT_EQ(rows[i].completedAt.timeSpec(), Qt::LocalTime);
        }
    }
}

TEST_F(TablesTest, BooleansAreCheckedAndReadAsNonZero) {
    insertRow(*conn, SectionsCompanion::insert(now, now, "s", "p", "n"));
    // The CHECK clause of the column refuses the value in the database itself, even for plain SQL
    // that goes past the companions.
    EXPECT_THROW(conn->execute(QStringLiteral("UPDATE sections SET is_collapsed = 2")), SqlException);
    conn->execute(QStringLiteral("UPDATE sections SET is_collapsed = 1"));
    EXPECT_TRUE(all<Section>(QStringLiteral("SELECT * FROM sections"))[0].isCollapsed);
    // A computed 5 is never stored, so the CHECK doesn't apply to it. It shows that the reader
    // takes any non-zero number as true.
    const auto odd = all<Section>(QStringLiteral(
        "SELECT created_at, updated_at, deleted_at, id, project_id, name, sort_order, 5 AS is_collapsed, "
        "0 AS is_archived FROM sections"));
    EXPECT_TRUE(odd[0].isCollapsed);
    EXPECT_FALSE(odd[0].isArchived);
}

TEST_F(TablesTest, RowsAreMappedByColumnNameWithOrWithoutPrefix) {
    // An upgraded database has its later columns last: the order of a result does not matter.
    const auto reordered = all<Completion>(
        QStringLiteral("SELECT 'd' AS due_date, 1700000000 AS completed_at, 'task' AS task_id, 'c' AS id, "
                       "NULL AS due_time"));
    ASSERT_EQ(reordered.size(), 1);
    EXPECT_EQ(reordered[0],
              (Completion{"c", "task", QDateTime::fromSecsSinceEpoch(1700000000), "d", std::nullopt}));

    insertRow(*conn, TasksCompanion::insert(now, now, "t", "Write", "inbox"));
    insertRow(*conn, CompletionsCompanion::insert("c", "t", now));
    // Both tables have columns named id, due_date, due_time and completed_at, so a plain join
    // result would hold each of these names twice. The prefixes keep them apart, and map has to be
    // given the same prefix as columnsAs.
    auto q =
        conn->select(QStringLiteral("SELECT ") + db.completions().columnsAs("c", "c") + ", " +
                     db.tasks().columnsAs("t", "t") + " FROM completions c JOIN tasks t ON t.id = c.task_id");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(db.tasks().map(q, "t").title, QStringLiteral("Write"));
    EXPECT_EQ(db.completions().map(q, "c").taskId, QStringLiteral("t"));
    EXPECT_THROW((void)db.tasks().map(q), RowMappingException) << "bare names are not in the result";
}

TEST_F(TablesTest, NullInANotNullColumnFailsTheRead) {
    // Only sort_order is left open, as %1. It is declared NOT NULL, but a computed column carries
    // no such rule, so a NULL can reach the mapping.
    const QString sql = QStringLiteral(
        "SELECT 0 AS created_at, 0 AS updated_at, NULL AS deleted_at, 'p' AS id, 'n' AS name, 1 AS color, "
        "NULL AS parent_id, 0 AS is_favorite, 0 AS is_archived, %1 AS sort_order, NULL AS view_options");
    // The same query with 0 has to map first. That shows the failure further down is due to the
    // NULL and not to some other part of the statement.
    const auto ok = all<Project>(sql.arg(QStringLiteral("0")));
    ASSERT_EQ(ok.size(), 1);
    EXPECT_FALSE(ok[0].parentId || ok[0].viewOptions || ok[0].deletedAt);
    try {
        (void)all<Project>(sql.arg(QStringLiteral("NULL")));
        FAIL() << "NULL sort_order mapped";
    } catch (const RowMappingException& e) {
        // The message has to name the column, as the exception is otherwise no help in finding
        // which of the eleven values was wrong.
        EXPECT_TRUE(e.message().contains(QStringLiteral("sort_order"))) << e.what();
    }
}

TEST_F(TablesTest, ConflictModesAndUpsert) {
    insertRow(*conn, TaskLabelsCompanion::insert("t", "l"));
    // The key covers both columns, so the repeated pair is a conflict. The default mode raises it
    // as an error, while InsertOrIgnore below keeps the existing row and goes on.
    EXPECT_THROW(insertRow(*conn, TaskLabelsCompanion::insert("t", "l")), SqlException);
    insertRow(*conn, TaskLabelsCompanion::insert("t", "l"), InsertMode::InsertOrIgnore);
    EXPECT_EQ(all<TaskLabel>(QStringLiteral("SELECT * FROM task_labels")),
              (QList<TaskLabel>{TaskLabel{"t", "l"}}));

    announced.clear();
    upsertRow(*conn, SettingsCompanion::insert("weekStart", "1"));
    // The key is already there, so this second call replaces the value. The table ends with one
    // row holding 7, not two rows or the old 1.
    upsertRow(*conn, SettingsCompanion::insert("weekStart", "7"));
    EXPECT_EQ(all<Setting>(QStringLiteral("SELECT * FROM settings")),
              (QList<Setting>{Setting{"weekStart", "7"}}));
    EXPECT_EQ(announced, QSet<QString>{"settings"});
}

// Passes 266 column maps of differing shape to one insert call and checks that neither order nor
// values suffer from how the call divides them into statements.
TEST_F(TablesTest, ManyRowsGoInInTheirOrderWhateverRunsOfShapesTheyCome) {
    // Runs across the statement sizes, shapes that change between runs, a computed value.
    const struct {
        int rows;
        bool withDue;
        bool computed;
    } runs[] = {{1, false, false},  {3, true, false},   {64, false, false}, {1, false, true},
                {65, false, false}, {130, true, false}, {2, false, false}};
    QList<ColumnMap> maps;
    QStringList expected;
    for (const auto& run : runs) {
        for (int i = 0; i < run.rows; ++i) {
            // The number of maps so far serves as row number across all runs, which keeps the ids
            // unique and gives each row an expected position.
            const QString id = QStringLiteral("t%1").arg(maps.size());
            TasksCompanion row = TasksCompanion::insert(now, now, id, QStringLiteral("Task ") + id, "inbox");
            row.sortOrder = qint64(maps.size());
            if (run.withDue)
                row.dueDate = QStringLiteral("2026-03-02");
            // An expression goes into the statement as SQL text and not as a bound value. The
            // single computed row is number 68, after 1 + 3 + 64 others, and is expected as
            // "t68||42".
            if (run.computed)
                row.sortOrder = Value<qint64>::expression(QStringLiteral("40 + 2"));
            expected << id + u'|' + (run.withDue ? QStringLiteral("2026-03-02") : QString()) + u'|' +
                            QString::number(run.computed ? 42 : maps.size());
            maps.append(insertColumnsOf(row));
        }
    }
    schema::insertColumnRows(*conn, TasksCompanion::tableSpec(), maps, InsertMode::Insert);
    QStringList got;
    // Rowids grow in the order of insertion, so this reads back the order in which the rows really
    // went in. A NULL due_date is read as empty text, matching the empty QString in expected.
    auto q = conn->select(QStringLiteral("SELECT id, due_date, sort_order FROM tasks ORDER BY rowid"));
    while (q.step())
        got << q.text(0) + u'|' + q.text(1) + u'|' + q.text(2);
    EXPECT_EQ(got, expected);

    // A conflict mode holds for each row, also between rows of one statement.
    QList<ColumnMap> links;
    // The 100 links use only seven task ids, so most of them repeat a pair from earlier in the
    // same list. Seven rows remain.
    for (int i = 0; i < 100; ++i)
        links.append(insertColumnsOf(TaskLabelsCompanion::insert(QStringLiteral("t%1").arg(i % 7), "l")));
    schema::insertColumnRows(*conn, TaskLabelsCompanion::tableSpec(), links, InsertMode::InsertOrIgnore);
    EXPECT_EQ(all<TaskLabel>(QStringLiteral("SELECT * FROM task_labels")).size(), 7);
    // All eight pairs are already stored, and the eighth repeats the first because 7 % 7 is 0, so
    // a plain insert has to fail.
    EXPECT_THROW(schema::insertColumnRows(*conn, TaskLabelsCompanion::tableSpec(), links.mid(0, 8),
                                          InsertMode::Insert),
                 SqlException);
}

TEST_F(TablesTest, ATypedWriteInAWatchedDatabaseWakesItsWatches) {
    // Uses a file of its own, apart from the fixture's connection, and creates the schema through
    // the callback.
    AppDatabase app(dbPath(QStringLiteral("app.sqlite")),
                    [](AppDatabase& d, Connection& c) { d.createSchema(c); });
    QList<int> counts;
    auto sub = app.watch([](Connection& c) {
                      auto q = c.select(QStringLiteral("SELECT * FROM tasks WHERE deleted_at IS NULL"));
                      return int(readRows<Task>(q).size());
                  })
                   .listen([&](const int& n) { counts.append(n); });
    // Waits for the first result before anything is written. Otherwise the first run of the query
    // could already see the new rows, and the list would not start with 0.
    ASSERT_TRUE(test::spinUntil([&] { return counts.size() == 1; }));
    const QDateTime t = now;
    // Both inserts share one transaction, so the watch runs again only after the commit. It goes
    // from 0 to 2, and a 1 in the list would mean that a half-finished transaction had been seen.
    test::await(app.transaction([t](Connection& c) {
        insertRow(c, TasksCompanion::insert(t, t, "a", "One", "inbox"));
        insertRow(c, TasksCompanion::insert(t, t, "b", "Two", "inbox"));
    }));
    ASSERT_TRUE(test::spinUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (QList<int>{0, 2}));
}

} // namespace
} // namespace kelvarin
