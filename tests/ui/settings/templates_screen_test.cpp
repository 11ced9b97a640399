#include "ui/settings/templates_screen.h"

#include "data/repository/settings.h"
#include "ui/kit/nav_stack.h"
#include "ui/settings/settings_rows.h"
#include "ui/state/app_scope.h"

#include "settings_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class TemplatesScreenTest : public SettingsTest {
protected:
    // A project with `tasks` tasks (the first with a sub-task), saved as a template.
    void saveTemplate(const QString& name, int tasks) {
        // The template gets its own name and the source project a longer one, so "Weekly" comes
        // from "Weekly project" and the two cannot be mixed up in the catalog.
        const QString project = await(m_repo->createProject(name + QStringLiteral(" project")));
        QString first;
        for (int i = 0; i < tasks; ++i) {
            const QString id = addTask(QStringLiteral("Task %1").arg(i), NewTask{.projectId = project});
            // Remembers the first task as the parent of the sub-task. With no tasks it stays empty
            // and no sub-task is added, so 2 gives three entries and 0 gives none.
            if (first.isEmpty())
                first = id;
        }
        if (!first.isEmpty())
            addTask(QStringLiteral("Sub-task"), NewTask{.parentId = first});
        await(m_repo->saveTemplate(name, project));
    }
    TemplatesScreen* openTemplates() {
        auto* page = static_cast<TemplatesScreen*>(open([](QWidget* p) { return new TemplatesScreen(p); }));
        // Pushed projects are recorded instead of built.
        Destinations d;
        // Still returns a page, so the navigation stack grows as it would with a real project.
        d.project = [this](QWidget* parent, const QString& id, bool) {
            pushed.append(id);
            return titledPage(parent, QStringLiteral("Project"));
        };
        AppScope::find(m_window.get())->setDestinations(d);
        // The optional stays empty until the first list has been read. Without this wait a page
        // that is still loading would look like one without templates.
        EXPECT_TRUE(waitUntil([&] { return page->shownTemplates().has_value(); }));
        return page;
    }
    // Title and subtitle of the shown rows, top to bottom.
    QStringList rowTitles(TemplatesScreen* page) {
        QList<SettingsRow*> rows;
        // Hidden rows are skipped because they are not part of what the user sees.
        for (auto* row : page->findChildren<SettingsRow*>(QStringLiteral("templateRow")))
            if (!row->isHidden())
                rows.append(row);
        // findChildren follows the object tree, which need not match the order on screen, so the
        // rows are sorted by their place in the layout.
        std::sort(rows.begin(), rows.end(), [](SettingsRow* a, SettingsRow* b) {
            return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
        });
        QStringList titles;
        for (SettingsRow* row : rows)
            titles.append(row->title() + QStringLiteral(" | ") + row->subtitle());
        return titles;
    }
    [[nodiscard]] QString onlyTemplateId() {
        // Gives an empty id unless there is exactly one template, so a test cannot pick the wrong
        // one unnoticed.
        const auto list = await(m_repo->templates());
        return list.size() == 1 ? list.first().id : QString();
    }
    QStringList pushed;
};

} // namespace

TEST_F(TemplatesScreenTest, WithoutReadableTemplatesThePageSaysHowToMakeOne) {
    // Nothing stored, an empty list, text that is not JSON, and an entry whose id is a number and
    // which has no name. All four must end in the same hint and no rows.
    for (const char* stored : {"", "[]", "not json", "[{\"id\": 1}]"}) {
        SCOPED_TRACE(stored);
        setSetting(QStringLiteral("templates"), QString::fromUtf8(stored));
        TemplatesScreen* page = openTemplates();
        auto* empty = page->findChild<QLabel*>(QStringLiteral("templatesEmpty"));
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->text(), QStringLiteral("No templates yet. Open a project, choose the menu, then "
                                                "\"Save as template\"."));
        EXPECT_TRUE(rowTitles(page).isEmpty());
    }
}

TEST_F(TemplatesScreenTest, RowsCountTasksOncePerTextAndFollowSavesMadeElsewhere) {
    saveTemplate(QStringLiteral("Weekly"), 2);
    saveTemplate(QStringLiteral("Trip"), 0);
    TemplatesScreen* page = openTemplates();
    EXPECT_EQ(rowTitles(page), (QStringList{"Trip | 0 tasks", "Weekly | 3 tasks"}))
        << "sub-tasks count, newest first";
    // The list is newest first, so last() is Weekly, which was saved before Trip.
    SettingsRow* weekly = page->rowOf(await(m_repo->templates()).last().id);
    const int reads = page->countReads();
    // One count for each of the two saved templates; the checks below measure against it.
    EXPECT_EQ(reads, 2);

    // A settings write makes the Catalog notify: the list is read again, nothing is recounted.
    setSetting(QString(settings::keys::use24h), QStringLiteral("false"));
    settle(200);
    EXPECT_EQ(page->countReads(), reads);
    // The same pointer means that the row was kept and not rebuilt by the notification.
    EXPECT_EQ(page->rowOf(await(m_repo->templates()).last().id), weekly) << "the row is kept";

    // A template saved from a project menu while the page is open shows up.
    saveTemplate(QStringLiteral("Move"), 1);
    EXPECT_TRUE(waitUntil([&] { return rowTitles(page).size() == 3; }));
    EXPECT_EQ(rowTitles(page).first(), QStringLiteral("Move | 2 tasks"));
    // Only the new template is counted: the texts of the other two have not changed, so their
    // results are reused.
    EXPECT_EQ(page->countReads(), reads + 1);

    // A stored text the reader refuses still gets a row.
    setSetting(QStringLiteral("templates"),
               QStringLiteral("[{\"id\":\"x\",\"name\":\"Odd\",\"csv\":\"no,header\\nhere\"}]"));
    // The list entry itself is sound but its csv text is not, so the name is shown and the count
    // gives way to a message.
    EXPECT_TRUE(waitUntil([&] { return rowTitles(page) == QStringList{"Odd | Its tasks cannot be read"}; }));
}

TEST_F(TemplatesScreenTest, UsingATemplateMakesTheProjectAndOpensIt) {
    saveTemplate(QStringLiteral("Weekly"), 2);
    TemplatesScreen* page = openTemplates();
    m_prompts.dismiss();
    page->rowOf(onlyTemplateId())->tap();
    settle(100);
    ASSERT_EQ(m_prompts.asked().size(), 1);
    const PromptRequest& asked = m_prompts.asked().first();
    EXPECT_EQ(asked.title, QStringLiteral("New project from \"Weekly\""));
    EXPECT_EQ(asked.hint, QStringLiteral("Project name"));
    EXPECT_EQ(asked.initial, QStringLiteral("Weekly"));
    EXPECT_EQ(asked.action, QStringLiteral("Create"));
    // Taken after the dismissed prompt and before the blank names. The later check for exactly one
    // more project therefore also proves that the blanks created nothing.
    const int projects = int(catalog().projects().size());

    for (const char* blank : {"", "   "}) {
        m_prompts.text(QString::fromUtf8(blank));
        page->rowOf(onlyTemplateId())->tap();
        settle(100);
    }
    EXPECT_TRUE(pushed.isEmpty());

    m_prompts.text(QStringLiteral("Weekly"));
    page->rowOf(onlyTemplateId())->tap();
    ASSERT_TRUE(waitUntil([&] { return pushed.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return int(catalog().projects().size()) == projects + 1; }));
    const auto made = catalog().project(pushed.first());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral("Weekly"));
    // The export holds "Task 0" and "Task 1". "Sub-task" does not match, because the search is
    // case-sensitive.
    EXPECT_EQ(await(m_repo->exportProjectCsv(made->id)).count(QStringLiteral("Task ")), 2);
    EXPECT_EQ(m_window->stack().depth(), 2) << "the project sits above the templates page";
}

TEST_F(TemplatesScreenTest, ATemplateGoneBeforeUseFailsAndOpensNothing) {
    saveTemplate(QStringLiteral("Weekly"), 1);
    TemplatesScreen* page = openTemplates();
    const QString id = onlyTemplateId();
    const int projects = int(catalog().projects().size());
    // The template is deleted while the name prompt is open, after the tap has chosen it and
    // before the project is made from it.
    m_prompts.during([&] { await(m_repo->deleteTemplate(id)); }).text(QStringLiteral("From it"));
    page->rowOf(id)->tap();
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("That template no longer exists"); }));
    // Leaves time for a page or project that should not come, so the two checks below do not pass
    // merely by being early.
    settle(100);
    EXPECT_TRUE(pushed.isEmpty());
    EXPECT_EQ(int(catalog().projects().size()), projects);
}

TEST_F(TemplatesScreenTest, DeletingAsksThenRemovesTheRow) {
    saveTemplate(QStringLiteral("Weekly"), 1);
    saveTemplate(QStringLiteral("Trip"), 1);
    TemplatesScreen* page = openTemplates();
    const auto list = await(m_repo->templates());
    // Looks the row up again at each use, so no button pointer is kept across a change of the
    // list.
    const auto bin = [&](const QString& id) { return page->rowOf(id)->findChild<QToolButton*>(); };
    ASSERT_TRUE(bin(list[1].id));
    EXPECT_EQ(bin(list[1].id)->toolTip(), QStringLiteral("Delete template"));

    m_prompts.no();
    // Index 1 is Weekly, the older of the two. Declining must leave both templates stored.
    bin(list[1].id)->click();
    settle(100);
    EXPECT_EQ(await(m_repo->templates()).size(), 2);
    ASSERT_EQ(m_prompts.asked().size(), 1);
    EXPECT_EQ(m_prompts.asked().first().title, QStringLiteral("Delete template \"Weekly\"?"));
    EXPECT_EQ(m_prompts.asked().first().message,
              QStringLiteral("Projects already made from it are not affected."));
    EXPECT_EQ(m_prompts.asked().first().action, QStringLiteral("Delete"));

    m_prompts.yes();
    bin(list[1].id)->click();
    // Trip has one task and one sub-task, hence two.
    EXPECT_TRUE(waitUntil([&] { return rowTitles(page) == QStringList{"Trip | 2 tasks"}; }));
    EXPECT_EQ(await(m_repo->templates()).size(), 1);
}
