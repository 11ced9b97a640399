// The top of a project's list, read before the whole list (Repo::readProjectTop), must show as the
// first rows of the whole list: the same tasks at the same places and depths, nothing after them.
#include "ui/kit/first_of.h"
#include "ui/views/task_collection.h"

#include "views_fixture.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Project "p" with sections s1 and s2; the tasks without a section hold sub-tasks ordered after
// later tasks, ties on both keys, parents in a section or completed, a section the project does
// not have and sort orders at both ends.
class FirstRows : public ViewsTest {
protected:
    void SetUp() override {
        addProjectWithTwoSections();
        // id, section, parent, sort order, created, completed
        exec(
            QStringLiteral(
                "INSERT INTO tasks (id, section_id, parent_id, sort_order, created_at, completed_at, "
                "updated_at, title, project_id) SELECT column1, column2, column3, column4, column5, column6, "
                "1, column1, 'p' FROM (VALUES "
                "('a', NULL, NULL, 1, 10, NULL), ('a1', NULL, 'a', 9, 10, NULL), ('a11', NULL, 'a1', 0, 10, "
                "NULL), "
                "('b', NULL, NULL, 2, 10, NULL), ('c', NULL, NULL, 2, 10, NULL), "
                "('s1x', 's1', NULL, 0, 10, NULL), ('o1', NULL, 's1x', 3, 10, NULL), ('d', NULL, NULL, 3, 5, "
                "NULL), "
                "('done', NULL, NULL, 4, 10, 99), ('o2', NULL, 'done', 4, 11, NULL), "
                "('u', 'gone', NULL, 5, 10, NULL), ('e', NULL, NULL, -7, 10, NULL), "
                "('e1', NULL, 'e', 100, 10, NULL), ('big', NULL, NULL, 9223372036854775807, 10, NULL), "
                "('s2y', 's2', NULL, 1, 10, NULL), ('s2z', 's2', 's2y', 0, 10, NULL))"),
            {}, {QStringLiteral("tasks")});
        waitForCatalog();
        ASSERT_TRUE(waitUntil([&] { return catalog().sectionsOf(QStringLiteral("p")).size() == 2; }));
    }

    // Each entry of the list as shown: task rows with their depth, headers with their count.
    QStringList shown(const TaskList& tasks, const ViewOptions& options, Grouping grouping,
                      bool firstRowsOnly) {
        TaskCollection c;
        c.tasks = tasks;
        c.options = options;
        c.defaultGrouping = grouping;
        c.projectId = QStringLiteral("p");
        c.firstRowsOnly = firstRowsOnly;
        const ListPlan plan =
            listEntries(c, c.groups(catalog(), false, Clock::now()), catalog().sections(), QColor(Qt::red));
        QStringList out;
        for (const ListEntry& e : plan.entries) {
            if (const auto* t = std::get_if<TaskEntry>(&e))
                out << t->row.task->id + QLatin1Char('@') + QString::number(t->row.depth);
            else if (const auto* h = std::get_if<HeaderEntry>(&e))
                out << QStringLiteral("header %1 (%2)").arg(h->label).arg(h->count.value_or(-1));
            else if (std::holds_alternative<SlotEntry>(e))
                out << QStringLiteral("slot");
            else
                out << QStringLiteral("widget");
        }
        return out;
    }
    std::optional<QStringList> sectionsOf(Grouping grouping) {
        if (grouping != Grouping::section)
            return std::nullopt;
        QStringList ids;
        for (const Section& s : catalog().sectionsOf(QStringLiteral("p")))
            ids << s.id;
        return ids;
    }
};

TEST_F(FirstRows, TheTopShowsAsTheFirstRowsOfTheWholeList) {
    const TaskList whole = await(firstOf(m_repo->watchProjectTasks(QStringLiteral("p"))));
    for (const Grouping grouping : {Grouping::section, Grouping::none}) {
        for (const bool subtasks : {true, false}) {
            ViewOptions options;
            options.showSubtasks = subtasks;
            const QStringList all = shown(whole, options, grouping, false);
            for (const int rows : {1, 2, 3, 4, 6, 50}) {
                const TaskList top =
                    await(m_repo->readProjectTop(QStringLiteral("p"), sectionsOf(grouping), subtasks, rows));
                const QStringList first = shown(top, options, grouping, true);
                const std::string where = "grouping " + nameOf(grouping).toStdString() + ", sub-tasks " +
                                          (subtasks ? "shown" : "hidden") + ", " + std::to_string(rows) +
                                          " rows: " + first.join(u' ').toStdString() + " of " +
                                          all.join(u' ').toStdString();
                ASSERT_FALSE(first.isEmpty()) << where;
                EXPECT_EQ(first.size(), top.size()) << where;
                EXPECT_EQ(all.mid(0, first.size()), first) << where;
                for (const QString& entry : first)
                    EXPECT_FALSE(entry.startsWith(QStringLiteral("header")) ||
                                 entry == QStringLiteral("slot") || entry == QStringLiteral("widget"))
                        << where;
            }
        }
    }
}

TEST_F(FirstRows, ALoopOfParentsAtTheTopGivesNothingFirst) {
    exec(QStringLiteral(
             "INSERT INTO tasks (id, parent_id, sort_order, created_at, updated_at, title, project_id) "
             "VALUES ('x', 'y', -100, 1, 1, 'x', 'p'), ('y', 'x', -99, 1, 1, 'y', 'p')"),
         {}, {QStringLiteral("tasks")});
    EXPECT_TRUE(await(m_repo->readProjectTop(QStringLiteral("p"), std::nullopt, true, 5)).isEmpty());
    EXPECT_TRUE(
        await(m_repo->readProjectTop(QStringLiteral("p"), sectionsOf(Grouping::section), true, 5)).isEmpty());
}

// A project with most of the file's tasks is read in the table's own order, its first rows kept
// as they pass: they must be the ones SQLite's ORDER BY puts first, also where a corrupt file
// holds reals and text among the integers and ties on both keys.
TEST_F(FirstRows, TheTopOfALargeProjectIsTheOrdersFirstRows) {
    exec(QStringLiteral(
        "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'big', 'Big', 1)"));
    exec(QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3999) "
             "INSERT INTO tasks (id, sort_order, created_at, updated_at, title, project_id, completed_at) "
             "SELECT 'g' || i, CASE WHEN i % 97 = 0 THEN 'z' || (i % 3) WHEN i % 5 = 0 THEN (i * 7919) % 60 + 0.5 "
             "ELSE (i * 7919) % 60 END, CASE WHEN i % 89 = 0 THEN 'late' ELSE i % 7 END, 1, 'g', 'big', "
             "CASE WHEN i % 11 = 0 THEN 5 END FROM n"),
         {}, {QStringLiteral("tasks")});
    for (const int rows : {1, 80, 500}) {
        const QStringList expected = await(m_db->run([rows](Connection& c) {
            auto q = c.prepare(QStringLiteral("SELECT id FROM tasks WHERE project_id = 'big' AND deleted_at IS NULL "
                                              "AND completed_at IS NULL ORDER BY sort_order, created_at, rowid "
                                              "LIMIT %1")
                                   .arg(rows));
            QStringList ids;
            while (q.step())
                ids << q.text(0);
            return ids;
        }));
        ASSERT_EQ(expected.size(), rows);
        QStringList top;
        for (const Task& t : await(m_repo->readProjectTop(QStringLiteral("big"), std::nullopt, true, rows)))
            top << t.id;
        EXPECT_EQ(top, expected) << rows << " rows";
    }
}

// The top is read only when asked for: every other reader of the project's tasks gets the
// whole list first, also while a top is being read.
TEST_F(FirstRows, OtherReadersGetTheWholeListFirst) {
    QFuture<TaskList> top = m_repo->readProjectTop(QStringLiteral("p"), std::nullopt, true, 1);
    const TaskList whole = await(firstOf(m_repo->watchProjectTasks(QStringLiteral("p"))));
    EXPECT_EQ(whole.size(), 15);
    EXPECT_LT(await(top).size(), whole.size());
}

} // namespace
