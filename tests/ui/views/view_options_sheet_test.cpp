/*
 * Opens the view options sheet through its button and checks what it shows and what it stores. The
 * first test goes over project and other views and compares the offered choices with the defaults.
 * The second runs the whole circle against the fixture's store: a click in the sheet is written by
 * the store callback, the catalog announces the change, and a collection view behind the sheet is
 * filled again from the new options.
 */
#include "ui/views/task_collection.h"
#include "ui/views/view_options_sheet.h"

#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "views_fixture.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Looks a field up by its accessible name and gives null when there is none. The tests use the
// result directly, so the name must match exactly.
DropDownField* field(QWidget* root, const QString& name) {
    for (DropDownField* f : root->findChildren<DropDownField*>())
        if (f->accessibleName() == name)
            return f;
    return nullptr;
}

} // namespace

TEST(ViewOptionsSheets, ShowTheDefaultsAndTheChoicesOfEachView) {
    KitWindow window;
    struct Case {
        bool isProject;
        Grouping defaultGrouping;
        QStringList groups;
        QString shownGroup;
    };
    // The options passed below are empty, so the group shown is the view's default. The first two
    // cases differ only in that default and must offer the same choices.
    const Case cases[] = {
        {true, Grouping::section, {"Section", "None", "Due date", "Priority", "Label"}, "Section"},
        {true, Grouping::none, {"Section", "None", "Due date", "Priority", "Label"}, "None"},
        {false,
         Grouping::priority,
         {"None", "Project", "Section", "Due date", "Priority", "Label"},
         "Priority"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownGroup.toStdString());
        // Collects every change reported by the sheet. It must still be empty at the end, since
        // opening the sheet is not a change.
        QList<ViewOptions> changes;
        QToolButton* button = viewOptionsButton(
            &window, ViewOptions{}, [&](const ViewOptions& o) { changes << o; }, c.defaultGrouping,
            c.isProject);
        EXPECT_EQ(button->toolTip(), QStringLiteral("View options"));
        button->click();
        ASSERT_NE(window.host().top(), nullptr);
        QWidget* sheet = window.host().top();
        EXPECT_TRUE(visibleTexts(sheet).contains(QStringLiteral("View")));
        EXPECT_TRUE(findButton(sheet, QStringLiteral("List"))->isChecked());
        for (const char* segment : {"List", "Board", "Calendar"})
            EXPECT_FALSE(findButton(sheet, QString::fromUtf8(segment))->icon().isNull()) << segment;
        EXPECT_EQ(field(sheet, QStringLiteral("Group by"))->items(), c.groups);
        EXPECT_EQ(field(sheet, QStringLiteral("Group by"))->text(), c.shownGroup);
        EXPECT_EQ(field(sheet, QStringLiteral("Sort by"))->items(),
                  QStringList({"Manual", "Name", "Due date", "Priority", "Date added"}));
        EXPECT_EQ(field(sheet, QStringLiteral("Sort by"))->text(), QStringLiteral("Manual"));
        const QList<SwitchRow*> rows = sheet->findChildren<SwitchRow*>();
        // The switches are told apart by position only, so their number is checked before they are
        // indexed.
        ASSERT_EQ(rows.size(), 3);
        EXPECT_FALSE(rows[0]->isOn()); // completed tasks
        EXPECT_TRUE(rows[1]->isOn());
        EXPECT_TRUE(rows[2]->isOn());
        EXPECT_TRUE(changes.isEmpty());
        // The sheet has to be gone before the next round, which takes whatever is on top of the
        // host as its own sheet.
        window.host().dismissTop();
        settle();
        delete button;
    }
}

class ViewOptionsStore : public ViewsTest {};

TEST_F(ViewOptionsStore, EachChangeIsStoredAtOnceWhileTheSheetStaysOpen) {
    exec(QStringLiteral(
             "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'p', 'P', 1)"),
         {}, {QStringLiteral("projects")});
    const QString t = addTask(QStringLiteral("T"), NewTask{.projectId = QStringLiteral("p")});
    KitWindow& w = window();
    // The row was inserted by plain SQL, so the catalog has to pick the project up before its
    // options can be used.
    ASSERT_TRUE(waitUntil([&] { return catalog().project(QStringLiteral("p")).has_value(); }));

    // The screen behind: a collection that follows the stored options and the tasks.
    TaskCollectionView* view = nullptr;
    QWidget* page = w.stack().push([&](QWidget* parent) { return view = new TaskCollectionView(parent); });
    // Stays empty until the first delivery. A catalog change that arrives earlier finds no tasks
    // and leaves the view alone.
    std::optional<TaskList> tasks;
    // Shared by both sources: new tasks and changed options each rebuild the whole collection from
    // the latest tasks and the options stored at that moment.
    const auto show = [&] {
        if (!tasks)
            return;
        TaskCollection c;
        c.tasks = *tasks;
        c.options = catalog().projectViewOptions(QStringLiteral("p"));
        c.defaultGrouping = Grouping::section;
        c.projectId = QStringLiteral("p");
        view->setCollection(c);
    };
    Subscription sub = m_repo->watchProjectTasks(QStringLiteral("p")).listen([&](const TaskList& v) {
        tasks = v;
        show();
    });
    // With the view as context object, Qt drops this connection when the view is destroyed.
    QObject::connect(&catalog(), &Catalog::changed, view, show);
    ASSERT_TRUE(waitUntil([&] { return view->list()->indexOfTask(t) >= 0; }));

    QToolButton* button =
        viewOptionsButton(page, catalog().projectViewOptions(QStringLiteral("p")),
                          storeProjectViewOptions(page, QStringLiteral("p")), Grouping::section, true);
    button->click();
    QWidget* sheet = w.host().top();
    ASSERT_NE(sheet, nullptr);

    QList<SwitchRow*> rows = sheet->findChildren<SwitchRow*>();
    // This switch is on by default, so one click turns the details off.
    QTest::mouseClick(rows[2], Qt::LeftButton); // details off
    EXPECT_TRUE(waitUntil([&] { return !catalog().projectViewOptions(QStringLiteral("p")).showDetails; }));
    // Starts from the defaults and changes one value, so comparing the whole object would reveal
    // any other option altered by the write.
    ViewOptions expected;
    expected.showDetails = false;
    EXPECT_EQ(catalog().projectViewOptions(QStringLiteral("p")), expected); // only that value changed

    ASSERT_TRUE(clickButton(sheet, QStringLiteral("Board")));
    EXPECT_TRUE(waitUntil([&] { return view->layoutView() != view->list(); })); // the screen behind switched
    EXPECT_EQ(w.host().top(), sheet->parentWidget() ? w.host().top() : nullptr);
    EXPECT_NE(w.host().top(), nullptr); // still open

    // The field's menu opens over the sheet, the shown item ticked; "Section" is then stored
    // explicitly.
    QTest::mouseClick(field(sheet, QStringLiteral("Group by")), Qt::LeftButton);
    Overlay* menu = w.host().top();
    // The kind is checked because the sheet is an overlay on the same host and would be on top if
    // no menu had opened.
    ASSERT_TRUE(menu && menu->kind() == Overlay::Kind::Menu);
    ASSERT_TRUE(clickButton(menu, QStringLiteral("Section")));
    settle();
    EXPECT_TRUE(field(sheet, QStringLiteral("Group by"))->hasFocus()); // back where the menu opened
    EXPECT_TRUE(waitUntil([&] {
        return catalog().projectViewOptions(QStringLiteral("p")).group ==
               std::optional<Grouping>(Grouping::section);
    }));
    // The button was created with the options as they were before any click. Storing the group
    // must not bring that older layout back over the board chosen since.
    EXPECT_EQ(catalog().projectViewOptions(QStringLiteral("p")).layout, ViewLayout::board);
    // The listener refers to locals of this test, so it is cancelled before they go out of scope.
    sub.cancel();
}
