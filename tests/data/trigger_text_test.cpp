/*
 * Pins the SQL text of the generated triggers without opening a database, so an unintended change
 * to the generators shows up as a text difference. Names and statements come as parallel lists,
 * and the tests rely on that by finding a name and reading the statement at the same index. The
 * first test covers the triggers that write to activity; the second covers those that queue
 * changed cells in outbox, together with the clock statement that stamps queued rows and the seed
 * statements that queue rows already stored.
 */
#include "data/activity_triggers.h"
#include "data/sync_triggers.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;

TEST(ActivityTriggerText, NamesAndLayout) {
    const QStringList names = activityTriggerNames();
    const QStringList statements = activityTriggerStatements();
    // Asserts rather than expects, because the loop and the fixed positions below index into both
    // lists.
    ASSERT_EQ(names.size(), 21);
    ASSERT_EQ(statements.size(), 21);
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // The space after the name matters: without it a name that is just the start of a longer
        // one would pass too.
        EXPECT_TRUE(statements[i].startsWith(QStringLiteral("CREATE TRIGGER ") + names[i] + u' '));
        EXPECT_TRUE(statements[i].endsWith(QStringLiteral(" END")));
        EXPECT_EQ(statements[i].count(QStringLiteral("INSERT INTO activity(")), 1);
        // With the log row absent the subquery gives NULL, and NULL = '1' is not true, so the
        // trigger stays quiet just as it does for '0'.
        EXPECT_TRUE(statements[i].contains(
            QStringLiteral("WHEN (SELECT value FROM sync_meta WHERE key = 'log') = '1'")));
    }
    // Fixed positions pin the order of the list, which the checks by index further down depend on.
    EXPECT_EQ(names[6], QStringLiteral("act_task_edit_title"));
    EXPECT_EQ(names[15], QStringLiteral("act_task_move_parent_id"));
    // One-line statements; the others stand on three lines, the completion one on two.
    EXPECT_EQ(statements[0].count(u'\n'), 0);
    EXPECT_EQ(statements[16].count(u'\n'), 0);
    EXPECT_EQ(statements[3].count(u'\n'), 1);
    EXPECT_EQ(statements[1].count(u'\n'), 2);

    // IS NOT compares NULL like a value, so setting or clearing a date counts as a change. The NOT
    // EXISTS part skips a date moved by a completion: completed_at 5000 and updated_at 5001 differ
    // by 1, so nothing is logged, while a difference of 3 would be. Old and new values are cut to
    // 500 characters. For the time, '%f' gives text such as 12.345, and the characters from the
    // fourth on, 345, are added to the whole seconds times 1000.
    EXPECT_EQ(
        statements[9],
        QStringLiteral(
            "CREATE TRIGGER act_task_edit_due_date AFTER UPDATE OF due_date ON tasks\n"
            "WHEN (SELECT value FROM sync_meta WHERE key = 'log') = '1' AND NEW.due_date IS NOT OLD.due_date"
            " AND NOT EXISTS (SELECT 1 FROM completions c WHERE c.task_id = NEW.id AND "
            "abs(c.completed_at - NEW.updated_at) <= 2)\n"
            "BEGIN INSERT INTO activity(id, event, entity_type, entity_id, project_id, title, field, "
            "old_value, "
            "new_value, at_ms, device) VALUES (lower(hex(randomblob(16))), 'edit', 'task', NEW.id, "
            "NEW.project_id, NEW.title, 'due_date', substr(CAST(OLD.due_date AS TEXT), 1, 500), "
            "substr(CAST(NEW.due_date AS TEXT), 1, 500), (CAST(strftime('%s', 'now') AS INTEGER) * 1000 + "
            "CAST(substr(strftime('%f', 'now'), 4) AS INTEGER)), (SELECT value FROM sync_meta WHERE key = "
            "'device')); END"));
    // A move writes the old and new ids as they are, without the cast and the cut used for edited
    // text.
    EXPECT_TRUE(statements[13].contains(QStringLiteral(", 'move', 'task', NEW.id, NEW.project_id, NEW.title, "
                                                       "'project_id', OLD.project_id, NEW.project_id, ")));
}

TEST(SyncTriggerText, CountsNamesAndShapes) {
    const QStringList names = syncTriggerNames();
    const QStringList statements = syncTriggerStatements();
    ASSERT_EQ(names.size(), 121);
    ASSERT_EQ(statements.size(), 121);
    // The last of these is the clock statement, as the end of this test checks, so 13 belong to
    // tables.
    EXPECT_EQ(seedOutboxStatements().size(), 14);
    EXPECT_EQ(names.first(), QStringLiteral("sync_projects_ins"));
    EXPECT_EQ(names[1], QStringLiteral("sync_projects_upd_name"));
    EXPECT_EQ(names.last(), QStringLiteral("sync_filters_del"));
    for (int i = 0; i < names.size(); ++i)
        EXPECT_TRUE(statements[i].startsWith(QStringLiteral("CREATE TRIGGER ") + names[i] + u' '));

    // Looked up by name, since the position depends on how many triggers the earlier tables have;
    // indexOf gives -1 for an unknown name.
    const int labelsIns = int(names.indexOf(QStringLiteral("sync_task_labels_ins")));
    ASSERT_GE(labelsIns, 0);
    // The delete trigger follows the insert trigger directly: a link has no synced columns, so
    // there is no update trigger between them.
    EXPECT_EQ(names[labelsIns + 1], QStringLiteral("sync_task_labels_del"));
    const QString clock = clockStatement();
    // A delete has no NEW row, so the key is built from OLD. The two ids are joined with a bar, so
    // task t and label l become t|l, and the removal is queued as a presence of false.
    EXPECT_EQ(statements[labelsIns + 1],
              QStringLiteral(
                  "CREATE TRIGGER sync_task_labels_del AFTER DELETE ON task_labels WHEN (SELECT value FROM "
                  "sync_meta WHERE key = 'capture') = '1'\nBEGIN\n  INSERT INTO outbox(tbl, row_id, col, "
                  "value) VALUES ('task_labels', OLD.task_id || '|' || OLD.label_id, '_present', "
                  "'false');\n  ") +
                  clock + QStringLiteral(";\nEND"));
    // An update writes just the changed cell, and json_quote keeps its type: the text Task is
    // stored with quotes, the number 1 without. The clock runs last in the body because it stamps
    // rows that are already in the outbox.
    EXPECT_EQ(statements[names.indexOf(QStringLiteral("sync_tasks_upd_title"))],
              QStringLiteral(
                  "CREATE TRIGGER sync_tasks_upd_title AFTER UPDATE OF title ON tasks WHEN (SELECT value "
                  "FROM sync_meta WHERE key = 'capture') = '1' AND NEW.title IS NOT OLD.title\nBEGIN\n  "
                  "INSERT INTO outbox(tbl, row_id, col, value) VALUES ('tasks', NEW.id, 'title', "
                  "json_quote(NEW.title));\n  ") +
                  clock + QStringLiteral(";\nEND"));
    // Insert triggers: the presence row, one line per column (an empty line when there are
    // none), then the clock.
    EXPECT_EQ(statements[labelsIns],
              QStringLiteral("CREATE TRIGGER sync_task_labels_ins AFTER INSERT ON task_labels WHEN (SELECT value "
                             "FROM sync_meta WHERE key = 'capture') = '1'\nBEGIN\n  INSERT INTO outbox(tbl, "
                             "row_id, col, value) VALUES ('task_labels', NEW.task_id || '|' || NEW.label_id, "
                             "'_present', 'true');\n  \n  ") +
                  clock + QStringLiteral(";\nEND"));
    // One inserted completion queues five rows: its presence and then the four columns, in a fixed
    // order.
    EXPECT_EQ(statements[names.indexOf(QStringLiteral("sync_completions_ins"))],
              QStringLiteral(
                  "CREATE TRIGGER sync_completions_ins AFTER INSERT ON completions WHEN (SELECT value FROM "
                  "sync_meta WHERE key = 'capture') = '1'\nBEGIN\n"
                  "  INSERT INTO outbox(tbl, row_id, col, value) VALUES ('completions', NEW.id, '_present', "
                  "'true');\n"
                  "  INSERT INTO outbox(tbl, row_id, col, value) VALUES ('completions', NEW.id, 'task_id', "
                  "json_quote(NEW.task_id));\n"
                  "  INSERT INTO outbox(tbl, row_id, col, value) VALUES ('completions', NEW.id, 'completed_at', "
                  "json_quote(NEW.completed_at));\n"
                  "  INSERT INTO outbox(tbl, row_id, col, value) VALUES ('completions', NEW.id, 'due_date', "
                  "json_quote(NEW.due_date));\n"
                  "  INSERT INTO outbox(tbl, row_id, col, value) VALUES ('completions', NEW.id, 'due_time', "
                  "json_quote(NEW.due_time));\n  ") +
                  clock + QStringLiteral(";\nEND"));
    EXPECT_EQ(clock.count(u'\n'), 5);
    // The clock touches rows whose hlc is still empty, so earlier stamps stay as they are. Its
    // text ends in a line break, which puts the semicolon that the triggers add on a line of its
    // own.
    EXPECT_TRUE(clock.endsWith(QStringLiteral("WHERE hlc = ''\n")));
    // One statement a table, in the tables' order: each row's presence and columns together,
    // rows in the order of their ids.
    const QStringList seed = seedOutboxStatements();
    // Relies on the seed list following the order of syncedColumns. An unknown table gives an
    // empty string, so the comparison fails with a readable message.
    const auto seedOf = [&](const char* table) {
        const auto& tables = syncedColumns();
        for (qsizetype i = 0; i < tables.size(); ++i)
            if (tables[i].table == QLatin1String(table))
                return seed[i];
        return QString();
    };
    // With no columns to spread out, a link needs one presence row and no join. It is sorted by
    // the joined key, the same text that goes into row_id.
    EXPECT_EQ(
        seedOf("task_labels"),
        QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value) SELECT 'task_labels', t.task_id || '|' "
                       "|| t.label_id, '_present', 'true' FROM task_labels AS t ORDER BY t.task_id || '|' "
                       "|| t.label_id"));
    // The cross join repeats each completion five times, with n from 0 to 4. For n = 0 no WHEN
    // matches and ELSE gives the presence value 'true'; n = 1 gives task_id, and so on to
    // due_time. Sorting by id and then n keeps the rows of one completion together with the
    // presence first.
    EXPECT_EQ(
        seedOf("completions"),
        QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value) SELECT 'completions', t.id, c.col, CASE "
                       "c.n WHEN 1 THEN json_quote(t.task_id) WHEN 2 THEN json_quote(t.completed_at) WHEN 3 "
                       "THEN json_quote(t.due_date) WHEN 4 THEN json_quote(t.due_time) ELSE 'true' END FROM "
                       "completions AS t CROSS JOIN (SELECT 0 AS n, '_present' AS col UNION ALL SELECT 1, "
                       "'task_id' UNION ALL SELECT 2, 'completed_at' UNION ALL SELECT 3, 'due_date' UNION "
                       "ALL SELECT 4, 'due_time') AS c ORDER BY t.id, c.n"));
    // The clock has to come last: it stamps what the table statements before it have queued.
    EXPECT_EQ(seedOutboxStatements().last(), clock);
}
