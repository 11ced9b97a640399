/*
 * Calls the project, section, label and filter editing routines from a page in a window and checks
 * what they asked, what they stored and what the message bar says. For menu routines a FakePrompts
 * gets its answer before the call; the editors are real overlays or pages that the tests fill in
 * and save. Routines return futures to await, SQL counts read the database directly, and the
 * catalog is polled because it follows a write with a delay. A base page lies under the calling
 * page, so a routine that closes its screen leaves a stack depth of 1.
 */
#include "ui/editing/project_dialogs.h"

#include "ui/editing/filter_editor.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// A window with the app scope over the fixture's Repo and Catalog, a base page and a
// "screen" page on top: the context the routines are called from.
class DialogsTest : public CatalogFixture {
protected:
    // The catalog is loaded before the scope is built over it. The second page is the one handed
    // to the routines, and the first is there so that popping it leaves something to return to.
    void SetUp() override {
        waitForCatalog();
        m_window = std::make_unique<KitWindow>();
        new AppScope(m_window.get(), catalog(), *m_repo);
        showActive(m_window.get());
        m_window->stack().push([](QWidget* parent) { return new QWidget(parent); });
        m_screen = m_window->stack().push([](QWidget* parent) { return new QWidget(parent); });
    }
    // The window goes while the catalog and repository that its scope refers to are still alive.
    void TearDown() override { m_window.reset(); }

    QString project(const QString& name, const std::optional<QString>& parent = std::nullopt) {
        const QString id = await(m_repo->createProject(name, Repo::kDefaultProjectColor, parent));
        // Dialogs and menus look projects up in the catalog, so the id is returned after waiting
        // for the project to appear there, not right after the write.
        waitUntil([&] { return catalog().project(id).has_value(); });
        return id;
    }
    QString bar() const { return m_window->host().barText(); }
    bool screenPopped() const { return m_window->stack().depth() == 1; }
    void clickUndo() {
        ASSERT_NE(m_window->host().barAction(), nullptr);
        m_window->host().barAction()->click();
    }
    // Gives the first column of the first row, or -1 when there is no row. A query such as SELECT
    // is_archived for an id that does not exist thus yields -1 and cannot pass for 0, "not
    // archived".
    int count(const QString& sql, const QList<SqlValue>& args = {}) {
        return await(m_db->run([sql, args](Connection& c) {
            auto q = c.prepare(sql, Announce::No);
            q.bindList(args);
            return q.step() ? int(q.int64(0)) : -1;
        }));
    }
    // Polls because the overlay may open only after events have run; the result is null when none
    // appears in time, so callers check it.
    Overlay* topDialog() const {
        Overlay* top = nullptr;
        waitUntil([&] { return (top = m_window->host().top()) != nullptr; });
        return top;
    }
    // Without a name the field keeps its text. The name goes into the first line edit found in the
    // dialog.
    void saveEditor(const std::optional<QString>& name = std::nullopt) {
        Overlay* dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        if (name)
            dialog->findChild<QLineEdit*>()->setText(*name);
        ASSERT_TRUE(clickButton(dialog, QStringLiteral("Save")));
    }

    std::unique_ptr<KitWindow> m_window;
    QWidget* m_screen = nullptr;
};

} // namespace

// Zero open tasks gives a plain statement instead of a question. At 1 the noun is singular, and in
// the match count the verb turns with it: "1 open task matches" but "2 open tasks match".
TEST(ProjectDialogTexts, DeleteQuestionAndMatchCountFollowTheNumber) {
    EXPECT_EQ(deleteProjectMessage(0), QStringLiteral("The project goes to the trash for 30 days."));
    EXPECT_EQ(deleteProjectMessage(1), QStringLiteral("What should happen to its 1 open task?"));
    EXPECT_EQ(deleteProjectMessage(3), QStringLiteral("What should happen to its 3 open tasks?"));
    EXPECT_EQ(matchCountText(0), QStringLiteral("0 open tasks match right now."));
    EXPECT_EQ(matchCountText(1), QStringLiteral("1 open task matches right now."));
    EXPECT_EQ(matchCountText(2), QStringLiteral("2 open tasks match right now."));
}

// A span runs from its start up to, but not including, its end. The start is raised to 0, the end
// is kept at least one past the start and at most the text length, and a start at or past the
// length gives no span. With length 10, {4, 1} becomes {4, 5}, {8, 40} becomes {8, 10}, and {10,
// 10} gives nothing, since no character is left to mark.
TEST(QueryErrorSpan, ClampedToTheTextAndNoneAtItsEnd) {
    using E = QueryController::Error;
    using S = QueryController::Span;
    struct Case {
        const char* name;
        int length;
        std::optional<E> error;
        std::optional<S> expected;
    } cases[] = {
        {"no error", 10, std::nullopt, std::nullopt},
        {"inside", 10, E{2, 5}, S{2, 5}},
        {"start equal to end marks one character", 10, E{4, 4}, S{4, 5}},
        {"end before start marks one character", 10, E{4, 1}, S{4, 5}},
        {"past the end is clamped", 10, E{8, 40}, S{8, 10}},
        {"negative start", 10, E{-3, 2}, S{0, 2}},
        {"at the very end", 10, E{10, 10}, std::nullopt},
        {"beyond the end", 10, E{12, 15}, std::nullopt},
        {"empty text", 0, E{0, 1}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueryController::buildTextSpan(c.length, c.error), c.expected) << c.name;
}

TEST_F(DialogsTest, NestChoicesLeaveOutTheInboxArchivedAndTheEditedProject) {
    const QString work = project(QStringLiteral("Work"));
    const QString team = project(QStringLiteral("Team"), work);
    project(QStringLiteral("Old"));
    // "Old" was created last at the top level, so it is taken from the end of the tree, after Work
    // and its child.
    const QString old = catalog().projectTree().last().first.id;
    ProjectEdit archive;
    archive.isArchived = true;
    await(m_repo->updateProject(old, archive));
    // Three projects were made, and the tree falls to two when the archived one leaves it; the
    // Inbox is not among them.
    waitUntil([&] { return catalog().projectTree().size() == 2; });

    // Its own sub-projects stay on offer: the repository refuses them with a message.
    const auto choices = nestChoices(catalog(), work);
    // "Top level" and Team: Work is the edited project and Old is archived.
    ASSERT_EQ(choices.size(), 2);
    // The empty id stands for having no parent.
    EXPECT_EQ(choices[0], (QPair<QString, QString>{QString(), QStringLiteral("Top level")}));
    // Team keeps the four-space indent of a nested project even though its parent is missing from
    // this list.
    EXPECT_EQ(choices[1], (QPair<QString, QString>{team, QStringLiteral("    Team")}));
    // A new project has nothing of its own to leave out, so Work is offered as well: one fixed
    // entry plus two projects.
    const auto all = nestChoices(catalog(), std::nullopt);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1], (QPair<QString, QString>{work, QStringLiteral("Work")}));
    EXPECT_EQ(all[2], (QPair<QString, QString>{team, QStringLiteral("    Team")}));
}

TEST_F(DialogsTest, NewProjectWithABlankNameCreatesNothing) {
    // The count is compared with its own earlier value, so projects that the fixture already
    // stores do not matter.
    const int before = count(QStringLiteral("SELECT COUNT(*) FROM projects"));
    // The future finishes only when the dialog is answered, so the dialog is driven first and the
    // future awaited afterwards; awaiting it here would run into the time limit.
    auto answer = showProjectEditor(m_screen, std::nullopt);
    Overlay* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(visibleTexts(dialog).contains(QStringLiteral("New project")));
    // The default colour is palette entry 7, and only it is ticked.
    int ticked = 0;
    for (ColorSwatch* s : dialog->findChildren<ColorSwatch*>()) {
        EXPECT_EQ(s->accessibleName(), QStringLiteral("Colour"));
        if (s->isChecked()) {
            ++ticked;
            EXPECT_EQ(s->color(), 0xFF369307u);
        }
    }
    EXPECT_EQ(ticked, 1);
    // A name of spaces counts as blank. Save still completes the future, with no id, and the
    // message bar gives the reason.
    saveEditor(QStringLiteral("   "));
    EXPECT_EQ(await(answer), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return bar() == QLatin1String("A project needs a name"); }));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM projects")), before);

    // Dismissed: nothing written either.
    auto dismissed = showProjectEditor(m_screen, std::nullopt);
    ASSERT_NE(topDialog(), nullptr);
    // A usable name is typed, so the dismissal alone accounts for nothing being written.
    topDialog()->findChild<QLineEdit*>()->setText(QStringLiteral("Errands"));
    m_window->host().dismissTop();
    EXPECT_EQ(await(dismissed), std::nullopt);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM projects")), before);
}

TEST_F(DialogsTest, EditingSavesNameAndColourEvenWhenTheMoveIsRefused) {
    const QString work = project(QStringLiteral("Work"));
    const QString team = project(QStringLiteral("Team"), work);
    // 4278255360 is 0xFF00FF00, a colour the palette lacks, so it is stored with SQL. The last
    // argument names the changed table, which lets the catalog pick the new value up.
    exec(QStringLiteral("UPDATE projects SET color = 4278255360 WHERE id = ?"), {work},
         {QStringLiteral("projects")});
    waitUntil([&] { return catalog().project(work)->color == 4278255360; });

    FakePrompts prompts;
    prompts.pick(1); // "Team", the project's own child
    auto answer = showProjectEditor(m_screen, work);
    Overlay* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    for (ColorSwatch* s : dialog->findChildren<ColorSwatch*>())
        EXPECT_FALSE(s->isChecked()) << "an off-palette colour ticks no swatch";
    // The button shows the current parent. Clicking it opens the prompt, whose prepared answer
    // turns the text into "Inside Team"; nothing is stored before Save.
    ASSERT_TRUE(clickButton(dialog, QStringLiteral("Top level")));
    ASSERT_TRUE(waitUntil([&] { return findNamed(dialog, QStringLiteral("Inside Team")) != nullptr; }));
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("Nest inside"));
    EXPECT_EQ(prompts.asked()[0].options,
              (QStringList{QStringLiteral("Top level"), QStringLiteral("    Team")}));
    saveEditor(QStringLiteral("Job"));
    // The id comes back although the move is refused, because name and colour are saved regardless
    // of it. The checks below show the new name with the old parent, and Team still under Work, so
    // the two never contain each other.
    EXPECT_EQ(await(answer), work);
    EXPECT_TRUE(waitUntil([&] { return bar() == QLatin1String("A project cannot go inside itself"); }));
    const auto stored = await(m_repo->getProject(work));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, QStringLiteral("Job"));
    EXPECT_EQ(stored->color, 4278255360); // kept: no swatch was tapped
    EXPECT_EQ(stored->parentId, std::nullopt);
    EXPECT_EQ(await(m_repo->getProject(team))->parentId, work);
}

// Names longer than the fields take come from sync or another device's quick add: an edit
// that leaves the name alone keeps it whole, and typing cannot make it longer.
TEST_F(DialogsTest, ALongStoredNameSurvivesAnEditThatLeavesItAlone) {
    // The emoji is one character but two UTF-16 units, so the string has 110 characters and a
    // QString length of 111. A cut after 110 units would split the pair and damage the name.
    const QString longName = QString(109, QLatin1Char('n')) + QStringLiteral("\U0001F600");
    const QString work = project(QStringLiteral("Work"));
    exec(QStringLiteral("UPDATE projects SET name = ? WHERE id = ?"), {longName, work},
         {QStringLiteral("projects")});
    ASSERT_TRUE(waitUntil([&] { return catalog().project(work)->name == longName; }));

    auto answer = showProjectEditor(m_screen, work);
    Overlay* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    // Each visible label tied to a field is noted as its text, ">" and the field's accessible
    // name, so "Name>Name" means that the caption and what a screen reader announces agree.
    QStringList labelled;
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->buddy() && label->isVisible())
            labelled << label->text() + QLatin1Char('>') + label->buddy()->accessibleName();
    EXPECT_EQ(labelled, QStringList({"Name>Name"}));
    auto* name = dialog->findChild<QLineEdit*>();
    EXPECT_EQ(name->text(), longName);
    name->setFocus();
    // Moves the cursor to the end without selecting. With a selection the typed "z" would replace
    // text and shorten the name instead of trying to lengthen it.
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("z"));
    EXPECT_EQ(name->text(), longName) << "growth past the limit is refused";
    ColorSwatch* swatch = dialog->findChildren<ColorSwatch*>().first();
    // Picking a colour gives Save a change that the catalog can show, while the name stays
    // untouched.
    swatch->click();
    // The swatch goes with the dialog that Save closes.
    const qint64 picked = qint64(swatch->color());
    ASSERT_TRUE(clickButton(dialog, QStringLiteral("Save")));
    EXPECT_EQ(await(answer), work);
    EXPECT_TRUE(waitUntil([&] { return catalog().project(work)->color == picked; }));
    EXPECT_EQ(await(m_repo->getProject(work))->name, longName);
    // An empty bar shows that the long name was accepted without complaint, as it was not edited.
    EXPECT_TRUE(bar().isEmpty()) << bar().toStdString();

    // The filter editor, with only the query changed.
    const QString filterName = QString(130, QLatin1Char('f'));
    const QString filter =
        await(m_repo->createFilter(0xFF4180FF, QStringLiteral("F"), QStringLiteral("today")));
    // The filter is created with a short name and lengthened through SQL, which puts a name longer
    // than the field takes into the table as sync could.
    exec(QStringLiteral("UPDATE filters SET name = ? WHERE id = ?"), {filterName, filter},
         {QStringLiteral("filters")});
    ASSERT_TRUE(
        waitUntil([&] { return catalog().filter(filter) && catalog().filter(filter)->name == filterName; }));
    auto* page = static_cast<FilterEditorPage*>(m_window->stack().push(
        [filter](QWidget* parent) { return new FilterEditorPage(filter, {}, parent); }));
    settle();
    EXPECT_EQ(page->findChild<QLineEdit*>()->text(), filterName);
    // The query is the only edit. Once the catalog shows "overdue", the saved row has arrived, so
    // the name compared below is the one stored after Save.
    page->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("overdue"));
    ASSERT_TRUE(clickButton(page, QStringLiteral("Save")));
    EXPECT_TRUE(waitUntil([&] { return catalog().filter(filter)->query == QStringLiteral("overdue"); }));
    EXPECT_EQ(catalog().filter(filter)->name, filterName);
}

TEST_F(DialogsTest, DeletingAProjectAsksByOpenTaskCountAndUndoBringsItBack) {
    // `pick` is a position in `buttons`, where 0 is Cancel. `tasksTrashed` tells whether the tasks
    // follow the project to the trash and therefore return with Undo; with no open tasks it
    // changes nothing, as both outcomes count 0.
    struct Case {
        const char* name;
        int open;
        int pick;
        QStringList buttons;
        bool tasksTrashed;
    } cases[] = {
        {"no open tasks", 0, 1, {QStringLiteral("Cancel"), QStringLiteral("Delete")}, true},
        {"one, moved to the Inbox",
         1,
         1,
         {QStringLiteral("Cancel"), QStringLiteral("Move to Inbox"), QStringLiteral("Delete tasks too")},
         false},
        {"three, deleted too",
         3,
         2,
         {QStringLiteral("Cancel"), QStringLiteral("Move to Inbox"), QStringLiteral("Delete tasks too")},
         true},
    };
    int inboxBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again in each round, because a task moved to the Inbox stays there after Undo. The
        // second case leaves one behind, so the third must find 0 + 1 tasks in the Inbox at its
        // end, not 0.
        inboxBefore = count(
            QStringLiteral("SELECT COUNT(*) FROM tasks WHERE project_id = 'inbox' AND deleted_at IS NULL"));
        // The previous round's deletion popped the screen and Undo does not push it back, so a new
        // one is needed to call from and to be popped.
        if (m_window->stack().depth() == 1)
            m_screen = m_window->stack().push([](QWidget* parent) { return new QWidget(parent); });
        const QString id = project(QString::fromUtf8(c.name));
        // A section is added so that Undo can be seen to restore the project's contents as well as
        // its row.
        await(m_repo->createSection(id, QStringLiteral("Later")));
        QStringList tasks;
        for (int i = 0; i < c.open; ++i) {
            NewTask args;
            args.projectId = id;
            tasks.append(addTask(QStringLiteral("t%1").arg(i), args));
        }
        FakePrompts prompts;
        prompts.pick(c.pick);
        // The answer is already prepared, so awaiting the menu covers the question, the deletion
        // and the closing of the screen.
        await(projectMenu(m_screen, id, QStringLiteral("delete")));
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("Delete project?"));
        EXPECT_EQ(prompts.asked()[0].message, deleteProjectMessage(c.open));
        EXPECT_EQ(prompts.asked()[0].options, c.buttons);
        EXPECT_TRUE(screenPopped());
        EXPECT_EQ(bar(), QStringLiteral("Project deleted"));
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = ? AND deleted_at IS NULL"), {id}),
            0);

        clickUndo();
        // Undo is a plain button click with no future to await, so the database is polled until
        // the project is live again.
        EXPECT_TRUE(waitUntil([&] {
            return count(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = ? AND deleted_at IS NULL"),
                         {id}) == 1;
        }));
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM sections WHERE project_id = ? AND deleted_at IS NULL"),
                  {id}),
            1);
        // Tasks that went to the trash come back to the project; moved ones stay in the Inbox.
        const auto inProject = [&] {
            return count(
                QStringLiteral("SELECT COUNT(*) FROM tasks WHERE project_id = ? AND deleted_at IS NULL"),
                {id});
        };
        // In the third case all 3 tasks return to the project; in the second the project comes
        // back with 0, as its task was moved, not trashed.
        EXPECT_TRUE(waitUntil([&] { return inProject() == (c.tasksTrashed ? c.open : 0); }));
        EXPECT_EQ(count(QStringLiteral(
                      "SELECT COUNT(*) FROM tasks WHERE project_id = 'inbox' AND deleted_at IS NULL")),
                  (c.tasksTrashed ? 0 : c.open) + inboxBefore);
    }
}

TEST_F(DialogsTest, CancelledDeleteAndArchiveWithUndo) {
    const QString id = project(QStringLiteral("Garden"));
    {
        // The fake prompt lives only in this block, so its answer cannot reach the archive call
        // that follows.
        FakePrompts prompts;
        prompts.pick(0); // "Cancel"
        await(projectMenu(m_screen, id, QStringLiteral("delete")));
        EXPECT_FALSE(screenPopped());
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = ? AND deleted_at IS NULL"), {id}),
            1);
    }
    // Archiving asks no question, so no answer is prepared; Undo in the message bar is the way
    // back.
    await(projectMenu(m_screen, id, QStringLiteral("archive")));
    EXPECT_TRUE(screenPopped());
    EXPECT_EQ(bar(), QStringLiteral("Project archived"));
    EXPECT_EQ(count(QStringLiteral("SELECT is_archived FROM projects WHERE id = ?"), {id}), 1);
    clickUndo();
    EXPECT_TRUE(waitUntil(
        [&] { return count(QStringLiteral("SELECT is_archived FROM projects WHERE id = ?"), {id}) == 0; }));
}

TEST_F(DialogsTest, GuardedProjectActionsShowTheirOutcome) {
    const QString id = project(QStringLiteral("Home"));
    {
        FakePrompts prompts;
        // The surrounding spaces are trimmed before the section is stored: the query below matches
        // the exact name 'Errands'.
        prompts.text(QStringLiteral("  Errands  "));
        await(projectMenu(m_screen, id, QStringLiteral("section")));
        EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("New section"));
        EXPECT_EQ(prompts.asked()[0].hint, QStringLiteral("Section name"));
        EXPECT_EQ(prompts.asked()[0].action, QStringLiteral("Add"));
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM sections WHERE project_id = ? AND name = 'Errands'"),
                  {id}),
            1);
    }
    // Duplicating asks for no name; the copy takes the original's with " (copy)" added.
    await(projectMenu(m_screen, id, QStringLiteral("duplicate")));
    EXPECT_EQ(bar(), QStringLiteral("Project duplicated"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM projects WHERE name = 'Home (copy)'")), 1);
    {
        FakePrompts prompts;
        prompts.text(QStringLiteral("Weekly"));
        await(projectMenu(m_screen, id, QStringLiteral("template")));
        // The template prompt starts out with the project's name, which the answer "Weekly"
        // replaces.
        EXPECT_EQ(prompts.asked()[0].initial, QStringLiteral("Home"));
        EXPECT_EQ(bar(), QStringLiteral("Template saved. Dates were left out."));
    }
    // None of these three actions removes the project, so the screen that shows it stays open.
    EXPECT_FALSE(screenPopped());
}

TEST_F(DialogsTest, AMemberOfASharedProjectMeetsSilentRefusals) {
    const QString id = project(QStringLiteral("Family"));
    const QString section = await(m_repo->createSection(id, QStringLiteral("Chores")));
    // The role "member" is what the refusals depend on; the member list may stay empty.
    share(id, QStringLiteral("member"), QStringLiteral("[]"));
    waitUntil([&] { return catalog().isShared(id); });
    {
        FakePrompts prompts;
        // Position 1 is the confirming button, so if the project survives, it is not because the
        // question was cancelled.
        prompts.pick(1);
        await(projectMenu(m_screen, id, QStringLiteral("delete")));
    }
    // The section menu works from the Section it is given, so one is filled in by hand with the
    // stored id, project and name.
    Section s;
    s.id = section;
    s.projectId = id;
    s.name = QStringLiteral("Chores");
    await(sectionMenu(m_screen, s, QStringLiteral("archive")));
    {
        FakePrompts prompts;
        prompts.text(QStringLiteral("Jobs"));
        await(sectionMenu(m_screen, s, QStringLiteral("rename")));
    }
    EXPECT_FALSE(screenPopped());
    // The empty bar covers all three attempts above: the project's deletion, the section's
    // archiving and its renaming were each refused without a word.
    EXPECT_EQ(bar(), QString());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = ? AND deleted_at IS NULL AND "
                                   "is_archived = 0"),
                    {id}),
              1);
    // The name is part of the condition, so a renamed section would give -1 and an archived one 1;
    // only an untouched section gives 0.
    EXPECT_EQ(
        count(QStringLiteral("SELECT is_archived FROM sections WHERE id = ? AND name = 'Chores'"), {section}),
        0);

    // Guarded ones say why.
    FakePrompts prompts;
    // The same member is refused again, but adding a section goes a way that reports the refusal,
    // unlike the three calls above.
    prompts.text(QStringLiteral("More"));
    await(projectMenu(m_screen, id, QStringLiteral("section")));
    EXPECT_EQ(bar(), QStringLiteral("Only an admin can change the shared project itself or its sections."));
}

TEST_F(DialogsTest, SectionAndLabelRenamesAndMerges) {
    const QString id = project(QStringLiteral("Work"));
    Section s;
    s.id = await(m_repo->createSection(id, QStringLiteral("Doing")));
    s.projectId = id;
    s.name = QStringLiteral("Doing");
    {
        FakePrompts prompts;
        // A blank answer leaves the section's name as it was. The prompt itself opened with the
        // current name, taken from the Section passed in.
        prompts.text(QStringLiteral("   "));
        await(sectionMenu(m_screen, s, QStringLiteral("rename")));
        EXPECT_EQ(prompts.asked()[0].initial, QStringLiteral("Doing"));
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM sections WHERE id = ? AND name = 'Doing'"), {s.id}),
            1);
    }
    const QString label = await(m_repo->createLabel(QStringLiteral("urgent")));
    waitUntil([&] { return catalog().label(label).has_value(); });
    {
        FakePrompts prompts;
        // Labels also refuse a blank name, here with a message, and the label's screen stays open
        // because the label still exists.
        prompts.text(QStringLiteral("  "));
        await(labelMenu(m_screen, label, QStringLiteral("rename")));
        EXPECT_EQ(bar(), QStringLiteral("A label needs a name"));
        EXPECT_FALSE(screenPopped());
    }
    {
        FakePrompts prompts;
        // With only one label there is nothing to choose from, so the menu explains this in the
        // bar and opens no prompt; no answer needs to be prepared.
        await(labelMenu(m_screen, label, QStringLiteral("merge")));
        EXPECT_TRUE(prompts.asked().isEmpty());
        EXPECT_EQ(bar(), QStringLiteral("There is no other label to merge into."));
    }
    const QString other = await(m_repo->createLabel(QStringLiteral("soon")));
    waitUntil([&] { return catalog().label(other).has_value(); });
    {
        FakePrompts prompts;
        // The options leave out the label being merged, so position 0 is "soon".
        prompts.pick(0);
        await(labelMenu(m_screen, label, QStringLiteral("merge")));
        EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("Merge \"urgent\" into"));
        EXPECT_EQ(prompts.asked()[0].options, QStringList{QStringLiteral("soon")});
        // The merged label is gone, so the screen that showed it closes.
        EXPECT_TRUE(screenPopped());
        // The condition does not mention deleted_at, so a count of 0 means that the row itself was
        // removed, not just marked as deleted.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM labels WHERE id = ?"), {label}), 0);
    }
}

TEST_F(DialogsTest, FilterEditorLabelsItsFieldsAndLaysOutExamplesAndSwatchesAtTheirSize) {
    // With no filter id the page edits a new filter.
    auto* page = static_cast<FilterEditorPage*>(m_window->stack().push(
        [](QWidget* parent) { return new FilterEditorPage(std::nullopt, {}, parent); }));
    settle();
    QStringList labelled;
    for (auto* label : page->findChildren<QLabel*>())
        if (label->buddy() && label->isVisible())
            labelled << label->text() + QLatin1Char('>') + label->buddy()->accessibleName();
    EXPECT_EQ(labelled, QStringList({"Name>Name", "Query>Query"}));
    // Each example's query and description show whole, descenders included.
    const QAbstractButton* example = findButton(page, QStringLiteral("(today | overdue) & p1"));
    ASSERT_NE(example, nullptr);
    const QList<QLabel*> lines = example->findChildren<QLabel*>();
    // One label holds the query and the other its description.
    ASSERT_EQ(lines.size(), 2);
    for (const QLabel* line : lines) {
        SCOPED_TRACE(line->text().toStdString());
        // Two ways of being cut off are checked: a label reaching outside its button, and a label
        // lower than its text needs at the width it was given.
        EXPECT_TRUE(example->rect().contains(line->geometry()));
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    }
    // The swatches keep their size, in rows, rather than spreading over the page's width.
    auto* grid = page->findChild<SwatchGrid*>();
    ASSERT_NE(grid, nullptr);
    // At its preferred width the grid has not been stretched by the layout; the next check rules
    // out a preferred width that is itself a single long row across the page.
    EXPECT_EQ(grid->width(), grid->sizeHint().width());
    EXPECT_LT(grid->width(), page->width() / 2);
}

TEST_F(DialogsTest, FilterEditorStartsEmptyCompilesExamplesAndReenablesAFailedSave) {
    auto* page = static_cast<FilterEditorPage*>(m_window->stack().push(
        [](QWidget* parent) { return new FilterEditorPage(std::nullopt, {}, parent); }));
    QAbstractButton* save = findButton(page, QStringLiteral("Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral("New filter")));
    // Save is off while name and query are both blank, and an empty query earns neither an error
    // nor the approving text.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(page->chosenColor(), 0xFF4180FFu);
    EXPECT_FALSE(visibleTexts(page).contains(QStringLiteral("Looks good")));

    auto* name = page->findChild<QLineEdit*>();
    name->setText(QStringLiteral("Due"));
    EXPECT_FALSE(save->isEnabled()) << "a blank query keeps Save off";

    NewTask due;
    // The task is due on the current day of the test clock, in the ISO form that due dates are
    // stored in, so "today | overdue" matches exactly this one.
    due.dueDate = Clock::now().date().toString(Qt::ISODate);
    addTask(QStringLiteral("pay rent"), due);
    // Clicking an example puts its text into the query field, as if typed. The verdict on the
    // syntax is there at once, while the number of matches is waited for.
    ASSERT_TRUE(clickButton(page, QStringLiteral("today | overdue")));
    auto* query = page->findChild<QPlainTextEdit*>();
    EXPECT_EQ(query->toPlainText(), QStringLiteral("today | overdue"));
    EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral("Looks good")));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(waitUntil(
        [&] { return visibleTexts(page).contains(QStringLiteral("1 open task matches right now.")); }));

    // The open parenthesis is never closed, so compiling fails: Save goes off again and the page
    // shows the error's text.
    query->setPlainText(QStringLiteral("today & ("));
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_TRUE(visibleTexts(page).contains(*page->errorText()));

    // A name that another filter has already: the repository refuses, the page stays.
    await(m_repo->createFilter(0xFF4180FF, QStringLiteral("Due"), QStringLiteral("today")));
    query->setPlainText(QStringLiteral("overdue"));
    ASSERT_TRUE(save->isEnabled());
    const int before = count(QStringLiteral("SELECT COUNT(*) FROM filters"));
    // The leading spaces are dropped on saving, which is why the last query looks for the name
    // 'x'.
    name->setText(QStringLiteral("   x"));
    // The trigger makes every insert into the table fail inside the database, so Save meets a real
    // write error although name and query are both valid.
    exec(QStringLiteral(
        "CREATE TRIGGER no_filters BEFORE INSERT ON filters BEGIN SELECT RAISE(ABORT, 'full'); END"));
    save->click();
    // Both conditions are needed: the message shows that the attempt has ended in failure, and the
    // enabled button that the user can try again.
    EXPECT_TRUE(waitUntil([&] { return save->isEnabled() && !bar().isEmpty(); }));
    EXPECT_EQ(m_window->stack().top(), page);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM filters")), before);
    exec(QStringLiteral("DROP TRIGGER no_filters"));
    // Nothing is typed again before this second click: the page kept its name and query through
    // the failure, and with the trigger gone the same input is stored and the page closes.
    save->click();
    EXPECT_TRUE(waitUntil([&] { return m_window->stack().top() != page; }));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM filters WHERE name = 'x' AND query = 'overdue'")),
              1);
}
