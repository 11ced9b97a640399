/*
 * Drives the quick add sheet through a window with typed keys, clicks and scripted prompt answers,
 * then checks the stored rows with SQL. The fixture seeds one project, one section and one label,
 * opens the sheet over a blank page and keeps the future that finishes when the sheet closes. A
 * typical test types a line, submits it, waits for that future and lets pending work settle before
 * it counts tasks, because closing and writing are asynchronous. Two plain tests at the end use
 * the input field without a sheet, for its hint and its height.
 */
#include "ui/editing/quick_add_sheet.h"

#include "data/sql.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/shell/app_destinations.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog_fixture.h"
#include "ui/support/helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <QSemaphore>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class QuickAddSheetTest : public CatalogFixture {
protected:
    void SetUp() override {
        catalog();
        waitForCatalog();
        m_work = await(m_repo->createProject(QStringLiteral("Work")));
        m_planning = await(m_repo->createSection(m_work, QStringLiteral("Planning")));
        m_reading = await(m_repo->createLabel(QStringLiteral("Reading")));
        // The catalog is waited for separately from the writes, so that a test starts with the
        // section and the label already in it.
        ASSERT_TRUE(
            waitUntil([&] { return catalog().labels().size() == 1 && catalog().sections().size() == 1; }));
        m_window = std::make_unique<KitWindow>();
        m_scope = std::make_unique<AppScope>(m_window.get(), catalog(), *m_repo);
        // The page is blank: it is just the widget the sheet is opened from. It also makes the
        // stack one deep, which later tests compare with.
        m_page = m_window->stack().push([](QWidget* parent) { return new QWidget(parent); });
    }
    void TearDown() override {
        // The scope was built on the window's pointer, so it goes before the window does.
        m_scope.reset();
        m_window.reset();
    }

    // Gives null when nothing is on top or the top overlay holds something else, so callers assert
    // the result first. Each call replaces m_closed: a test that opens the sheet in a loop has to
    // wait for one to close before it opens the next.
    QuickAddSheet* open(const QuickAddDefaults& defaults = {}) {
        m_closed = showQuickAdd(m_page, defaults);
        Overlay* top = m_window->host().top();
        return top ? dynamic_cast<QuickAddSheet*>(top->content()) : nullptr;
    }
    void type(QuickAddSheet* sheet, const QString& text) { QTest::keyClicks(sheet->field(), text); }
    void enter(QuickAddSheet* sheet) { QTest::keyClick(sheet->field(), Qt::Key_Return); }
    // Waits for the future instead of reading it once, as the sheet may still be on its way out
    // when a test asks.
    bool sheetClosed() {
        return waitUntil([&] { return m_closed.isFinished(); });
    }

    // Rows of a query, each row's columns joined by "|" (NULL as "-").
    QStringList rows(const QString& sql) {
        // The query runs as a database job while the caller waits. The lambda captures the SQL
        // text by value, so the job has its own string.
        return await(m_db->run([sql](Connection& c) {
            QStringList out;
            auto q = c.prepare(sql);
            while (q.step()) {
                QStringList cols;
                for (int i = 0; i < q.columnCount(); ++i)
                    cols.append(q.isNull(i) ? QStringLiteral("-") : q.text(i));
                out.append(cols.join(QLatin1Char('|')));
            }
            return out;
        }));
    }
    // title|project name|section name|labels
    QStringList tasks() {
        // The inner select sorts the labels by lower-cased name before group_concat joins them,
        // which gives "alpha,beta,Reading" whatever order they were added in. The left joins keep
        // tasks that have no project or section, and a task without labels yields NULL, hence "-".
        // Trashed tasks are left out.
        return rows(QStringLiteral(
            "SELECT t.title, p.name, s.name, (SELECT group_concat(name, ',') FROM (SELECT l.name FROM "
            "task_labels tl JOIN labels l ON l.id = tl.label_id WHERE tl.task_id = t.id ORDER BY "
            "lower(l.name))) "
            "FROM tasks t "
            "LEFT JOIN projects p ON p.id = t.project_id LEFT JOIN sections s ON s.id = t.section_id "
            "WHERE t.deleted_at IS NULL ORDER BY t.created_at"));
    }
    QString barText() const { return m_window->host().barText(); }

    // The ids of the seeded rows, not their names: defaults are given by id, while typed lines and
    // expected rows go by name.
    QString m_work;
    QString m_planning;
    QString m_reading;
    std::unique_ptr<KitWindow> m_window;
    std::unique_ptr<AppScope> m_scope;
    // Comes from the window's stack and must not be used once m_window is reset.
    QWidget* m_page = nullptr;
    // Belongs to the sheet that open() showed last.
    QFuture<void> m_closed;
};

// Looks the chip up by object name, because its text changes with the line and the pickers. The
// callers use the result without a null check, so a renamed chip crashes the test instead of
// failing it.
QAbstractButton* chip(QuickAddSheet* sheet, const char* objectName) {
    return sheet->findChild<QAbstractButton*>(QString::fromUtf8(objectName));
}

} // namespace

// The two lines lack a title for different reasons: the first is empty, and in the second the
// words are read as a date, a priority and a project, which leaves nothing over.
TEST_F(QuickAddSheetTest, ATitleIsNeededAndNothingIsWrittenWithout) {
    for (const char* line : {"", "tomorrow p1 #Work"}) {
        SCOPED_TRACE(line);
        QuickAddSheet* sheet = open();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), sheet->field());
        type(sheet, QString::fromUtf8(line));
        EXPECT_FALSE(findButton(sheet, QStringLiteral("Add task"))->isEnabled());
        // Enter goes to the field and not through the disabled button, so the sheet itself has to
        // refuse. It says why in the bar and does not start submitting.
        enter(sheet);
        EXPECT_EQ(barText(), QStringLiteral("Please include a task title."));
        EXPECT_FALSE(sheet->submitting());
        // A refused sheet stays open, so it is dismissed by hand before the next line is tried.
        m_window->host().dismissTop();
        ASSERT_TRUE(sheetClosed());
    }
    // An unwanted write would arrive late, so it gets time to show up before the table is read.
    settle();
    EXPECT_TRUE(tasks().isEmpty());
}

// One line with three unknown names is answered in four ways. Dismissing the prompt has to count
// as Cancel: no task, nothing created, and the sheet still there.
TEST_F(QuickAddSheetTest, UnknownNamesAreListedAndCancelledSkippedOrCreated) {
    struct Case {
        const char* name;
        std::function<void(FakePrompts&)> answer;
        // Empty means that the sheet is expected to stay open with its text; the loop below
        // branches on this.
        QStringList tasks;
        QStringList sections;
        QStringList labels;
    };
    const Case cases[] = {
        {"Cancel", [](FakePrompts& p) { p.pick(0); }, {}, {"Planning"}, {"Reading"}},
        {"dismissed", [](FakePrompts& p) { p.dismiss(); }, {}, {"Planning"}, {"Reading"}},
        {"Skip them",
         [](FakePrompts& p) { p.pick(1); },
         {"Call Ann|Work|-|Reading"},
         {"Planning"},
         {"Reading"}},
        {"Create",
         [](FakePrompts& p) { p.pick(2); },
         {"Call Ann|Work|Later|alpha,beta,Reading"},
         {"Planning", "Later"},
         {"Reading", "alpha", "beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompts prompts;
        c.answer(prompts);
        QuickAddSheet* sheet = open();
        ASSERT_NE(sheet, nullptr);
        // "%reading" matches the stored label Reading in spite of its case, so the prompt lists
        // just /Later, %alpha and %beta.
        type(sheet, QStringLiteral("Call Ann #Work /Later %alpha %reading %beta"));
        enter(sheet);
        if (c.tasks.isEmpty()) {
            // After a refused prompt the sheet must become usable again: submitting() falls back
            // to false, the closing future stays unfinished and the typed line is untouched.
            ASSERT_TRUE(waitUntil([&] { return !sheet->submitting(); }));
            EXPECT_FALSE(m_closed.isFinished());
            EXPECT_EQ(sheet->field()->toPlainText(),
                      QStringLiteral("Call Ann #Work /Later %alpha %reading %beta"));
            EXPECT_TRUE(findButton(sheet, QStringLiteral("Add task"))->isEnabled());
            m_window->host().dismissTop();
        }
        ASSERT_TRUE(sheetClosed());
        // A single prompt covers all unknown names, whatever their kind.
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("Create new items?"));
        EXPECT_EQ(prompts.asked()[0].message,
                  QStringLiteral("These do not exist yet: /Later, %alpha, %beta"));
        settle();
        EXPECT_EQ(tasks(), c.tasks);
        // Ordering by sort_order shows that the new section was put after Planning. Ordering the
        // labels by rowid shows that they were created in the order of the line, alpha before
        // beta.
        EXPECT_EQ(rows("SELECT name FROM sections ORDER BY sort_order"), c.sections);
        EXPECT_EQ(rows("SELECT name FROM labels ORDER BY rowid"), c.labels);
        // Each case starts from the same rows.
        exec(QStringLiteral("DELETE FROM task_labels"));
        exec(QStringLiteral("DELETE FROM tasks"));
        exec(QStringLiteral("DELETE FROM sections WHERE name <> 'Planning'"));
        // The list of tables goes with the last delete, by when all rows are back to the seed.
        exec(QStringLiteral("DELETE FROM labels WHERE name <> 'Reading'"), {},
             {QStringLiteral("labels"), QStringLiteral("sections"), QStringLiteral("tasks")});
    }
}

// The place comes from the defaults until the line names another one that exists or that the user
// agrees to create.
TEST_F(QuickAddSheetTest, WhereTheTaskGoes) {
    QuickAddDefaults fromSection;
    fromSection.defaultProjectId = m_work;
    fromSection.defaultSectionId = m_planning;
    struct Case {
        const char* name;
        QuickAddDefaults defaults;
        const char* line;
        std::function<void(FakePrompts&)> answers;
        // Left unset, it means that no prompt may appear.
        std::optional<QString> listed; // the unknown names the dialog lists
        const char* task;
    };
    const auto none = [](FakePrompts&) {};
    // "#Inbox" also drops the default section, since Planning belongs to Work. Skipping #Garden
    // takes /Beds with it, and the task falls back to Work and Planning. Creating #Garden creates
    // Beds inside it, although the prompt names the project alone.
    const Case cases[] = {
        {"the default section", fromSection, "Call Ann", none, {}, "Call Ann|Work|Planning|-"},
        {"another project leaves the default section",
         fromSection,
         "Call Ann #Inbox",
         none,
         {},
         "Call Ann|Inbox|-|-"},
        {"a section made in the sheet's own project", fromSection, "Call Ann #Work /Later",
         [](FakePrompts& p) { p.yes(); }, QStringLiteral("/Later"), "Call Ann|Work|Later|-"},
        {"skipping a new project keeps the defaults", fromSection, "Plan #Garden /Beds",
         [](FakePrompts& p) { p.pick(1); }, QStringLiteral("#Garden"), "Plan|Work|Planning|-"},
        {"a new project lists no section and gets it",
         {},
         "Plan #Garden /Beds",
         [](FakePrompts& p) { p.yes(); },
         QStringLiteral("#Garden"),
         "Plan|Garden|Beds|-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompts prompts;
        c.answers(prompts);
        QuickAddSheet* sheet = open(c.defaults);
        ASSERT_NE(sheet, nullptr);
        type(sheet, QString::fromUtf8(c.line));
        enter(sheet);
        ASSERT_TRUE(sheetClosed());
        settle();
        if (c.listed) {
            ASSERT_EQ(prompts.asked().size(), 1);
            EXPECT_EQ(prompts.asked()[0].message, QStringLiteral("These do not exist yet: ") + *c.listed);
        } else {
            EXPECT_TRUE(prompts.asked().isEmpty());
        }
        EXPECT_EQ(tasks(), QStringList{QString::fromUtf8(c.task)});
        // Just the tasks are deleted, so Later and Garden outlive the case that made them. The
        // order of the cases therefore matters: Garden has to be skipped before it is created, or
        // the skipping case would find it known and see no prompt.
        exec(QStringLiteral("DELETE FROM tasks"), {}, {QStringLiteral("tasks")});
    }
}

// A project picked with the chip outranks the line's own place: #Garden and /Beds are then neither
// used nor created.
TEST_F(QuickAddSheetTest, APickedProjectIgnoresTheLinesPlace) {
    FakePrompts prompts;
    QuickAddSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    type(sheet, QStringLiteral("Plan #Garden /Beds"));
    EXPECT_EQ(chip(sheet, "projectChip")->text(), QStringLiteral("#Garden (new)"));
    // The answer is queued ahead of the click, because the click opens the prompt that takes it.
    prompts.pick(1); // ("inbox", "Inbox"), then Work
    chip(sheet, "projectChip")->click();
    ASSERT_TRUE(waitUntil([&] { return chip(sheet, "projectChip")->text() == QStringLiteral("Work"); }));
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("Project"));
    EXPECT_EQ(prompts.asked()[0].options, (QStringList{QStringLiteral("Inbox"), QStringLiteral("Work")}));
    enter(sheet);
    ASSERT_TRUE(sheetClosed());
    settle();
    EXPECT_EQ(prompts.asked().size(), 1); // nothing offered for creation
    EXPECT_EQ(tasks(), QStringList{QStringLiteral("Plan|Work|-|-")});
    EXPECT_TRUE(rows("SELECT name FROM projects WHERE name = 'Garden'").isEmpty());
}

// Undo trashes the new task instead of erasing it: tasks() leaves the row out, while the table
// still holds it with deleted_at set.
TEST_F(QuickAddSheetTest, TaskAddedOffersUndoIntoTheTrash) {
    QuickAddSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    type(sheet, QStringLiteral("Water plants"));
    ASSERT_TRUE(clickButton(sheet, QStringLiteral("Add task")));
    ASSERT_TRUE(sheetClosed());
    ASSERT_TRUE(waitUntil([&] { return barText() == QStringLiteral("Task added"); }));
    // Adding a task opens no page over the one the sheet was opened from.
    EXPECT_EQ(m_window->stack().depth(), 1);
    ASSERT_NE(m_window->host().barAction(), nullptr);
    m_window->host().barAction()->click();
    ASSERT_TRUE(waitUntil([&] { return tasks().isEmpty(); }));
    EXPECT_EQ(rows("SELECT title FROM tasks WHERE deleted_at IS NOT NULL"), QStringList{"Water plants"});
}

// What the user sees and reaches of `w`: the topmost widget at its corners and centre is `w`
// or inside it.
bool uncovered(QWidget* w) {
    QWidget* surface = w->window();
    // The rectangle shrinks so that the probes fall inside the widget. One of 100 by 40 at (10,
    // 20) covers 10 to 109 and 20 to 59, and is probed from (12, 22) to (106, 56).
    const QRect r = QRect(w->mapTo(surface, QPoint()), w->size()).adjusted(2, 2, -3, -3);
    for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()}) {
        // childAt gives the innermost visible child at the point, for a text field perhaps its
        // viewport, so descendants of the widget count as the widget. Null means that no child is
        // there.
        QWidget* at = surface->childAt(p);
        if (!at || (at != w && !w->isAncestorOf(at)))
            return false;
    }
    return true;
}

// A message bar, shown before the sheet opens ("Task added" from the last add) or while it is
// open (a refusal), leaves every control of the sheet in sight, in a wide and a narrow window.
TEST_F(QuickAddSheetTest, AMessageBarNeverCoversTheSheetsControls) {
    struct Case {
        const char* what;
        int width;
        int height;
        bool barFirst;
    } cases[] = {
        {"bar, then the sheet", 1000, 700, true},
        {"bar, then the sheet, narrow", 400, 700, true},
        {"the sheet, then a bar", 1000, 700, false},
        {"bar, then the sheet, short window", 1000, 260, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_window->resize(c.width, c.height);
        settle();
        const auto bar = [&] {
            // The bar's action is not pressed here, so its undo can be a future that is ready at
            // once.
            showUndo(m_page, QStringLiteral("Task added"), [] { return QtFuture::makeReadyFuture(); });
        };
        if (c.barFirst)
            bar();
        QuickAddSheet* sheet = open();
        ASSERT_NE(sheet, nullptr);
        type(sheet, QStringLiteral("Water plants"));
        if (!c.barFirst)
            bar();
        settle();
        ASSERT_FALSE(m_window->host().barText().isEmpty());
        QList<QWidget*> controls{sheet->field()};
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>())
            if (b->isVisible())
                controls.append(b);
        // Makes sure that the main button was there to be checked, not silently missing from the
        // list.
        ASSERT_NE(findButton(sheet, QStringLiteral("Add task")), nullptr);
        for (QWidget* w : controls) {
            // A control the card has scrolled out of view is not the bar's doing.
            if (w->visibleRegion().boundingRect() == w->rect()) {
                EXPECT_TRUE(uncovered(w)) << w->accessibleName().toStdString();
            }
        }
        // The bar goes too, so that a case which opens the sheet first does not start with the
        // last case's bar.
        m_window->host().hideBar();
        m_window->host().dismissTop();
        ASSERT_TRUE(sheetClosed());
    }
}

TEST_F(QuickAddSheetTest, AViewersRefusalKeepsTheSheetAndItsText) {
    const QString shared = await(m_repo->createProject(QStringLiteral("Shared")));
    share(shared, QStringLiteral("viewer"), QStringLiteral("[]"));
    // The sheet opens after the catalog has learned of the sharing, so the outcome does not depend
    // on which comes first.
    ASSERT_TRUE(waitUntil([&] { return catalog().isShared(shared); }));
    QuickAddSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    type(sheet, QStringLiteral("Look around #Shared"));
    enter(sheet);
    ASSERT_TRUE(waitUntil([&] { return !barText().isEmpty(); }));
    EXPECT_TRUE(
        barText().startsWith(QStringLiteral("You can only look at this shared project: your role is ")))
        << barText().toStdString();
    EXPECT_FALSE(m_closed.isFinished());
    EXPECT_FALSE(sheet->submitting());
    EXPECT_EQ(sheet->field()->toPlainText(), QStringLiteral("Look around #Shared"));
    EXPECT_TRUE(findButton(sheet, QStringLiteral("Add task"))->isEnabled());
    EXPECT_TRUE(tasks().isEmpty());
}

// Closing the sheet in the middle of an add abandons the add: no task, no "Task added" bar and no
// change to the page stack.
TEST_F(QuickAddSheetTest, DismissedWhileAddingRunsNoLaterStep) {
    QuickAddSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    type(sheet, QStringLiteral("Call Ann"));
    // The worker is held until the sheet is gone, so that planning cannot finish first.
    auto gate = std::make_shared<QSemaphore>();
    // This job blocks the database worker on the semaphore, so what the sheet asks of the database
    // waits behind it. The shared pointer keeps the semaphore alive for as long as the job needs
    // it.
    QFuture<void> held = m_db->run([gate](Connection&) { gate->acquire(); });
    enter(sheet);
    EXPECT_TRUE(sheet->submitting());
    // The same Enter again does nothing while the first runs.
    enter(sheet);
    m_window->host().dismissTop();
    gate->release();
    ASSERT_TRUE(sheetClosed());
    // With the gate open, a step that still ran would show its effect within this wait.
    settle(200);
    EXPECT_TRUE(tasks().isEmpty());
    EXPECT_TRUE(barText().isEmpty());
    EXPECT_EQ(m_window->stack().depth(), 1);
    EXPECT_EQ(m_window->stack().top(), m_page);
}

TEST_F(QuickAddSheetTest, ChipsReadTheLineAndTheirPickers) {
    FakePrompts prompts;
    QuickAddSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    type(sheet, QStringLiteral("Pay rent !1d %Reading every 45"));
    // "every 45" is not accepted as a repeat rule: the error label shows, and the words stay in
    // the title that is stored at the end.
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("repeatError"))->isHidden());
    EXPECT_EQ(chip(sheet, "reminderChip")->text(), QStringLiteral("1 reminder"));
    EXPECT_TRUE(chip(sheet, "clearChip")->isHidden());

    // A reminder at a time of day, added with the chip, then removed again.
    prompts.pick(5).text(QStringLiteral("09:30"));
    // Two answers are queued in the order they are asked for: the sixth menu item, then the time
    // of day.
    chip(sheet, "reminderChip")->click();
    ASSERT_TRUE(
        waitUntil([&] { return chip(sheet, "reminderChip")->text() == QStringLiteral("2 reminders"); }));
    // Each added reminder gets a button of its own, and clicking that removes the reminder.
    QAbstractButton* added = findButton(sheet, QStringLiteral("At 09:30"));
    ASSERT_NE(added, nullptr);
    added->click();
    EXPECT_EQ(chip(sheet, "reminderChip")->text(), QStringLiteral("1 reminder"));
    settle();
    EXPECT_EQ(findButton(sheet, QStringLiteral("At 09:30")), nullptr);

    // A date from the kit's picker over its range.
    const QDate today = QDate::currentDate();
    prompts.date(today.addDays(1));
    chip(sheet, "dateChip")->click();
    ASSERT_TRUE(waitUntil([&] { return chip(sheet, "dateChip")->text() == QStringLiteral("Tomorrow"); }));
    const PromptRequest& asked = prompts.asked().last();
    // The picker starts at today as no date is set. Its range runs from 1 January of last year to
    // 1 January ten years ahead: in 2026, from 2025-01-01 to 2036-01-01.
    EXPECT_EQ(asked.date, today);
    EXPECT_EQ(asked.first, QDate(today.year() - 1, 1, 1));
    EXPECT_EQ(asked.last, QDate(today.year() + 10, 1, 1));
    EXPECT_FALSE(chip(sheet, "clearChip")->isHidden());

    // The labels dialog: "Reading" typed and ticked counts once.
    chip(sheet, "labelsChip")->click();
    auto* box =
        qobject_cast<QCheckBox*>(findNamed(m_window->host().top()->content(), QStringLiteral("Reading")));
    ASSERT_NE(box, nullptr);
    // The typed %Reading does not tick the box. Ticking it as well must leave one label, not two,
    // in the chip and in the stored task.
    EXPECT_FALSE(box->isChecked());
    box->click();
    ASSERT_TRUE(clickButton(m_window->host().top()->content(), QStringLiteral("Done")));
    EXPECT_EQ(chip(sheet, "labelsChip")->text(), QStringLiteral("%reading"));

    prompts.pick(1); // the menu's second item
    chip(sheet, "priorityChip")->click();
    ASSERT_TRUE(waitUntil([&] { return chip(sheet, "priorityChip")->text() == QStringLiteral("P2"); }));

    enter(sheet);
    ASSERT_TRUE(sheetClosed());
    settle();
    EXPECT_EQ(tasks(), QStringList{QStringLiteral("Pay rent every 45|Inbox|-|Reading")});
    EXPECT_EQ(rows("SELECT priority, due_date FROM tasks"),
              QStringList{QStringLiteral("2|") + today.addDays(1).toString(Qt::ISODate)});
    // "!1d" is stored in minutes, 24 * 60 = 1440. The 09:30 reminder that was removed again leaves
    // no row.
    EXPECT_EQ(rows("SELECT spec FROM reminders"), QStringList{QStringLiteral("1440m")});
}

TEST_F(QuickAddSheetTest, TheFieldIsOneLineOfAtMost500Units) {
    QuickAddSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    // Each line break becomes one space, and "\r\n" counts as a single break.
    QApplication::clipboard()->setText(QStringLiteral("Buy\nmilk\r\nand eggs"));
    sheet->field()->paste();
    EXPECT_EQ(sheet->field()->toPlainText(), QStringLiteral("Buy milk and eggs"));
    // The emoji takes two UTF-16 units, so 499 + 2 = 501 passes the limit. The text is cut before
    // the pair, and the "b" after it is dropped too, though one unit would still fit.
    sheet->field()->setLine(QString(499, QLatin1Char('a')) + QStringLiteral("🎂b"));
    EXPECT_EQ(sheet->field()->toPlainText().size(), 499); // the pair would not fit whole
    QInputMethodEvent composed;
    // Input method text meets the same limit: of "zz" one unit fits, 499 + 1 = 500, and the keys
    // typed next find no room.
    composed.setCommitString(QStringLiteral("zz"));
    QApplication::sendEvent(sheet->field(), &composed);
    type(sheet, QStringLiteral("xyz"));
    EXPECT_EQ(sheet->field()->toPlainText(), QString(499, QLatin1Char('a')) + QStringLiteral("z"));
    EXPECT_EQ(sheet->field()->document()->blockCount(), 1);
}

TEST_F(QuickAddSheetTest, StartingTextArrivesAfterTheFirstFrame) {
    QuickAddDefaults d;
    d.initialText = QStringLiteral("Call Ann #Work");
    QuickAddSheet* sheet = open(d);
    ASSERT_NE(sheet, nullptr);
    // The sheet is up before its text is, so the text is waited for. The cursor then stands after
    // it, ready for more, and the project chip shows that the line was read.
    ASSERT_TRUE(waitUntil([&] { return sheet->field()->toPlainText() == d.initialText; }));
    EXPECT_EQ(sheet->field()->textCursor().position(), d.initialText.size());
    EXPECT_EQ(chip(sheet, "projectChip")->text(), QStringLiteral("Work"));
}

TEST_F(QuickAddSheetTest, TheAppOpensThisSheetAndLearnsWhenItCloses) {
    QuickAddDefaults d;
    d.defaultProjectId = m_work;
    // Goes through the app's own entry point and not through open(), so the test follows the
    // future returned here and leaves m_closed alone.
    QFuture<void> closed = appDestinations().showQuickAdd(m_page, d);
    ASSERT_NE(m_window->host().top(), nullptr);
    auto* sheet = dynamic_cast<QuickAddSheet*>(m_window->host().top()->content());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QAbstractButton*>(QStringLiteral("projectChip"))->text(),
              QStringLiteral("Work"));
    EXPECT_FALSE(closed.isFinished());
    m_window->host().dismissTop();
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
}

TEST(QuickAddFieldHint, StaysOnTheFieldsOneLine) {
    const QString hint = QStringLiteral("Review paper tomorrow 4pm p1 %reading #work");
    for (int width : {900, 300}) {
        SCOPED_TRACE(width);
        QuickAddField field;
        field.resize(width, 40);
        field.show();
        settle();
        // The width left for text: the viewport less the document margin on both sides.
        const int room = field.viewport()->width() - 2 * int(field.document()->documentMargin());
        EXPECT_LE(field.fontMetrics().horizontalAdvance(field.placeholderText()), room);
        if (width == 900)
            EXPECT_EQ(field.placeholderText(), hint);
        else
            EXPECT_TRUE(field.placeholderText().endsWith(QChar(0x2026)));
        // The accessible name keeps the whole hint even where the visible one is shortened to end
        // in an ellipsis.
        EXPECT_EQ(field.accessibleName(), hint);
    }
}

TEST(QuickAddFieldRows, GrowsRowByRowUpToFiveThenScrolls) {
    // In a layout, as in the sheet: the layout gives the field the height it asks for.
    QWidget box;
    auto* column = new QVBoxLayout(&box);
    auto* fieldInBox = new QuickAddField(&box);
    QuickAddField& field = *fieldInBox;
    column->addWidget(fieldInBox);
    column->addStretch(1);
    box.resize(380, 400);
    box.show();
    settle();
    // Words of about three quarters of the field's width: each takes a row of its own.
    const int room = field.viewport()->width() - 2 * int(field.document()->documentMargin());
    QString word;
    // Stops at the longest run of "m" under three quarters of the room. Two such words would need
    // about one and a half rows, so no row takes two.
    while (field.fontMetrics().horizontalAdvance(word + QLatin1Char('m')) < room * 3 / 4)
        word += QLatin1Char('m');
    const auto rowsOf = [&](int words) {
        QStringList line;
        for (int i = 0; i < words; ++i)
            line << word;
        return line.join(QLatin1Char(' '));
    };
    // Measured while the field is empty, so it holds one text row plus whatever the field adds
    // around it. Further rows add one line spacing each.
    const int oneRow = field.sizeHint().height();
    const int row = field.fontMetrics().lineSpacing();
    struct Case {
        int rows;
        int height;
        bool scrolls;
    };
    // Three rows add two spacings. Seven rows add four, because the field stops growing at five
    // rows, and the rest is reached by scrolling.
    for (const Case& c :
         {Case{1, oneRow, false}, Case{3, oneRow + 2 * row, false}, Case{7, oneRow + 4 * row, true}}) {
        SCOPED_TRACE(c.rows);
        field.setLine(rowsOf(c.rows));
        settle();
        EXPECT_EQ(field.height(), c.height);
        EXPECT_EQ(field.verticalScrollBar()->maximum() > 0, c.scrolls);
        // The rows come from wrapping: the text remains a single block however tall the field
        // gets.
        EXPECT_EQ(field.document()->blockCount(), 1);
    }
    // Enter still adds and never breaks the line.
    int submitted = 0;
    field.setOnSubmit([&] { ++submitted; });
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(field.document()->blockCount(), 1);
}
