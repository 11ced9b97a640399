/*
 * Exercises the paths between task files and the database: parsed CSV, calendar and list text, or
 * hand-built reports, go in through the repository, and CSV exports and templates come out of it.
 * Scenes are mostly set up with plain SQL, then a repository call runs, then the tables are read
 * back as lists of strings whose cells are joined with "|". The readers order their rows by rowid
 * or sequence, so an expectation pins the order of writing as well as the content. The capture
 * value in sync_meta selects between two ways of writing the same import, and some tests run under
 * both to hold them equal.
 */
#include "core/import_io.h"
#include "core/json.h"
#include "data/repository/settings.h"

#include "repo_fixture.h"

#include <QFile>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Compared as a whole sentence with the text a refused import fails with, so a change of wording
// in the repository has to be repeated here.
const QString readOnly =
    QStringLiteral("You can only look at this shared project: your role is \"Read only\".");

// The macro must expand to a string literal, because it is joined with "/import/" at compile time.
// EXPECT_TRUE does not stop the test: a file that cannot be opened is reported by name, and the
// test runs on with empty text, so the failures after it are only consequences.
QString readFixture(const char* name) {
    QFile file(QStringLiteral(KELVARIN_TEST_DATA "/import/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// The defaults give an open, top-level task with no date and no labels; indent counts from 1. The
// kind is not checked, which lets a test pass one such as "event" that the import ignores.
// Priority is left as ImportItem sets it, and shows as 4 in tree().
ImportItem item(const char* kind, const QString& content, int indent = 1, std::optional<QString> when = {},
                QStringList labels = {}, bool completed = false) {
    ImportItem i;
    i.kind = QString::fromLatin1(kind);
    i.content = content;
    i.indent = indent;
    i.when = std::move(when);
    i.labels = std::move(labels);
    i.completed = completed;
    return i;
}

// The skipped count stands in for rows a parser would have turned away. The import does not work
// it out again but hands it on as skippedRows in its result.
ImportReport report(QList<ImportItem> items, int skipped = 0) {
    return ImportReport{std::move(items), skipped};
}

class ImportTest : public RepoTest {
protected:
    void addProject(const QString& id, const QString& name = QStringLiteral("Home")) {
        exec(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                            "VALUES (1, 1, ?, ?, 1, 5)"),
             {id, name});
    }
    // Live and trashed differ only in deleted_at, which is null or 2. The sort order is left to
    // the column's default, so a test that cares about the order of sections sets it afterwards.
    void addSection(const QString& id, const QString& projectId, const QString& name, bool trashed = false) {
        exec(QStringLiteral("INSERT INTO sections (created_at, updated_at, deleted_at, id, project_id, name) "
                            "VALUES (1, 1, ?, ?, ?, ?)"),
             {trashed ? sqlValue(qint64(2)) : SqlValue(), id, projectId, name});
    }

    // Each result row becomes one string. A null and an empty text both give an empty cell, so
    // these helpers cannot tell them apart, and a "|" inside a value is not escaped.
    QStringList rows(const QString& sql, const QList<SqlValue>& args = {}) {
        return await(m_db->run([sql, args](Connection& c) {
            QStringList out;
            auto q = c.prepare(sql, Announce::No);
            q.bindList(args);
            while (q.step()) {
                QStringList cols;
                for (int i = 0; i < q.columnCount(); ++i)
                    cols << (q.isNull(i) ? QString() : q.text(i));
                out << cols.join(u'|');
            }
            return out;
        }));
    }

    // The project's tasks in creation order:
    // title|section|parent|priority|due|time|repeat|done|labels|comments
    QStringList tree(const QString& projectId) {
        // The left joins keep tasks that have no section or parent. Label links are sorted by
        // rowid before group_concat joins them, because group_concat by itself promises no order.
        // "Milk|Groceries||4||||0||" reads as: section Groceries, no parent, priority 4, no date,
        // time or repeat, not done, no labels, no comments.
        return rows(
            QStringLiteral(
                "SELECT t.title, s.name, p.title, t.priority, t.due_date, t.due_time, t.recurrence, "
                "t.completed_at IS NOT NULL, (SELECT group_concat(name) FROM (SELECT l.name AS name FROM "
                "task_labels k JOIN labels l ON l.id = k.label_id WHERE k.task_id = t.id ORDER BY k.rowid "
                "LIMIT 100)), (SELECT group_concat(body, '/') FROM "
                "comments WHERE task_id = t.id AND deleted_at IS NULL) FROM tasks t LEFT JOIN sections s ON "
                "s.id = t.section_id LEFT JOIN tasks p ON p.id = t.parent_id WHERE t.project_id = ? AND "
                "t.deleted_at IS NULL ORDER BY t.rowid"),
            {projectId});
    }
    // Ordered by creation, with the sort order as a second cell, so "Chores|1" checks both.
    // Trashed sections are not filtered out.
    QStringList sections(const QString& projectId) {
        return rows(
            QStringLiteral("SELECT name, sort_order FROM sections WHERE project_id = ? ORDER BY rowid"),
            {projectId});
    }
    QStringList notes(const QString& projectId) {
        return rows(QStringLiteral("SELECT body FROM project_comments WHERE project_id = ? ORDER BY rowid"),
                    {projectId});
    }
    // The outbox in the order it was written, each run of one row's cells as one entry: the
    // table and the row by what names it.
    QStringList outboxRuns() {
        // New rows have random ids, so each outbox entry is translated to a title or name through
        // its table. A label link has a two-part row id, the task's and the label's joined by "|",
        // and is matched by building the same text. Names are looked up when this query runs, not
        // as they stood when the entry was written.
        const QStringList cells = rows(QStringLiteral(
            "SELECT o.tbl, CASE o.tbl "
            "WHEN 'tasks' THEN (SELECT title FROM tasks WHERE id = o.row_id) "
            "WHEN 'task_labels' THEN (SELECT t.title || ' @' || l.name FROM task_labels k JOIN tasks t ON "
            "t.id = k.task_id JOIN labels l ON l.id = k.label_id WHERE k.task_id || '|' || k.label_id = "
            "o.row_id) "
            "WHEN 'activity' THEN (SELECT event || ' ' || title FROM activity WHERE id = o.row_id) "
            "WHEN 'sections' THEN (SELECT name FROM sections WHERE id = o.row_id) "
            "WHEN 'labels' THEN (SELECT name FROM labels WHERE id = o.row_id) "
            "WHEN 'comments' THEN (SELECT body FROM comments WHERE id = o.row_id) "
            "ELSE o.row_id END FROM outbox o ORDER BY o.seq"));
        QStringList runs;
        for (const QString& cell : cells) {
            // Only neighbours are merged. A task that is added and then completed still shows
            // twice, because the activity entry for the completion stands between its two runs.
            if (runs.isEmpty() || runs.last() != cell)
                runs << cell;
        }
        return runs;
    }
    QStringList activity(const QString& projectId) {
        return rows(QStringLiteral("SELECT event || ' ' || title FROM activity WHERE project_id = ? ORDER BY "
                                   "rowid"),
                    {projectId});
    }

    // Rows of everything an import writes, to show that a failed one left nothing.
    qint64 written() {
        // Projects and activity are left out of the sum. That is why the total can stay the same
        // when a failed import leaves its new project behind, and why a test may add projects
        // after taking its first reading.
        return count(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM tasks) + (SELECT COUNT(*) FROM sections) + "
                           "(SELECT COUNT(*) FROM labels) + (SELECT COUNT(*) FROM task_labels) + "
                           "(SELECT COUNT(*) FROM comments) + (SELECT COUNT(*) FROM project_comments)"));
    }
};

} // namespace

TEST_F(ImportTest, TodoistFixtureIntoANewAndAnExistingProject) {
    // The same parsed report is imported twice below, so ids have to be given by the import and
    // cannot belong to the report.
    const ImportReport parsed = parseTodoistCsv(readFixture("project.csv"));
    // Today is Tuesday 2026-12-15; "every monday" starts next Monday.
    const QStringList expected{
        "Call mum|Errands||1|2026-12-21||every monday|0|family,phone|",
        "Mail bob@example.com about   lunch|Errands||4|2024-05-01|09:30||0||Bring the receipts",
        "Sub task|Errands|Mail bob@example.com about   lunch|4||||0||",
        "Short row|Errands||4||||0||",
        "Deep|Errands||2||||0||",
    };

    // The blanks around the project name are trimmed, while the run of blanks inside "about
    // lunch" in a task title has to survive.
    const auto [id, result] = await(m_repo->importAsNewProject(QStringLiteral("  Trip  "), parsed));
    EXPECT_EQ(text("SELECT name FROM projects WHERE id = ?", {id}), QStringLiteral("Trip"));
    EXPECT_EQ(tree(id), expected);
    EXPECT_EQ(sections(id), QStringList({"Errands|0"}));
    EXPECT_EQ(result.summary(),
              QStringLiteral("Imported 5 tasks, 1 sections, 1 comments. 2 rows were skipped."));
    // Every new row has a fresh id of its own: a random version-4 UUID.
    const QString v4 =
        QStringLiteral("length(id) = 36 AND id GLOB '%1-%2-4%3-[89ab]%3-%1%2'")
            .arg(QStringLiteral("[0-9a-f]").repeated(8), QStringLiteral("[0-9a-f]").repeated(4),
                 QStringLiteral("[0-9a-f]").repeated(3));
    // The pattern spells groups of 8, 4, 4, 4 and 12 hex digits. The last group is the 8-digit and
    // 4-digit pieces side by side, the "4" is the version and "[89ab]" the variant. GLOB minds
    // case, so an id in capitals would not be counted, and DISTINCT makes a repeated id lower the
    // count.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM tasks WHERE project_id = ? AND " + v4, {id}), 5);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM comments WHERE " + v4), 1);

    // Into a project that has the section already, in another case, and the labels.
    addProject("home");
    // The live section differs from the file's "Errands" in case, and the trashed one matches it
    // exactly. The import has to pick the live one all the same, which the result shows as 0 new
    // sections and the rows show as "ERRANDS".
    addSection("s-old", "home", "ERRANDS");
    addSection("s-trashed", "home", "Errands", true);
    const ImportResult again = await(m_repo->importItems(parsed, "home", 1));
    EXPECT_EQ(again,
              (ImportResult{.tasks = 5, .sections = 0, .comments = 1, .skippedRows = 2, .badDates = 0}));
    QStringList reused = expected;
    // The bars around the name limit the change to the section cell, so a title holding the same
    // word would stay as it is.
    for (QString& row : reused)
        row.replace(QStringLiteral("|Errands|"), QStringLiteral("|ERRANDS|"));
    EXPECT_EQ(tree("home"), reused);
    // Still two after both imports: the second found family and phone instead of making them
    // again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM labels"), 2);
}

// Names are matched as createLabel matches them: in any case, live labels only, and a name the
// file uses twice in two cases makes one label.
TEST_F(ImportTest, LabelsAreFoundInAnyCaseAndMadeOnce) {
    // One live label and one trashed label, each to be met by a name in another case. "WORK" must
    // link to the live row 'w', while "@Errand" must not revive 'gone' but make a new label,
    // without its "@".
    exec("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'w', 'Work', 1)");
    exec("INSERT INTO labels (created_at, updated_at, deleted_at, id, name, color) VALUES "
         "(1, 1, 2, 'gone', 'errand', 1)");
    (void)await(m_repo->importAsNewProject(
        "Mixed", report({item("task", "One", 1, {}, {"WORK", "@Errand"}),
                         item("task", "Two", 1, {}, {"errand", "Fresh", "fresh"})})));
    // Work, Errand and Fresh. "errand" in the second task finds the label the first task has just
    // made, and "fresh" finds "Fresh" within the same task.
    EXPECT_EQ(count("SELECT COUNT(*) FROM labels WHERE deleted_at IS NULL"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_labels WHERE label_id = 'w'"), 1);
    EXPECT_EQ(text("SELECT group_concat(name, ',') FROM (SELECT name FROM labels WHERE deleted_at IS NULL "
                   "ORDER BY name)"),
              QStringLiteral("Errand,Fresh,Work"));
    // Five names are given but four links are made: Work and Errand on the first task, Errand and
    // Fresh on the second. "Fresh" and "fresh" count once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_labels"), 4);
}

TEST_F(ImportTest, CalendarAndTextFixtures) {
    const auto [ics, icsResult] =
        await(m_repo->importAsNewProject("", parseIcsTasks(readFixture("todos.ics"))));
    EXPECT_EQ(text("SELECT name FROM projects WHERE id = ?", {ics}), QStringLiteral("Imported"));
    // The Standup date is worked out from its repeat: the first Monday or Wednesday after Tuesday
    // 2026-12-15 is Wednesday the 16th. Review is done, the one row here with 1 in that cell.
    EXPECT_EQ(tree(ics), QStringList({
                             "Renew the passport before the long trip in June|||1|2024-05-01|||0||",
                             "Lower-case lines|||2|2024-05-02|09:30||0||",
                             "Standup|||3|2026-12-16||every mon, wed|0||",
                             "Review|||4|2024-05-03|||1||",
                             "Call the bank, then the notary|||4|2024-05-10|14:00||0||",
                         }));
    // The description keeps its line break and its comma as plain characters.
    EXPECT_EQ(text("SELECT description FROM tasks WHERE title LIKE 'Renew%'"),
              QStringLiteral("Bring two photos\nand the old passport, too"));
    // Marked done without a completion record, so it earns no karma.
    EXPECT_EQ(count("SELECT COUNT(*) FROM completions"), 0);
    EXPECT_EQ(icsResult.summary(), QStringLiteral("Imported 5 tasks. 2 rows were skipped."));

    addProject("home");
    const ImportResult md = await(m_repo->importItems(parseTextTasks(readFixture("list.md")), "home", 1));
    // Headings turn into sections and deeper list items into sub-tasks, which take the section of
    // their parent: Oat milk is under Milk and also in Groceries.
    EXPECT_EQ(tree("home"), QStringList({
                                "Milk|Groceries||4||||0||",
                                "Oat milk|Groceries|Milk|4||||1||",
                                "Bread|Groceries||4||||0||",
                                "Vacuum|Chores||4||||0||",
                                "Under the sofa|Chores|Vacuum|4||||0||",
                            }));
    EXPECT_EQ(sections("home"), QStringList({"Groceries|0", "Chores|1"}));
    EXPECT_EQ(md.summary(), QStringLiteral("Imported 5 tasks, 2 sections."));
}

TEST_F(ImportTest, OtherDevicesReceiveTheRowsInTheOrderOfTheFile) {
    addProject("home");
    // Clears whatever setting up the project put into the outbox, so the list below starts with
    // the first row the import writes.
    exec("DELETE FROM outbox");
    (void)await(m_repo->importItems(parseTodoistCsv(readFixture("project.csv")), "home", 1));
    (void)await(m_repo->importItems(parseTextTasks(readFixture("list.md")), "home", 1));
    // Each task with its log entry and labels before the next; a done one is added, then done.
    EXPECT_EQ(outboxRuns(), QStringList({"sections|Errands",
                                         "labels|family",
                                         "labels|phone",
                                         "activity|add Call mum",
                                         "tasks|Call mum",
                                         "task_labels|Call mum @family",
                                         "task_labels|Call mum @phone",
                                         "activity|add Mail bob@example.com about   lunch",
                                         "tasks|Mail bob@example.com about   lunch",
                                         "comments|Bring the receipts",
                                         "activity|add Sub task",
                                         "tasks|Sub task",
                                         "activity|add Short row",
                                         "tasks|Short row",
                                         "activity|add Deep",
                                         "tasks|Deep",
                                         "sections|Groceries",
                                         "activity|add Milk",
                                         "tasks|Milk",
                                         "activity|add Oat milk",
                                         "tasks|Oat milk",
                                         "activity|complete Oat milk",
                                         "tasks|Oat milk",
                                         "activity|add Bread",
                                         "tasks|Bread",
                                         "sections|Chores",
                                         "activity|add Vacuum",
                                         "tasks|Vacuum",
                                         "activity|add Under the sofa",
                                         "tasks|Under the sofa"}));
}

TEST_F(ImportTest, WithoutCaptureTheRowsAndTheLogAreTheSame) {
    // Captured, each task is written before the next; without capture they are written many
    // to a statement: both leave the same tasks, orders, links, notes and log.
    // A long list without headings or notes, which nothing but its length breaks up; a done
    // item right where the batch writes what it keeps.
    QString longList;
    // The indent runs through 0, 2 and 4 blanks, giving a parent, a child and a grandchild again
    // and again, and every fifth item is done. Item 511 is the 512th: 511 % 3 = 1 makes it a child
    // and 511 % 5 = 1 makes it done.
    for (int i = 0; i < 700; ++i)
        longList += QString(2 * (i % 3), u' ') +
                    QStringLiteral("- [%1] Item %2\n").arg(QChar(i % 5 == 1 ? u'x' : u' ')).arg(i);
    // The files differ in what interrupts a run of tasks: nothing but length, or sections, labels
    // and comments. The hand-built report adds a label named twice on one task, a note on a
    // sub-task, an open child under a done task, and a repeating task that is already done.
    const QList<ImportReport> files{
        parseTextTasks(longList),
        parseTodoistCsv(readFixture("project.csv")),
        parseTextTasks(readFixture("list.md")),
        parseIcsTasks(readFixture("todos.ics")),
        report({item("task", "A"), item("task", "A.1", 2, {}, {"x", "y", "x"}), item("note", "On A.1"),
                item("task", "A.1.1", 3, {}, {}, true), item("task", "A.1.1.1", 4, {}, {"y"}),
                item("task", "B", 1, QStringLiteral("every day"), {}, true), item("task", "B.1", 2)}),
    };
    QList<QStringList> seen;
    // Each round fills a project of its own, p1 and then p0, so both results are there to compare.
    // Labels are shared by the two, so the second round finds those the first one made; tree()
    // shows only their names, which are the same either way.
    for (const char* capture : {"1", "0"}) {
        const QString project = QStringLiteral("p") + QLatin1String(capture);
        addProject(project);
        exec("UPDATE sync_meta SET value = ? WHERE key = 'capture'", {QString::fromLatin1(capture)});
        for (const ImportReport& file : files)
            (void)await(m_repo->importItems(file, project, 1));
        // Ids and times differ between the rounds and cannot be compared. Parents, sections and
        // labels are therefore read by name, and the two time columns are reduced to whether they
        // are equal.
        seen.append(tree(project) + sections(project) + activity(project) +
                    rows("SELECT title, sort_order, updated_at = created_at FROM tasks WHERE project_id = ? "
                         "ORDER BY rowid",
                         {project}));
    }
    EXPECT_EQ(seen[1], seen[0]);
    // Equality alone would also hold if both ways were wrong alike, so these lines pin a few
    // results. "x,y" shows that the third label, a repeat of "x", was dropped, and that the note
    // went to A.1, the task just before it.
    EXPECT_TRUE(seen[0].contains("A.1||A|4||||0|x,y|On A.1"));
    EXPECT_TRUE(seen[0].contains("complete A.1.1"));
    EXPECT_TRUE(seen[0].contains("complete Item 511"));
}

TEST_F(ImportTest, ManyTaskWritesPlaceTasksAsOneAtATimeDid) {
    // A project whose groups already hold tasks in every state, so each group's end counts.
    addProject("home");
    // Order 3 is the highest among the live top-level tasks, but the trashed task at 8 counts as
    // well: the first imported task goes to 9, not 4. The done child at 5 belongs to the group
    // under "old" and has no say in the top level.
    insert({.id = "old", .projectId = "home", .sortOrder = 3});
    insert({.id = "gone", .projectId = "home", .sortOrder = 8, .deletedAt = 5});
    insert({.id = "done",
            .projectId = "home",
            .parentId = QStringLiteral("old"),
            .sortOrder = 5,
            .completedAt = 4});
    (void)await(m_repo->importItems(parseTodoistCsv(readFixture("project.csv")), "home", 1));
    (void)await(m_repo->importItems(parseTextTasks(readFixture("list.md")), "home", 1));
    (void)await(m_repo->importItems(parseIcsTasks(readFixture("todos.ics")), "home", 1));
    (void)await(m_repo->importItems(report({item("task", "Last"), item("task", "Its child", 2)}), "home", 1));

    // A bulk move brings two trees, one inside the other's; a copy duplicates a tree.
    insert({.id = "m1", .sortOrder = 0});
    // This child is reached in two ways, as part of the tree under m1 and by its own id in the
    // move. Being named itself, it leaves its parent and becomes a top-level task.
    insert({.id = "m1a", .parentId = QStringLiteral("m1"), .sortOrder = 2});
    insert({.id = "m2", .sortOrder = 1});
    // Places are given in the order of the ids: m1 gets 22, m2 gets 23 and m1a gets 24. The list
    // below shows m1a before m2 only because it follows rowids.
    await(m_repo->bulkMoveToProject({"m1", "m2", "m1a"}, "home"));
    // Has to be read before the copy is made, while a single task is called Milk.
    const QString milk = *text("SELECT id FROM tasks WHERE title = 'Milk'");
    (void)await(m_repo->addTask("Bottles", NewTask{.parentId = milk}));
    // The copy goes to the end of the top level, at 25, and its children keep their places 0 and 1
    // below it.
    const QString copy = await(m_repo->duplicateTask(milk));

    // What placing the tasks one query at a time gave.
    const QStringList expected{"Task old||3",
                               "Task gone||8",
                               "Task done|Task old|5",
                               "Call mum||9",
                               "Mail bob@example.com about   lunch||10",
                               "Sub task|Mail bob@example.com about   lunch|0",
                               "Short row||11",
                               "Deep||12",
                               "Milk||13",
                               "Oat milk|Milk|0",
                               "Bread||14",
                               "Vacuum||15",
                               "Under the sofa|Vacuum|0",
                               "Renew the passport before the long trip in June||16",
                               "Lower-case lines||17",
                               "Standup||18",
                               "Review||19",
                               "Call the bank, then the notary||20",
                               "Last||21",
                               "Its child|Last|0",
                               "Task m1||22",
                               "Task m1a||24",
                               "Task m2||23",
                               "Bottles|Milk|1",
                               "Milk||25",
                               "Oat milk|Milk|0",
                               "Bottles|Milk|1"};
    EXPECT_EQ(rows("SELECT t.title, p.title, t.sort_order FROM tasks t LEFT "
                   "JOIN tasks p ON p.id = t.parent_id WHERE t.project_id = 'home' ORDER BY t.rowid"),
              expected);
    // Both trees have a parent called Milk, so the titles above cannot show whose children the
    // last two rows are. Counting by the copy's id does.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE parent_id = ?", {copy}), 2);
}

TEST_F(ImportTest, NestingNotesTitlesAndDates) {
    addProject("home");
    addSection("s-later", "home", "LATER");
    // Titles are cut to 500 characters, and this one is 100 too long.
    const QString longTitle(600, u'a');
    // The emoji takes two UTF-16 units, at positions 499 and 500. A cut after 500 units would keep
    // half of it, so the whole character has to go and the title ends after the 499 letters.
    const QString emojiAtCut = QString(499, u'b') + QStringLiteral("😀 tail");
    const ImportResult r = await(m_repo->importItems(
        report(
            {
                item("note", "Before any task"),
                item("task", "A"),
                item("task", "A.1", 2),
                item("task", "A.1.1", 3),
                item("task", "A.2", 2),
                item("note", "On A.2"),
                item("task", "Jump", 3),
                item("section", "later "),
                item("note", "After a section"),
                item("task", "Orphan", 2),
                item("task", longTitle),
                item("task", emojiAtCut),
                item("task", "Unreadable repeat", 1, QStringLiteral("2026-12-20 every 45")),
                item("task", "No date at all", 1, QStringLiteral("someday maybe")),
                item("task", "Done", 1, {}, {"@Home", "home"}, true),
                item("event", "Ignored"),
            },
            3),
        "home", 1));

    const QStringList t = tree("home");
    // An assertion that ends the test, because the lines below read the list by index up to 10.
    ASSERT_EQ(t.size(), 11);
    // The parent is the nearest task above with a smaller indent: Jump at 3 goes under A.2 at 2. A
    // section starts the nesting anew, so Orphan at indent 2 finds no task above it and becomes
    // top level. "later " matches LATER despite its case and the blank at its end.
    EXPECT_EQ(t.mid(0, 6), QStringList({
                               "A|||4||||0||",
                               "A.1||A|4||||0||",
                               "A.1.1||A.1|4||||0||",
                               "A.2||A|4||||0||On A.2",
                               "Jump||A.2|4||||0||",
                               "Orphan|LATER||4||||0||",
                           }));
    EXPECT_EQ(t[6], longTitle.left(500) + QStringLiteral("|LATER||4||||0||"));
    EXPECT_EQ(t[7], QString(499, u'b') + QStringLiteral("|LATER||4||||0||"));
    // The part of the date text that can be read is kept: the day stays and the repeat is dropped.
    EXPECT_EQ(t[8], QStringLiteral("Unreadable repeat|LATER||4|2026-12-20|||0||"));
    EXPECT_EQ(t[9], QStringLiteral("No date at all|LATER||4||||0||"));
    // "@Home" and "home" are one label, spelled as it was first met.
    EXPECT_EQ(t[10], QStringLiteral("Done|LATER||4||||1|Home|"));
    // A note belongs to the task before it. With no task yet, or straight after a section, it goes
    // to the project.
    EXPECT_EQ(notes("home"), QStringList({"Before any task", "After a section"}));
    // No section is made, since LATER was there. The three comments are the two project notes and
    // the one on A.2. The skipped rows are the 3 the report came with, so the ignored "event" adds
    // nothing to them.
    EXPECT_EQ(r, (ImportResult{.tasks = 11, .sections = 0, .comments = 3, .skippedRows = 3, .badDates = 1}));
}

TEST_F(ImportTest, SummarySentence) {
    // The task count is shown even at 0, while the other counts appear only when they are above 0.
    // Unread dates come before skipped rows, joined by a semicolon, and the nouns stay plural for
    // 1.
    const struct {
        ImportResult result;
        const char* text;
    } cases[] = {
        {{}, "Imported 0 tasks."},
        {{.tasks = 12, .sections = 2, .skippedRows = 3, .badDates = 2},
         "Imported 12 tasks, 2 sections. 2 dates could not be read and were left out; 3 rows were skipped."},
        {{.tasks = 1, .comments = 4}, "Imported 1 tasks, 4 comments."},
        {{.tasks = 2, .badDates = 1}, "Imported 2 tasks. 1 dates could not be read and were left out."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result.summary(), QString::fromUtf8(c.text));
}

TEST_F(ImportTest, AFailedImportLeavesNothingButTheNewProject) {
    // The blank note comes last on purpose: the section, label, task, link and first comment go
    // before it, so the failure has something to undo in each of those tables.
    const ImportReport bad = report({
        item("section", "Errands"),
        item("task", "Buy milk", 1, {}, {"shop"}),
        item("note", "Take a bag"),
        item("note", " \t "),
    });
    const qint64 before = written();
    EXPECT_EQ(failure(m_repo->importAsNewProject("Groceries", bad)),
              QStringLiteral("A comment cannot be empty"));
    EXPECT_EQ(written(), before);
    // The project is kept although its import failed; only the rows of the import itself are taken
    // back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE name = 'Groceries'"), 1);

    // A shared project this device may only look at takes nothing, not even the new labels.
    addProject("shared");
    share("shared", "viewer");
    EXPECT_EQ(failure(m_repo->importItems(report({item("task", "Sneak in", 1, {}, {"new"})}), "shared", 1)),
              readOnly);
    EXPECT_EQ(written(), before);

    // A fifth level below tasks of the same file, written many to a statement or not.
    addProject("home");
    // Indents 1 to 4 are allowed and the fifth is refused, which takes the four good tasks with
    // it. The depth has to be known from the report's own tasks, since with many to a statement
    // the parents may not be in the table yet.
    for (const char* capture : {"0", "1"}) {
        exec("UPDATE sync_meta SET value = ? WHERE key = 'capture'", {QString::fromLatin1(capture)});
        EXPECT_EQ(
            failure(m_repo->importItems(report({item("task", "1"), item("task", "2", 2), item("task", "3", 3),
                                                item("task", "4", 4), item("task", "5", 5)}),
                                        "home", 1)),
            QStringLiteral("Sub-tasks go at most 4 levels deep"));
        EXPECT_EQ(written(), before);
    }
}

TEST_F(ImportTest, CsvExportOfAProject) {
    const QString header = QStringLiteral(
        "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE\r\n");
    // Ten columns make nine commas. Such a row closes each group of tasks, and a project without
    // any tasks still has one.
    const QString empty = QStringLiteral(",,,,,,,,,\r\n");
    addProject("home");
    EXPECT_EQ(await(m_repo->exportProjectCsv("home")), header + empty);

    addSection("s-b", "home", "Second");
    exec("UPDATE sections SET sort_order = 2 WHERE id = 's-b'");
    addSection("s-a", "home", "First");
    addSection("s-gone", "home", "Trashed", true);
    addSection("s-empty", "home", "Empty");
    exec("UPDATE sections SET sort_order = 3 WHERE id = 's-empty'");
    // Its section is in the trash, so the task is written ahead of the first section, as one that
    // has none.
    insert({.id = "loose", .projectId = "home", .sectionId = "s-gone", .sortOrder = 1});
    // Done tasks are not exported. Its open child "kid" still is, and moves up to indent 1 because
    // its parent has no row to stand under.
    insert({.id = "done", .projectId = "home", .sectionId = "s-a", .sortOrder = 0, .completedAt = 5});
    insert({.id = "kid", .projectId = "home", .parentId = "done", .sectionId = "s-a", .sortOrder = 0});
    insert({.id = "top",
            .projectId = "home",
            .sectionId = "s-b",
            .dueDate = "2026-12-20",
            .dueTime = "08:00",
            .recurrence = "every day",
            .priority = 2,
            .sortOrder = 2});
    // Its own section differs from its parent's. The parent decides: it is written below "top" in
    // Second, at indent 2.
    insert({.id = "sub", .projectId = "home", .parentId = "top", .sectionId = "s-a", .sortOrder = 0});
    insert({.id = "trashed", .projectId = "home", .sectionId = "s-b", .sortOrder = 3, .deletedAt = 9});
    exec("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'l1', 'home', 1)");
    link("top", "l1");
    // A link to a label that does not exist adds nothing to the title, which ends in "@home"
    // alone.
    link("top", "l-missing");
    // Stored in the reverse of their times, so an export in order of insertion would put "Later"
    // first.
    exec("INSERT INTO comments (created_at, updated_at, id, task_id, body) VALUES (20, 20, 'c2', 'top', "
         "'Later'), "
         "(10, 10, 'c1', 'top', 'Earlier')");
    exec("INSERT INTO project_comments (created_at, updated_at, id, project_id, body) VALUES (1, 1, 'n1', "
         "'home', "
         "'Note')");

    const QString body = QStringLiteral("note,Note,,,,,,,,\r\n"
                                        "task,Task loose,,4,1,,,,,\r\n") +
                         empty +
                         QStringLiteral("section,First,,,,,,,,\r\n"
                                        "task,Task kid,,4,1,,,,,\r\n") +
                         empty +
                         QStringLiteral("section,Second,,,,,,,,\r\n"
                                        "task,Task top @home,,2,1,,,%1,en,\r\n"
                                        "note,Earlier,,,,,,,,\r\n"
                                        "note,Later,,,,,,,,\r\n"
                                        "task,Task sub,,4,2,,,,,\r\n") +
                         empty + QStringLiteral("section,Empty,,,,,,,,\r\n") + empty;
    // The DATE cell holds the repeat rule and not the due day or time. It is a placeholder in the
    // expected text, so that one body serves both exports: "every day" here, nothing for the
    // template, where the "en" beside it is emptied too.
    EXPECT_EQ(await(m_repo->exportProjectCsv("home")), header + body.arg(QStringLiteral("every day")));
    // A template carries neither the date nor its language.
    EXPECT_EQ(await(m_repo->exportProjectCsv("home", true)),
              header + body.arg(QString()).replace(",en,", ",,"));
}

TEST_F(ImportTest, CsvExportKeepsTasksWhoseParentsFormALoop) {
    // Two devices' moves can join into a loop of parent links (a restored backup can hold one
    // too). Each loop is cut at its smallest id, as the task lists show it; its members and
    // their children are written, none twice.
    addProject("home");
    // The links run b to a and a back to b, with "kid" below b. Cut at "a", the smaller id, the
    // loop unrolls to a at indent 1, b at 2 and kid at 3, although b has the lower sort order.
    // "self" is a loop of one and is written once at the top level.
    insert({.id = "b", .projectId = "home", .parentId = "a", .sortOrder = 1});
    insert({.id = "a", .projectId = "home", .parentId = "b", .sortOrder = 2});
    insert({.id = "kid", .projectId = "home", .parentId = "b", .sortOrder = 0});
    insert({.id = "self", .projectId = "home", .parentId = "self", .sortOrder = 3});
    insert({.id = "plain", .projectId = "home", .sortOrder = 4});

    EXPECT_EQ(await(m_repo->exportProjectCsv("home")),
              QStringLiteral("TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE\r\n"
                             "task,Task a,,4,1,,,,,\r\n"
                             "task,Task b,,4,2,,,,,\r\n"
                             "task,Task kid,,4,3,,,,,\r\n"
                             "task,Task self,,4,1,,,,,\r\n"
                             "task,Task plain,,4,1,,,,,\r\n"
                             ",,,,,,,,,\r\n"));
}

TEST_F(ImportTest, TemplateRoundTripWithoutDates) {
    addProject("src", "Weekly review");
    addSection("s1", "src", "Prepare");
    // Day, time and repeat are all set, so that the copy made from the template can show that none
    // of them came along.
    insert({.id = "a",
            .projectId = "src",
            .sectionId = "s1",
            .dueDate = "2026-12-20",
            .dueTime = "08:00",
            .recurrence = "every friday",
            .priority = 1,
            .sortOrder = 0});
    insert({.id = "a1",
            .projectId = "src",
            .parentId = "a",
            .sectionId = "s1",
            .dueDate = "2026-12-18",
            .sortOrder = 0});
    insert({.id = "b", .projectId = "src", .priority = 3, .sortOrder = 1});
    exec("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'l1', 'focus', 1)");
    link("a", "l1");
    exec("INSERT INTO comments (created_at, updated_at, id, task_id, body) VALUES (1, 1, 'c1', 'a1', 'Check "
         "mail')");
    exec("INSERT INTO project_comments (created_at, updated_at, id, project_id, body) VALUES (1, 1, 'n1', "
         "'src', "
         "'Every Friday')");

    await(m_repo->saveTemplate("  Weekly  ", "src"));
    const QList<ProjectTemplate> saved = await(m_repo->templates());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, QStringLiteral("Weekly"));
    // The templates are one setting, a JSON array. The CSV goes through writeJson, because its
    // line breaks have to be escaped inside a JSON string, and the id is taken from the list read
    // back since it is not known beforehand.
    EXPECT_EQ(await(m_repo->getSetting("templates")),
              QStringLiteral("[{\"id\":\"%1\",\"name\":\"Weekly\",\"csv\":%2}]")
                  .arg(saved[0].id, writeJson(toStd(saved[0].csv))));

    const QString copy = await(m_repo->useTemplate(saved[0].id, "This week"));
    EXPECT_EQ(text("SELECT name FROM projects WHERE id = ?", {copy}), QStringLiteral("This week"));
    // Task b comes first although it has the higher sort order: it has no section, and the export
    // writes such tasks before the first section. Priorities, label, nesting and the comment
    // survive the trip through CSV.
    EXPECT_EQ(tree(copy), QStringList({
                              "Task b|||3||||0||",
                              "Task a|Prepare||1||||0|focus|",
                              "Task a1|Prepare|Task a|4||||0||Check mail",
                          }));
    EXPECT_EQ(notes(copy), QStringList({"Every Friday"}));
}

TEST_F(ImportTest, TemplatesByNameAndAfterDeletion) {
    addProject("src");
    EXPECT_EQ(failure(m_repo->saveTemplate(" \t", "src")), QStringLiteral("A template needs a name"));
    // The name decides whether a save replaces or adds, in any case: "Weekly" takes the place of
    // "weekly" at the head of the list and brings its own spelling.
    await(m_repo->saveTemplate("weekly", "src"));
    await(m_repo->saveTemplate("Other", "src"));
    // The project does not exist, and the save still goes through.
    await(m_repo->saveTemplate("Weekly", "no-such-project"));
    QList<ProjectTemplate> list = await(m_repo->templates());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, QStringLiteral("Weekly"));
    EXPECT_EQ(list[1].name, QStringLiteral("Other"));

    const QString gone = list[0].id;
    await(m_repo->deleteTemplate(gone));
    // An unknown id is no error and leaves the list as it was.
    await(m_repo->deleteTemplate("never-there"));
    list = await(m_repo->templates());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, QStringLiteral("Other"));

    // The template is looked up before a project is made, so a failure here leaves no new project,
    // unlike a failed importAsNewProject.
    const qint64 projects = count("SELECT COUNT(*) FROM projects");
    EXPECT_EQ(failure(m_repo->useTemplate(gone, "Late")), QStringLiteral("That template no longer exists"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), projects);
}

TEST_F(ImportTest, MalformedTemplatesReadAsNone) {
    // Not JSON, an object in place of an array, an entry without its csv, a number as an id, an
    // array as an entry. One bad entry voids the whole list: in the last three cases "a" alone
    // would not be kept even where it is complete.
    const char* cases[] = {
        "",
        "not json",
        "{\"id\":\"x\"}",
        "[{\"id\":\"a\",\"name\":\"A\",\"csv\":\"TYPE,CONTENT\"},{\"id\":\"b\",\"name\":\"B\"}]",
        "[{\"id\":\"a\",\"name\":\"A\",\"csv\":\"x\"},{\"id\":7,\"name\":\"B\",\"csv\":\"x\"}]",
        "[{\"id\":\"a\",\"name\":\"A\",\"csv\":\"x\"},[]]",
    };
    for (const char* value : cases) {
        // Adds the value at hand to a failure message, which would otherwise not tell which case
        // it came from.
        SCOPED_TRACE(value);
        await(m_repo->setSetting("templates", QString::fromUtf8(value)));
        EXPECT_TRUE(await(m_repo->templates()).isEmpty());
    }
    // The next save starts the list afresh from that empty reading.
    addProject("src");
    // The setting still holds the last case, with its complete entry "A". The count of 1 shows
    // that the save did not carry that entry over.
    await(m_repo->saveTemplate("Fresh", "src"));
    EXPECT_EQ(await(m_repo->templates()).size(), 1);
}
