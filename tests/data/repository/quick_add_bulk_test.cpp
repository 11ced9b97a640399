/*
 * Drives quick add, where one typed line becomes a task, and the operations that work on many
 * tasks at once. A quick-add line goes through planQuickAdd, which resolves its names against live
 * rows and sets aside those it can't find; addFromPlan then skips or creates what was missing. The
 * bulk tests insert rows with plain SQL, call one repository operation and read the tables back.
 * Reading them after a refusal shows which work was kept and which was rolled back.
 */
#include "repo_fixture.h"

#include "data/repository/bulk_refusal.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Takes a run-time const char*, which QStringLiteral can't, so the loops over tables of C strings
// can use it too.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The ids differ from the names, so a test can tell a resolved member from the typed text: +Bo has
// to give u-2.
const QString team =
    QStringLiteral(R"([{"id":"u-1","name":"Ann","role":"member"},{"id":"u-2","name":"Bo","role":"member"}])");

// The refusal of type R that a bulk walk ended with; none (a test failure) otherwise.
template <class R, class T> std::optional<R> refusalOf(QFuture<T> future) {
    // Handlers are tried in order, so the one for R has to stand before std::exception, which
    // would also take an R derived from it.
    try {
        (void)await(std::move(future));
        // ADD_FAILURE rather than FAIL: FAIL returns without a value, which a function returning
        // an optional can't do. Control falls through to nullopt, which the callers check with
        // ASSERT_TRUE.
        ADD_FAILURE() << "the walk succeeded";
    } catch (const R& e) {
        // Returned by copy, since the caught object doesn't outlive its handling.
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
    }
    return std::nullopt;
}

} // namespace

class QuickAdd : public RepoTest {
protected:
    // GoogleTest runs this after the RepoTest constructor, so the database is already open when
    // these rows go in.
    void SetUp() override {
        // The stored name has lower case and runs of three and two spaces, so the typed "My Big
        // Project" matches only if both case and repeated spaces are ignored.
        exec(s("INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'work', "
               "'my   big  project', 1), (1, 1, 'gone', 'Attic', 1), (1, 1, 'team', 'Team', 1)"));
        // Attic exists but is in the trash, so a line naming #Attic has to treat it as a new
        // project.
        exec(s("UPDATE projects SET deleted_at = 5 WHERE id = 'gone'"));
        exec(s("INSERT INTO sections (created_at, updated_at, id, project_id, name) VALUES (1, 1, 'sec', "
               "'work', "
               "'Next Up')"));
        exec(s(
            "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'home', 'Home', 1)"));
        // Of the projects here this is the one with a member list, which the assignee test depends
        // on.
        share(s("team"), s("member"), team);
    }
    QuickAddPlan plan(const char* line) { return await(m_repo->planQuickAdd(s(line), 1)); }
};

TEST_F(QuickAdd, ResolvesNamesAgainstLiveRows) {
    // One typed line and the plan it has to give. In the second row /next-up has to find the
    // section "Next Up", so a hyphen stands for the space and case doesn't count.
    struct Row {
        const char* line;
        QString projectId;
        std::optional<QString> sectionId;
        QList<QString> labelIds;
        // Set when no live project has the name; projectId then falls back to the inbox, as in the
        // #Attic row.
        std::optional<QString> newProject;
        // Stays empty in the #Attic /Shelf row although Shelf doesn't exist either: it is filled
        // when the project was found and the section wasn't. The next test shows that Shelf is
        // still created along with its new project.
        std::optional<QString> newSection;
        QList<QString> unknownLabels;
    } rows[] = {
        {"Pay rent #\"My Big Project\"", s("work"), std::nullopt, {}, std::nullopt, std::nullopt, {}},
        {"Pay rent #WORK /next-up @HOME", s("work"), s("sec"), {s("home")}, std::nullopt, std::nullopt, {}},
        {"Pay rent #work /Later %new", s("work"), std::nullopt, {}, std::nullopt, s("Later"), {s("new")}},
        {"Pay rent #Attic /Shelf", s("inbox"), std::nullopt, {}, s("Attic"), std::nullopt, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        const QuickAddPlan p = plan(r.line);
        EXPECT_EQ(p.result.title, s("Pay rent"));
        EXPECT_EQ(p.projectId, r.projectId);
        EXPECT_EQ(p.sectionId, r.sectionId);
        EXPECT_EQ(p.labelIds, r.labelIds);
        EXPECT_EQ(p.newProjectName, r.newProject);
        EXPECT_EQ(p.newSectionName, r.newSection);
        EXPECT_EQ(p.unknownLabels, r.unknownLabels);
        // For the #WORK row all three are empty and hasUnknown() has to be false; one missing name
        // of any kind makes it true.
        EXPECT_EQ(p.hasUnknown(), r.newProject || r.newSection || !r.unknownLabels.isEmpty());
    }
}

TEST_F(QuickAdd, MissingItemsAreSkippedOrCreated) {
    const QuickAddPlan p = plan("Pay rent #Attic /Shelf @home %fresh p1 tomorrow");
    const qint64 projects = count(s("SELECT COUNT(*) FROM projects"));

    // The label home comes both from @home in the line and from the last argument, and has to end
    // as a single link; %fresh is unknown and gives none.
    const QString skipped = await(m_repo->addFromPlan(p, false, {s("home")}));
    Task t = *await(m_repo->getTask(skipped));
    EXPECT_EQ(t.projectId, s("inbox"));
    EXPECT_FALSE(t.sectionId);
    EXPECT_EQ(t.priority, 1);
    // The test clock stands at 2026-12-15, so "tomorrow" is the 16th.
    EXPECT_EQ(t.dueDate, s("2026-12-16"));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels WHERE task_id = ?"), {skipped}), 1);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM projects")), projects);

    // The same plan is used a second time, now creating what was missing, so a plan isn't used up
    // by adding from it.
    const QString created = await(m_repo->addFromPlan(p, true));
    t = *await(m_repo->getTask(created));
    EXPECT_EQ(text(s("SELECT name FROM projects WHERE id = ?"), {t.projectId}), s("Attic"));
    EXPECT_EQ(text(s("SELECT name FROM sections WHERE id = ?"), {*t.sectionId}), s("Shelf"));
    // Joined by name because the id of the new label "fresh" isn't known here. Two links are
    // expected: the existing Home and the created one.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels tl JOIN labels l ON l.id = tl.label_id WHERE "
                      "tl.task_id = ? AND l.name IN ('Home', 'fresh')"),
                    {created}),
              2);

    // What was made before a refused task stays.
    const QuickAddPlan empty = plan("#Fresh p2");
    // Once #Fresh and p2 are taken out of the line no title is left. The project is committed
    // before the task is refused, so creating names and adding the task aren't one transaction.
    EXPECT_EQ(failure(m_repo->addFromPlan(empty, true)), std::optional<QString>(s("A task needs a title")));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM projects WHERE name = 'Fresh'")), 1);
}

TEST_F(QuickAdd, AssigneesOnlyInASharedProject) {
    QuickAddPlan p = plan("Draft the memo +Bo #team");
    EXPECT_EQ(p.assigneeId, s("u-2"));
    EXPECT_EQ(p.result.title, s("Draft the memo"));
    const QString id = await(m_repo->addFromPlan(p, false));
    EXPECT_EQ(await(m_repo->getTask(id))->assigneeId, s("u-2"));

    // The same +Bo in a project that isn't shared: there are no members to match, so the plan has
    // no assignee.
    p = plan("Draft the memo +Bo #work");
    EXPECT_FALSE(p.assigneeId);
}

// Adds no rows, so a count over the whole tasks table sees just what the test itself put there.
class Bulk : public RepoTest {};

TEST_F(Bulk, DuplicateCopiesTheLiveSubTree) {
    // The root is both completed and in the trash and is copied all the same, as an open, live
    // task. Being trashed leaves out descendants, not the task asked for.
    insert({.id = s("root"),
            .sectionId = s("sec"),
            .dueDate = s("2026-12-20"),
            .recurrence = s("every day"),
            .completedAt = 5,
            .deletedAt = 6});
    // Inserted before kid0 but sorted after it, so a copy that followed insertion order instead of
    // sort_order would be noticed.
    insert({.id = s("kid"), .parentId = s("root"), .sectionId = s("sec"), .sortOrder = 1, .completedAt = 5});
    insert({.id = s("kid0"), .parentId = s("root"), .sectionId = s("sec"), .sortOrder = 0});
    insert({.id = s("binned"), .parentId = s("root"), .deletedAt = 6});
    // A second level, to show that the copying goes deeper than the direct children.
    insert({.id = s("grand"), .parentId = s("kid")});
    exec(s("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'l', 'L', 1)"));
    link(s("kid"), s("l"));
    // Of the three reminders only r1 may be copied: r2 is in the trash and the text of r3 can't be
    // read as a spec.
    exec(s("INSERT INTO reminders (created_at, updated_at, deleted_at, id, task_id, spec) VALUES "
           "(1, 1, NULL, 'r1', 'kid', '30m'), (1, 1, 5, 'r2', 'kid', '09:00'), (1, 1, NULL, 'r3', 'kid', "
           "'junk')"));

    const QString copy = await(m_repo->duplicateTask(s("root")));
    const Task top = *await(m_repo->getTask(copy));
    EXPECT_FALSE(top.completedAt || top.deletedAt || top.parentId);
    EXPECT_EQ(top.recurrence, s("every day"));
    const auto kids = await(m_repo->db.run([copy](Connection& c) {
        return selectRows<Task>(c, s("SELECT * FROM tasks WHERE parent_id = ? ORDER BY sort_order"), copy);
    }));
    // ASSERT, not EXPECT: the lines below index the list and must not run if it is shorter.
    ASSERT_EQ(kids.size(), 2);
    EXPECT_EQ(kids[0].title, s("Task kid0"));
    EXPECT_EQ(kids[1].title, s("Task kid"));
    EXPECT_FALSE(kids[1].completedAt);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels WHERE task_id = ?"), {kids[1].id}), 1);
    // group_concat joins the specs of all the copy's reminders, so a second copied one would show
    // up as extra text after "30m".
    EXPECT_EQ(text(s("SELECT group_concat(spec) FROM reminders WHERE task_id = ?"), {kids[1].id}), s("30m"));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE parent_id = ?"), {kids[1].id}), 1);
    // Five inserted rows plus copies of root, kid, kid0 and grand; binned has no copy.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks")), 5 + 4);
    EXPECT_EQ(failure(m_repo->duplicateTask(s("nothing"))), std::optional<QString>(s("Task not found")));
}

TEST_F(Bulk, RefusalsKeepWhatWasDoneTaskByTaskOrUndoTheWholeCall) {
    share(s("ro"), s("viewer"));
    insert({.id = s("a")});
    insert({.id = s("b"), .parentId = s("a")});
    insert({.id = s("r"), .dueDate = s("2026-12-15"), .recurrence = s("every day")});
    insert({.id = s("ro1"), .projectId = s("ro")});
    const QString readOnly =
        QStringLiteral("You can only look at this shared project: your role is \"Read only\".");
    // The read-only task comes last on purpose: a and r are handled before the refusal, so the
    // checks can tell kept work from undone work.
    const QList<QString> withViewer{s("a"), s("r"), s("ro1")};

    // One transaction per call: the labels, priorities and moves before the refusal go back.
    EXPECT_EQ(failure(m_repo->bulkAddLabel(withViewer, s("l"))), readOnly);
    EXPECT_EQ(failure(m_repo->bulkSetPriority(withViewer, 1)), readOnly);
    EXPECT_EQ(failure(m_repo->bulkMoveToProject(withViewer, s("p"))), readOnly);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE priority = 4 AND project_id <> 'p'")), 4);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels")), 0);

    // One transaction per task: the tasks before the refusal stay completed, then trashed,
    // and the refusal carries what they did, so that it can be undone.
    const auto completing = refusalOf<CompletionRefusal>(m_repo->bulkComplete(withViewer));
    ASSERT_TRUE(completing);
    EXPECT_EQ(completing->message(), readOnly);
    EXPECT_TRUE(await(m_repo->getTask(s("a")))->completedAt);
    // Completing a repeating task moves its due date on, here from the 15th to the 16th, instead
    // of closing it.
    EXPECT_EQ(text(s("SELECT due_date FROM tasks WHERE id = 'r'")), s("2026-12-16"));
    // One row for a and one for r: moving a repeating task on is recorded as a completion too.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM completions")), 2);
    EXPECT_FALSE(await(m_repo->getTask(s("ro1")))->completedAt);
    ASSERT_EQ(completing->done().size(), 2);
    EXPECT_EQ(completing->done()[0].completedIds, QList<QString>{s("a")});
    // A repeating task is reported by advancedTaskId, a plain one by completedIds;
    // bulkUndoComplete takes both kinds from the same list.
    EXPECT_EQ(completing->done()[1].advancedTaskId, s("r"));
    await(m_repo->bulkUndoComplete(completing->done()));
    EXPECT_FALSE(await(m_repo->getTask(s("a")))->completedAt);
    EXPECT_EQ(text(s("SELECT due_date FROM tasks WHERE id = 'r'")), s("2026-12-15"));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM completions")), 0);
    // A refusal of the first task is the refusal alone.
    EXPECT_EQ(failure(m_repo->bulkComplete({s("ro1"), s("a")})), readOnly);
    // Task a stands after ro1 in the call, so the walk ended before reaching it.
    EXPECT_FALSE(await(m_repo->getTask(s("a")))->completedAt);

    const auto deleting = refusalOf<DeletionRefusal>(m_repo->bulkDelete(withViewer));
    ASSERT_TRUE(deleting);
    EXPECT_EQ(deleting->message(), readOnly);
    // Only a and r were named; b is trashed along with its parent a.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL")), 3); // a, b, r
    EXPECT_FALSE(await(m_repo->getTask(s("ro1")))->deletedAt);
    // Sub-tasks are in the list as well, so it can go straight to restoreTasks. The outer
    // parentheses keep the macro from splitting its arguments at the commas in the braces.
    EXPECT_EQ(deleting->done(), (QList<QString>{s("a"), s("b"), s("r")}));
    await(m_repo->restoreTasks(deleting->done()));

    const auto outcomes = await(m_repo->bulkComplete({s("a"), s("b"), s("r")}));
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes[0].completedIds, QList<QString>{s("a")}); // sub-tasks are not asked about
    EXPECT_EQ(outcomes[1].completedIds, QList<QString>{s("b")});
    EXPECT_EQ(outcomes[2].advancedTaskId, s("r"));
    await(m_repo->bulkUndoComplete(outcomes));
    // All four tasks are open again, counting ro1, which was never completed.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE completed_at IS NULL")), 4);
    EXPECT_EQ(text(s("SELECT due_date FROM tasks WHERE id = 'r'")), s("2026-12-15"));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM completions")), 0);

    // Task a already has the label, so adding it to a and b has to give two links, not three.
    link(s("a"), s("l"));
    await(m_repo->bulkAddLabel({s("a"), s("b")}, s("l")));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels WHERE label_id = 'l'")), 2);
    await(m_repo->bulkSetPriority({s("a"), s("r")}, 2));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE priority = 2")), 2);
    // The parent a stays behind, so b loses its parent_id and becomes a top-level task in p.
    await(m_repo->bulkMoveToProject({s("b")}, s("p")));
    EXPECT_EQ(
        count(s("SELECT COUNT(*) FROM tasks WHERE id = 'b' AND project_id = 'p' AND parent_id IS NULL")), 1);
    // Task a is named twice but reported once. b is absent because the move above took it out from
    // under a.
    EXPECT_EQ(await(m_repo->bulkDelete({s("a"), s("r"), s("a")})), (QList<QString>{s("a"), s("r")}));
    EXPECT_TRUE(await(m_repo->bulkComplete({})).isEmpty());
}

TEST_F(QuickAdd, APlanThatNamesANewSectionWithoutOneIsRefused) {
    QuickAddPlan p = plan("Pay rent #work");
    p.newSectionName = s("Later"); // a caller's plan; the line named no section
    const qint64 sections = count(s("SELECT COUNT(*) FROM sections"));
    // Setting newSectionName by hand isn't enough to create a section. The refusal comes before
    // the task is written, so neither table gains a row.
    EXPECT_EQ(failure(m_repo->addFromPlan(p, true)), std::optional<QString>(s("A section needs a name")));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM sections")), sections);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE title = 'Pay rent'")), 0);
    // Without creating, the name is not looked at.
    EXPECT_FALSE(await(m_repo->addFromPlan(p, false)).isEmpty());
}

TEST_F(Bulk, CopiesKeepTheSourcesLabelLinkOrder) {
    exec(s("INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'p', 'P', 1)"));
    // The link order z, a, m is neither ascending nor descending by id, so a copy that sorted its
    // labels would fail.
    exec(s("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'z', 'Z', 1), "
           "(1, 1, 'a', 'A', 1), (1, 1, 'm', 'M', 1)"));
    insert({.id = s("src"), .projectId = s("p")});
    for (const char* label : {"z", "a", "m"})
        link(s("src"), s(label));
    const QStringList order{s("z"), s("a"), s("m")};
    auto linksOf = [&](const QString& task) {
        return await(m_repo->db.run([task](Connection& c) {
            QStringList out;
            // rowid follows the order in which the links were inserted; without this ORDER BY,
            // SQLite may return them in the order of an index.
            auto q = c.select(s("SELECT label_id FROM task_labels WHERE task_id = ? ORDER BY rowid"), task);
            while (q.step())
                out << q.text(0);
            return out;
        }));
    };
    const QString taskCopy = await(m_repo->duplicateTask(s("src")));
    EXPECT_EQ(linksOf(taskCopy), order);
    const QString projectCopy = await(m_repo->duplicateProject(s("p")));
    // duplicateProject returns the id of the project, so the copied task has to be looked up
    // through it.
    const auto copied =
        text(s("SELECT id FROM tasks WHERE project_id = ? ORDER BY sort_order LIMIT 1"), {projectCopy});
    ASSERT_TRUE(copied);
    EXPECT_EQ(linksOf(*copied), order);
}
