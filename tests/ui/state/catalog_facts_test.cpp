/*
 * Checks what the catalog derives from its lists: the name lookups, the facts of a task and the
 * view options of a project. The tests write rows with plain SQL and name the changed tables, so
 * that the catalog's lists are delivered anew. They wait until the new rows show in those lists
 * and only then read the derived value.
 */
#include "ui/state/catalog.h"

#include "ui/views/views_fixture.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

struct Names {
    QStringList projects, sections, labels;
};

// Flattens the lookups into strings, so that one comparison covers both content and order: a
// project reads id=name, a section id@projectId.
Names names(const GroupLookups& l) {
    Names n;
    for (const auto& p : l.projects)
        n.projects << p.id + QLatin1Char('=') + p.name;
    for (const auto& s : l.sections)
        n.sections << s.id + QLatin1Char('@') + s.projectId;
    for (const auto& b : l.labels)
        n.labels << b.name;
    return n;
}

} // namespace

class CatalogFacts : public CatalogFixture {};

TEST_F(CatalogFacts, LookupsNameTheInboxFirstAndLeaveArchivedOut) {
    waitForCatalog();
    // Projects: b under a, c archived with a section; sections in a, the Inbox and c.
    exec(QStringLiteral("UPDATE projects SET name = 'Mail' WHERE id = 'inbox'"));
    exec(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color, parent_id, "
                        "is_archived, sort_order) VALUES "
                        "(1, 1, 'a', 'Alpha', 1, NULL, 0, 1), (1, 1, 'b', 'Beta', 1, 'a', 0, 2), (1, 1, 'c', "
                        "'Gamma', 1, NULL, 1, 3)"));
    exec(QStringLiteral(
        "INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order, is_archived) "
        "VALUES (1, 1, 'sa', 'a', 'A1', 1, 0), (1, 1, 'sx', 'a', 'Old', 2, 1), "
        "(1, 1, 'si', 'inbox', 'Later', 3, 0), (1, 1, 'sc', 'c', 'C1', 4, 0), "
        "(1, 1, 'sb', 'b', 'B1', 5, 0)"));
    // Only this last statement names changed tables, and it names all three, so the lists are
    // refreshed once all the rows are in.
    exec(QStringLiteral(
             "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'l1', 'home', 1)"),
         {}, {QStringLiteral("projects"), QStringLiteral("sections"), QStringLiteral("labels")});
    Catalog& c = catalog();
    // The catalog's own list holds all five sections, archived ones included; leaving them out is
    // the work of lookups().
    ASSERT_TRUE(waitUntil([&] { return c.sections().size() == 5 && c.labels().size() == 1; }));

    const Names n = names(c.lookups());
    // The Inbox keeps its fixed name although its row now says Mail.
    EXPECT_EQ(n.projects, QStringList({"inbox=Inbox", "a=Alpha", "b=Beta"}));
    // Sections follow the order of their projects first: si has sort order 3 and still comes
    // before sa with 1. Missing are sx, which is archived itself, and sc, which is not but belongs
    // to the archived project c.
    EXPECT_EQ(n.sections, QStringList({"si@inbox", "sa@a", "sb@b"}));
    EXPECT_EQ(n.labels, QStringList({"home"}));
}

TEST_F(CatalogFacts, FactsCarryTheLabelIdsOfTheLinksInLinkOrder) {
    waitForCatalog();
    const QString t =
        addTask(QStringLiteral("Task"), NewTask{.priority = 2, .dueDate = QStringLiteral("2026-12-20")});
    const QString bare = addTask(QStringLiteral("Bare"));
    // A link to a label that no longer exists still counts.
    exec(QStringLiteral("INSERT INTO task_labels (task_id, label_id) VALUES (?, 'zz'), (?, 'aa')"), {t, t},
         {QStringLiteral("task_labels")});
    Catalog& c = catalog();
    ASSERT_TRUE(waitUntil([&] { return c.taskLabels().size() == 2; }));
    // The row is read once and used again after the links change, so the new label ids can only
    // come from the catalog's links.
    const Task row = *await(m_repo->getTask(t));
    const TaskFacts f = c.facts(row);
    EXPECT_EQ(f.id, t);
    EXPECT_EQ(f.priority, 2);
    EXPECT_EQ(f.dueDate, std::optional<QString>(QStringLiteral("2026-12-20")));
    // The links were inserted as zz, then aa, so sorting by id would fail here.
    EXPECT_EQ(f.labelIds, QStringList({"zz", "aa"}));
    EXPECT_TRUE(c.facts(*await(m_repo->getTask(bare))).labelIds.isEmpty());

    // A new delivery of the links is seen at once.
    exec(QStringLiteral("DELETE FROM task_labels WHERE label_id = 'zz'"), {},
         {QStringLiteral("task_labels")});
    ASSERT_TRUE(waitUntil([&] { return c.taskLabels().size() == 1; }));
    EXPECT_EQ(c.facts(row).labelIds, QStringList({"aa"}));
    // Also when the new list has as many links as the old one.
    exec(QStringLiteral("UPDATE task_labels SET label_id = 'bb' WHERE label_id = 'aa'"), {},
         {QStringLiteral("task_labels")});
    // The number of links stays 1, so the wait has to look at the label id to know that the new
    // list has arrived.
    ASSERT_TRUE(waitUntil([&] { return c.taskLabels().first().labelId == QLatin1String("bb"); }));
    EXPECT_EQ(c.facts(row).labelIds, QStringList({"bb"}));
}

TEST_F(CatalogFacts, ProjectViewOptionsFallBackToTheDefaults) {
    waitForCatalog();
    exec(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color, view_options) VALUES "
                        "(1, 1, 'set', 'S', 1, '{\"layout\":\"board\",\"group\":\"priority\"}'), "
                        "(1, 1, 'bad', 'B', 1, 'not json'), (1, 1, 'empty', 'E', 1, '')"),
         {}, {QStringLiteral("projects")});
    Catalog& c = catalog();
    // The three projects come from one statement, so when one of them is there the others are too.
    ASSERT_TRUE(waitUntil([&] { return c.project(QStringLiteral("empty")).has_value(); }));
    const ViewOptions stored = c.projectViewOptions(QStringLiteral("set"));
    EXPECT_EQ(stored.layout, ViewLayout::board);
    EXPECT_EQ(stored.group, std::optional<Grouping>(Grouping::priority));
    // These are text that is no JSON, an empty text and a project that does not exist; each gives
    // the same options as a default ViewOptions.
    for (const char* id : {"bad", "empty", "missing"})
        EXPECT_EQ(c.projectViewOptions(QString::fromUtf8(id)), ViewOptions{}) << id;
}
