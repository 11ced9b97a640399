/*
 * Tests the project tree and its sections: creating, renaming, moving, trashing, restoring,
 * duplicating and watching them. The fixture writes rows directly with SQL, which also allows
 * states the repository would refuse, such as parent loops; a repository call follows, and the
 * tables are read back. A refused call should leave the data unchanged, so several tests compare
 * it before and after. Three rules recur: projects nest at most 3 levels, project names are
 * trimmed and limited to 100 UTF-16 units, and a shared project's name, place and sections are for
 * admins to change.
 */
#include "repo_fixture.h"

#include "core/text.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}
std::optional<QString> msg(const char* text) {
    return s(text);
}

// Expected for a shared project's name, parent, deletion and sections. A member may still set
// colour, favourite and archive on the project and collapse a section.
const QString adminOnly =
    QStringLiteral("Only an admin can change the shared project itself or its sections.");

} // namespace

class Projects : public RepoTest {
protected:
    // A project row written straight into the table.
    void project(const QString& id, std::optional<QString> parent = std::nullopt,
                 std::optional<qint64> deletedAt = std::nullopt, qint64 sortOrder = 0) {
        // Names follow the id, as in "Project src", and the colour is 7; the duplicate test relies
        // on both. Parents are not looked up, so a row may point to one that is missing or
        // inserted later.
        exec(s("INSERT INTO projects (created_at, updated_at, deleted_at, id, name, color, parent_id, "
               "sort_order) "
               "VALUES (1000, 1000, ?, ?, ?, 7, ?, ?)"),
             {sqlValue(deletedAt), sqlValue(id), sqlValue(s("Project ") + id), sqlValue(parent),
              sqlValue(sortOrder)});
    }
    void section(const QString& id, const QString& projectId,
                 std::optional<qint64> deletedAt = std::nullopt) {
        exec(s("INSERT INTO sections (created_at, updated_at, deleted_at, id, project_id, name) "
               "VALUES (1000, 1000, ?, ?, ?, ?)"),
             {sqlValue(deletedAt), sqlValue(id), sqlValue(projectId), sqlValue(s("Section ") + id)});
    }
    std::optional<QString> parentOf(const QString& id) {
        return text(s("SELECT parent_id FROM projects WHERE id = ?"), {id});
    }
    // a <- b <- c, and d with a child e.
    void tree() {
        // By depth, a and d are at 1, b and e at 2 and c at 3, the lowest level allowed.
        project(s("a"));
        project(s("b"), s("a"));
        project(s("c"), s("b"));
        project(s("d"));
        project(s("e"), s("d"));
    }
};

TEST_F(Projects, CreateKeepsThreeLevels) {
    tree();
    // Trashing the top one must not make room below it: under2 still sits at depth 3, so a child
    // would be at 4.
    project(s("trashedTop"), std::nullopt, 50);
    project(s("underTrashed"), s("trashedTop"));
    project(s("under2"), s("underTrashed"));
    project(s("x"), s("y"));
    project(s("y"), s("x"));
    // A missing parent is accepted and counts as depth 1, which puts the new project at 2. Length
    // is counted in UTF-16 units: 99 letters and one emoji look like 100 characters but make 101
    // units, because the emoji takes a surrogate pair.
    struct Row {
        const char* name;
        QString title;
        std::optional<QString> parent;
        std::optional<QString> message;
    } rows[] = {
        {"top level", s("Work"), std::nullopt, std::nullopt},
        {"under depth 1", s("Work"), s("a"), std::nullopt},
        {"under depth 2", s("Work"), s("b"), std::nullopt},
        {"under depth 3", s("Work"), s("c"), msg("Projects nest at most 3 levels")},
        {"trashed ancestors count", s("Work"), s("under2"), msg("Projects nest at most 3 levels")},
        {"parent without a row has depth 1", s("Work"), s("ghost"), std::nullopt},
        {"blank name comes first", s("  "), s("c"), msg("A project needs a name")},
        {"100 units", QString(100, QLatin1Char('n')), std::nullopt, std::nullopt},
        {"101 units", QString(101, QLatin1Char('n')), std::nullopt,
         msg("A project name holds at most 100 characters")},
        {"99 units and an emoji", QString(99, QLatin1Char('n')) + s("\U0001F600"), std::nullopt,
         msg("A project name holds at most 100 characters")},
        {"loop", s("Work"), s("x"), msg("Projects form a loop")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qint64 before = count(s("SELECT COUNT(*) FROM projects"));
        EXPECT_EQ(failure(m_repo->createProject(r.title, Repo::kDefaultProjectColor, r.parent)), r.message);
        EXPECT_EQ(count(s("SELECT COUNT(*) FROM projects")), before + (r.message ? 0 : 1));
    }
}

// A typed name over the limit is refused; a name the system makes from a file or a copy is
// cut to it, never inside a surrogate pair; a longer stored name may be sent back unchanged.
TEST_F(Projects, TheNameLimitHoldsWhereverAProjectIsNamed) {
    const QString emoji = s("\U0001F600");
    const QString tooLong = QString(101, QLatin1Char('q'));
    const QString message = s("A project name holds at most 100 characters");
    const qint64 before = count(s("SELECT COUNT(*) FROM projects"));
    // Planning keeps the quoted name at its full 101 units; the limit applies when the plan is
    // carried out.
    const QuickAddPlan plan = await(m_repo->planQuickAdd(s("Pay #\"") + tooLong + s("\""), 1));
    ASSERT_EQ(plan.newProjectName, tooLong);
    // The refusal has to cover the task as well as the project: nothing of the plan may be stored.
    EXPECT_EQ(failure(m_repo->addFromPlan(plan, true)), message);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM projects")), before);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE title = 'Pay'")), 0);

    // Cutting 99 letters and two emoji at 100 would leave half a pair, so the cut moves back to
    // 99. With " tail" the 100th unit is a blank, which is trimmed off and also leaves 99.
    struct Made {
        const char* name;
        QString given;
        QString stored;
    } made[] = {
        {"a long file name", QString(150, QLatin1Char('f')), QString(100, QLatin1Char('f'))},
        {"a cut inside a pair", QString(99, QLatin1Char('g')) + emoji.repeated(2),
         QString(99, QLatin1Char('g'))},
        {"a cut before a blank", QString(99, QLatin1Char('h')) + s(" tail"), QString(99, QLatin1Char('h'))},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        const QString id = await(m_repo->importAsNewProject(m.given, ImportReport{})).first;
        EXPECT_EQ(text(s("SELECT name FROM projects WHERE id = ?"), {id}), m.stored);
        const QString copy = await(m_repo->duplicateProject(id));
        // The suffix takes 7 units, so 93 of the stored name fit: 93 + 7 = 100.
        EXPECT_EQ(text(s("SELECT name FROM projects WHERE id = ?"), {copy}),
                  leftWhole(m.stored, 93) + s(" (copy)"));
    }

    project(s("long"));
    const QString stored = QString(110, QLatin1Char('l'));
    exec(s("UPDATE projects SET name = ? WHERE id = 'long'"), {sqlValue(stored)});
    ProjectEdit colour;
    // The unchanged name goes along with the new colour. It must be exempt from the limit, or a
    // caller that sends the whole row back could not edit this project.
    colour.name = stored;
    colour.color = 9;
    await(m_repo->updateProject(s("long"), colour));
    EXPECT_EQ(text(s("SELECT name FROM projects WHERE id = 'long'")), stored);
    ProjectEdit renamed;
    // At 109 units this is shorter than before but still over 100, and a changed name has to fit.
    renamed.name = stored.chopped(1);
    EXPECT_EQ(failure(m_repo->updateProject(s("long"), renamed)), message);
    renamed.name = stored.left(100);
    await(m_repo->updateProject(s("long"), renamed));
    EXPECT_EQ(text(s("SELECT name FROM projects WHERE id = 'long'")), stored.left(100));
}

TEST_F(Projects, NewProjectsAndSectionsGoLast) {
    // Empties the table, the Inbox included, so that numbering starts from nothing: the first
    // project gets 1, whereas the first section of a project gets 0.
    exec(s("DELETE FROM projects"));
    const QString first = await(m_repo->createProject(s("  Home  ")));
    const auto row = *await(m_repo->getProject(first));
    EXPECT_EQ(row.name, s("Home"));
    EXPECT_EQ(row.sortOrder, 1);
    EXPECT_EQ(row.color, 0xff57927c);
    EXPECT_EQ(row.createdAt, Clock::now());
    EXPECT_FALSE(row.isFavorite || row.isArchived || row.viewOptions || row.deletedAt || row.parentId);
    exec(s("UPDATE projects SET deleted_at = 5, sort_order = 9 WHERE id = ?"), {first});
    // The trashed project holds the highest order, 9, so the new one gets 10. Being trashed does
    // not stop it from serving as parent.
    const QString second = await(m_repo->createProject(s("Work"), 0xff000001, first));
    EXPECT_EQ(await(m_repo->getProject(second))->sortOrder, 10); // trashed rows count
    EXPECT_EQ(await(m_repo->getProject(second))->parentId, first);

    const QString s1 = await(m_repo->createSection(second, s(" Doing ")));
    section(s("old"), second, 5);
    exec(s("UPDATE sections SET sort_order = 4 WHERE id = 'old'"));
    const QString s2 = await(m_repo->createSection(second, s("Done")));
    EXPECT_EQ(count(s("SELECT sort_order FROM sections WHERE id = ?"), {s1}), 0);
    EXPECT_EQ(text(s("SELECT name FROM sections WHERE id = ?"), {s1}), s("Doing"));
    EXPECT_EQ(count(s("SELECT sort_order FROM sections WHERE id = ?"), {s2}), 5);
    EXPECT_EQ(failure(m_repo->createSection(second, s(" "))), msg("A section needs a name"));
}

TEST_F(Projects, MoveKeepsTheTreeSound) {
    tree();
    // With deep added, e has one level below it and d has two. A move fits when the new parent's
    // depth, plus 1, plus those levels is at most 3: e under b gives 2 + 1 + 1 = 4, e under a
    // gives 3.
    project(s("deep"), s("e"));
    struct Row {
        const char* name;
        QString id;
        std::optional<QString> parent;
        std::optional<QString> message;
    } rows[] = {
        {"inbox", s("inbox"), std::nullopt, msg("The Inbox cannot be moved")},
        {"under itself", s("a"), s("a"), msg("A project cannot go inside itself")},
        {"under its grandchild", s("a"), s("c"), msg("A project cannot go inside itself")},
        {"height 1 under depth 2", s("e"), s("b"), msg("Projects nest at most 3 levels")},
        {"height 2 under top level", s("d"), s("a"), msg("Projects nest at most 3 levels")},
        {"height 1 under top level", s("e"), s("a"), std::nullopt},
        {"to the top level", s("c"), std::nullopt, std::nullopt},
        {"under a missing project", s("c"), s("ghost"), std::nullopt},
    };
    // Accepted moves stay in force for later rows, so the order of the table matters: by the end,
    // e is under a and c names a missing parent.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto before = parentOf(r.id);
        EXPECT_EQ(failure(m_repo->moveProject(r.id, r.parent)), r.message);
        EXPECT_EQ(parentOf(r.id), r.message ? before : r.parent);
    }
    // Trashed descendants do not count towards the height.
    exec(s("UPDATE projects SET deleted_at = 5 WHERE id = 'deep'"));
    EXPECT_EQ(failure(m_repo->moveProject(s("e"), s("b"))), std::nullopt);
}

TEST_F(Projects, MoveEndsOnLoopsFromSync) {
    project(s("z"));
    project(s("q"), s("r"));
    project(s("r"), s("q"));
    // Below the moved project: the height walk ends.
    EXPECT_EQ(failure(m_repo->moveProject(s("r"), s("z"))), std::nullopt);
    exec(s("UPDATE projects SET parent_id = 'q' WHERE id = 'r'"));
    // Above the new parent: the depth count reports it.
    EXPECT_EQ(failure(m_repo->moveProject(s("z"), s("q"))), msg("Projects form a loop"));
}

TEST_F(Projects, OnlyAnAdminMovesASharedProject) {
    project(s("team"));
    project(s("home"));
    // Permission depends on the role being admin, so an unexpected value such as "someone" is
    // refused just like member and viewer.
    for (const char* role : {"member", "viewer", "someone"}) {
        SCOPED_TRACE(role);
        exec(s("DELETE FROM shared_projects"));
        share(s("team"), s(role));
        EXPECT_EQ(failure(m_repo->moveProject(s("team"), s("home"))), adminOnly);
        EXPECT_EQ(parentOf(s("team")), std::nullopt);
    }
    exec(s("UPDATE shared_projects SET my_role = 'admin'"));
    EXPECT_EQ(failure(m_repo->moveProject(s("team"), s("home"))), std::nullopt);
    EXPECT_EQ(parentOf(s("team")), s("home"));
}

TEST_F(Projects, DeleteWithTasksAndRestore) {
    project(s("top"));
    project(s("w"), s("top"));
    project(s("k1"), s("w"));
    project(s("k2"), s("w"), 40);
    section(s("sa"), s("w"));
    section(s("sb"), s("w"), 40);
    insert({.id = s("open"), .projectId = s("w"), .sectionId = s("sa")});
    insert({.id = s("done"), .projectId = s("w"), .completedAt = 100});
    insert({.id = s("gone"), .projectId = s("w"), .deletedAt = 40});

    // Returns the tasks this call trashed, completed ones included; gone was in the trash already
    // and is not listed.
    EXPECT_EQ(await(m_repo->deleteProject(s("w"), true)), (QList<QString>{s("open"), s("done")}));
    const qint64 now = toEpochSeconds(Clock::now());
    EXPECT_EQ(parentOf(s("k1")), s("top"));
    EXPECT_EQ(parentOf(s("k2")), s("top"));
    // sb gets the new stamp over its old 40, while the trashed task keeps 40. Restoring the
    // project later brings back both sections, even the one trashed before it.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM sections WHERE deleted_at = ?"), {now}), 2);
    EXPECT_EQ(count(s("SELECT deleted_at FROM projects WHERE id = 'w'")), now);
    EXPECT_EQ(count(s("SELECT deleted_at FROM tasks WHERE id = 'gone'")), 40);

    await(m_repo->restoreProject(s("w")));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM projects WHERE id = 'w' AND deleted_at IS NULL")), 1);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM sections WHERE deleted_at IS NULL AND project_id = 'w'")), 2);
    EXPECT_EQ(parentOf(s("k1")), s("top")); // children stay where they went
    // Restoring the project leaves its tasks in the trash; they need restoring on their own.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL")), 0);
}

TEST_F(Projects, DeleteKeepingTasksMovesThemToTheInbox) {
    project(s("w"));
    section(s("sa"), s("w"));
    insert({.id = s("t1"), .projectId = s("w"), .sectionId = s("sa")});
    insert({.id = s("t2"), .projectId = s("w"), .parentId = s("t1"), .sectionId = s("sa"), .completedAt = 9});
    insert({.id = s("t3"), .projectId = s("w"), .deletedAt = 40});
    // Keeping the tasks trashes none, so the list is empty. Live, completed and trashed tasks
    // alike go to the Inbox, and their section is cleared because it belonged to the deleted
    // project. Links between parent and child stay, as both have moved.
    EXPECT_TRUE(await(m_repo->deleteProject(s("w"), false)).isEmpty());
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE project_id = 'inbox' AND section_id IS NULL")), 3);
    EXPECT_EQ(text(s("SELECT parent_id FROM tasks WHERE id = 't2'")), s("t1"));
    EXPECT_EQ(count(s("SELECT deleted_at FROM tasks WHERE id = 't3'")), 40);
}

TEST_F(Projects, DeleteRefusalsWriteNothing) {
    project(s("team"));
    share(s("team"), s("member"));
    // Sharing the Inbox too makes both refusals possible, which shows which one wins; the share is
    // removed below to reach the Inbox rule.
    share(s("inbox"), s("member"));
    insert({.id = s("t"), .projectId = s("team")});
    EXPECT_EQ(failure(m_repo->deleteProject(s("team"), true)), adminOnly);
    EXPECT_EQ(failure(m_repo->deleteProject(s("inbox"), true)), adminOnly); // the admin check comes first
    exec(s("DELETE FROM shared_projects WHERE project_id = 'inbox'"));
    EXPECT_EQ(failure(m_repo->deleteProject(s("inbox"), false)), msg("The Inbox cannot be deleted"));
    // An unknown id is no error: nothing is trashed and the list is empty.
    EXPECT_TRUE(await(m_repo->deleteProject(s("nothing"), false)).isEmpty());
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM projects WHERE deleted_at IS NOT NULL")), 0);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL AND project_id = 'team'")), 1);
}

TEST_F(Projects, UpdateAndSectionEditsFollowRoles) {
    project(s("team"));
    section(s("sec"), s("team"));
    share(s("team"), s("member"));
    EXPECT_EQ(failure(m_repo->updateProject(s("team"), {.name = s("New")})), adminOnly);
    EXPECT_EQ(failure(m_repo->updateProject(s("team"), {.color = 5, .isFavorite = true, .isArchived = true})),
              std::nullopt);
    EXPECT_EQ(failure(m_repo->createSection(s("team"), s("S"))), adminOnly);
    EXPECT_EQ(failure(m_repo->updateSection(s("sec"), {.name = s("New")})), adminOnly);
    EXPECT_EQ(failure(m_repo->updateSection(s("sec"), {.isArchived = true})), adminOnly);
    EXPECT_EQ(failure(m_repo->updateSection(s("sec"), {.isCollapsed = true})), std::nullopt);
    EXPECT_EQ(failure(m_repo->deleteSection(s("sec"))), adminOnly);
    // Packs two flags into one number: 1 is collapsed alone, while 2 or 3 would mean that the
    // refused archive edit was stored.
    EXPECT_EQ(count(s("SELECT is_collapsed + 2 * is_archived FROM sections WHERE id = 'sec'")), 1);
    EXPECT_EQ(count(s("SELECT color + is_favorite + is_archived FROM projects WHERE id = 'team'")), 7);

    exec(s("UPDATE shared_projects SET my_role = 'admin'"));
    EXPECT_EQ(failure(m_repo->updateProject(s("team"), {.name = s(" ")})), msg("A project needs a name"));
    EXPECT_EQ(failure(m_repo->updateSection(s("sec"), {.name = s(" ")})), msg("A section needs a name"));
    await(m_repo->updateProject(s("team"), {.name = s(" Renamed ")}));
    await(m_repo->updateSection(s("sec"), {.name = s(" Later "), .isArchived = true}));
    EXPECT_EQ(text(s("SELECT name FROM projects WHERE id = 'team'")), s("Renamed"));
    EXPECT_EQ(text(s("SELECT name FROM sections WHERE id = 'sec'")), s("Later"));
    EXPECT_EQ(failure(m_repo->updateProject(s("missing"), {.name = s("X")})), std::nullopt);
}

TEST_F(Projects, DeleteSectionKeepsItsTasksInTheProject) {
    project(s("w"));
    section(s("sec"), s("w"));
    insert({.id = s("live"), .projectId = s("w"), .sectionId = s("sec")});
    insert({.id = s("done"), .projectId = s("w"), .sectionId = s("sec"), .completedAt = 9});
    insert({.id = s("trash"), .projectId = s("w"), .sectionId = s("sec"), .deletedAt = 9});
    // The section row stays and is marked as deleted, so its tasks must be detached here, in
    // whatever state they are; a trashed task restored later would otherwise point to a deleted
    // section.
    await(m_repo->deleteSection(s("sec")));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE project_id = 'w' AND section_id IS NULL")), 3);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM sections WHERE deleted_at IS NOT NULL")), 1);
}

TEST_F(Projects, DuplicateCopiesLiveSectionsAndTasks) {
    project(s("top"));
    project(s("src"), s("top"));
    // Values unlike the defaults, to show that favourite and view options are not copied; 30 is
    // the highest order, so the copy gets 31.
    exec(s("UPDATE projects SET is_favorite = 1, view_options = '{}', sort_order = 30 WHERE id = 'src'"));
    section(s("kept"), s("src"));
    section(s("binned"), s("src"), 5);
    exec(s("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'l1', 'home', 1)"));
    insert({.id = s("parent"),
            .projectId = s("src"),
            .sectionId = s("kept"),
            .dueDate = s("2026-12-20"),
            .dueTime = s("10:00"),
            .recurrence = s("every day"),
            .priority = 2,
            .sortOrder = 1});
    // Sorts before its parent, so pointing its copy at the parent's copy must not depend on the
    // parent being copied first. It is completed, but the copy starts open.
    insert({.id = s("child"),
            .projectId = s("src"),
            .parentId = s("parent"),
            .sectionId = s("kept"),
            .sortOrder = 0,
            .completedAt = 50});
    // Both references lead to trashed rows that are not copied, so the copy keeps neither and
    // stands at the top of the project.
    insert({.id = s("orphan"),
            .projectId = s("src"),
            .parentId = s("binnedTask"),
            .sectionId = s("binned"),
            .sortOrder = 2});
    insert({.id = s("binnedTask"), .projectId = s("src"), .sortOrder = 3, .deletedAt = 5});
    link(s("child"), s("l1"));

    const QString copy = await(m_repo->duplicateProject(s("src")));
    const Project p = *await(m_repo->getProject(copy));
    EXPECT_EQ(p.name, s("Project src (copy)"));
    EXPECT_EQ(p.parentId, s("top"));
    EXPECT_EQ(p.color, 7);
    EXPECT_EQ(p.sortOrder, 31);
    EXPECT_FALSE(p.isFavorite || p.viewOptions);

    // Sorting by title makes the positions below fixed: "Task child", "Task orphan", "Task
    // parent".
    const auto tasks = await(m_repo->db.run([copy](Connection& c) {
        return selectRows<Task>(c, s("SELECT * FROM tasks WHERE project_id = ? ORDER BY title"), copy);
    }));
    ASSERT_EQ(tasks.size(), 3);
    const Task& child = tasks[0];
    const Task& orphan = tasks[1];
    const Task& parent = tasks[2];
    EXPECT_EQ(parent.title, s("Task parent"));
    EXPECT_EQ(parent.priority, 2);
    EXPECT_EQ(parent.dueDate, s("2026-12-20"));
    EXPECT_FALSE(parent.dueTime || parent.recurrence);
    // The copied section has a new id, and the tasks must refer to that one instead of the section
    // in the source project.
    const auto newSection = text(s("SELECT id FROM sections WHERE project_id = ?"), {copy});
    EXPECT_EQ(parent.sectionId, newSection);
    EXPECT_EQ(child.parentId, parent.id);
    EXPECT_EQ(child.sectionId, newSection);
    EXPECT_FALSE(child.completedAt);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels WHERE task_id = ? AND label_id = 'l1'"), {child.id}),
              1);
    EXPECT_FALSE(orphan.parentId || orphan.sectionId); // parent and section were trashed
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM sections WHERE project_id = ?"), {copy}), 1);

    EXPECT_EQ(failure(m_repo->duplicateProject(s("nothing"))), msg("Project not found"));
}

TEST_F(Projects, Streams) {
    project(s("b"), std::nullopt, std::nullopt, 2);
    project(s("a"), std::nullopt, std::nullopt, 1);
    project(s("arch"), std::nullopt, std::nullopt, 3);
    exec(s("UPDATE projects SET is_archived = 1 WHERE id = 'arch'"));
    project(s("t1"), std::nullopt, 10);
    // t2 was trashed later than t1, 20 against 10, and the trash lists the latest first.
    project(s("t2"), std::nullopt, 20);
    section(s("s2"), s("a"));
    section(s("s1"), s("b"));
    section(s("sx"), s("b"), 3);
    // Puts s2 behind s1, though it was inserted first; the order applies across both projects.
    exec(s("UPDATE sections SET sort_order = 1 WHERE id = 's2'"));

    Recorder shown(m_repo->watchProjects());
    Recorder all(m_repo->watchProjects(true));
    Recorder trashed(m_repo->watchTrashedProjects());
    Recorder sections(m_repo->watchAllSections());
    const auto projectIds = [](const QList<Project>& ps) {
        QStringList out;
        for (const Project& p : ps)
            out.append(p.id);
        return out;
    };
    EXPECT_EQ(projectIds(shown.next()), (QStringList{s("inbox"), s("a"), s("b")}));
    // With true the archived project is listed as well; trashed ones stay out of both lists.
    EXPECT_EQ(projectIds(all.next()), (QStringList{s("inbox"), s("a"), s("b"), s("arch")}));
    EXPECT_EQ(projectIds(trashed.next()), (QStringList{s("t2"), s("t1")}));
    const auto first = sections.next();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].id, s("s1"));

    await(m_repo->setProjectViewOptions(s("a"), ViewOptions{}.copyWith()));
    EXPECT_EQ(text(s("SELECT view_options FROM projects WHERE id = 'a'")), ViewOptions{}.encode());
    EXPECT_EQ(projectIds(shown.latest()).size(), 3);
    await(m_repo->createSection(s("a"), s("New")));
    EXPECT_EQ(sections.latest().size(), 3);
}
