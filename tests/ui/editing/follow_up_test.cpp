// Dialogs opened from the detail page's rows are answered after a Catalog notification has
// rebuilt those rows (a settings write and the foreground heartbeat), and their answer is
// still written; when the task went to the trash meanwhile, nothing is written.
#include "detail_fixture.h"

#include "data/repository/settings.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/kit/nav_stack.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Lets one string stand for either an object name such as "dueDateChip" or a label such as
// "Section". A named button that is hidden is passed over, so a row already replaced is not
// returned in place of the live one.
QAbstractButton* buttonOf(const QWidget* page, const QString& name) {
    if (auto* b = page->findChild<QAbstractButton*>(name); b && b->isVisible())
        return b;
    return findButton(page, name);
}

} // namespace

// Adds the step that the tests run while a dialog is still unanswered.
class FollowUpTest : public DetailTest {
protected:
    // Writes two settings (one the rows read, one they do not) and waits until the page's
    // rows were made anew from the notification.
    void notifyWhileOpen(const QPointer<QWidget>& opener) {
        // The setting is flipped rather than set to a fixed value, so that each call is a real
        // change even when a test calls this once per case.
        const bool was24h = m_catalog->use24h();
        await(m_repo->setSetting(settings::keys::use24h,
                                 was24h ? QStringLiteral("false") : QStringLiteral("true")));
        await(m_repo->setSetting(settings::keys::appForegroundAt, QStringLiteral("1")));
        EXPECT_TRUE(waitUntil([&] { return m_catalog->use24h() != was24h; }));
        // The pointer turns null when the row is deleted; a row that is only hidden counts as
        // replaced too, since its deletion may come later.
        EXPECT_TRUE(waitUntil([&] { return !opener || !opener->isVisible(); }))
            << "the row that opened the dialog was replaced";
    }

    // Members rather than locals of the test: the section case captures this and reads `now` only
    // when its check runs.
    QString team;
    QString now;
};

TEST_F(FollowUpTest, EveryPickerOfThePageWritesItsAnswerAcrossARebuild) {
    team = await(m_repo->createProject(QStringLiteral("Team")));
    now = await(m_repo->createSection(team, QStringLiteral("Now")));
    const QString members = QStringLiteral(
        R"([{"id":"ann","name":"Ann","role":"owner"},{"id":"me","name":"Me","role":"member"}])");
    share(team, QStringLiteral("member"), members);
    await(m_repo->setMe(QStringLiteral("me")));
    ASSERT_TRUE(
        waitUntil([&] { return m_catalog->sectionsOf(team).size() == 1 && m_catalog->isShared(team); }));

    // `button` is looked up with buttonOf, `answer` prepares the prompt's reply before the click,
    // and `written` judges the task as stored, not as the page shows it.
    struct Case {
        const char* name;
        const char* button;
        std::function<void(FakePrompts&)> answer;
        std::function<bool(const Task&)> written;
    };
    // Picks are zero-based positions in the dialog's options. The team's only section and the
    // first member, Ann, are both reached with 1, so another entry stands before each of them; the
    // Inbox is project 0.
    const Case cases[] = {
        {"due date", "dueDateChip", [](FakePrompts& p) { p.date(QDate(2026, 12, 20)); },
         [](const Task& t) { return t.dueDate == QStringLiteral("2026-12-20"); }},
        {"due time", "dueTimeChip", [](FakePrompts& p) { p.text(QStringLiteral("08:15")); },
         [](const Task& t) { return t.dueTime == QStringLiteral("08:15"); }},
        {"repeat", "repeatChip", [](FakePrompts& p) { p.text(QStringLiteral("every day")); },
         [](const Task& t) { return t.recurrence == QStringLiteral("every day"); }},
        {"deadline", "deadlineChip", [](FakePrompts& p) { p.date(QDate(2026, 12, 24)); },
         [](const Task& t) { return t.deadline == QStringLiteral("2026-12-24"); }},
        {"duration", "durationChip", [](FakePrompts& p) { p.text(QStringLiteral("45")); },
         [](const Task& t) { return t.durationMinutes == 45; }},
        {"section", "Section", [](FakePrompts& p) { p.pick(1); },
         [this](const Task& t) { return t.sectionId == now; }},
        {"assignee", "Assigned to", [](FakePrompts& p) { p.pick(1); },
         [](const Task& t) { return t.assigneeId == QStringLiteral("ann"); }},
        {"project", "Project", [](FakePrompts& p) { p.pick(0); },
         [](const Task& t) { return t.projectId == QStringLiteral("inbox"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewTask args;
        args.projectId = team;
        // The due date case has to replace the 16th with the 20th, not merely fill an empty field.
        args.dueDate = QStringLiteral("2026-12-16");
        const QString id = addTask(QString::fromLatin1(c.name), args);
        TaskDetailPage* page = open(id);
        QPointer<QWidget> opener;
        ASSERT_TRUE(waitUntil([&] { return (opener = buttonOf(page, QString::fromLatin1(c.button))); }));
        c.answer(m_prompts);
        // The answer and the step to run meanwhile are both set before the click, because the
        // click is what opens the dialog.
        m_prompts.during([&] { notifyWhileOpen(opener); });
        static_cast<QAbstractButton*>(opener.data())->click();
        // The click does not hand back a future, so the stored task is read again until the answer
        // has arrived.
        EXPECT_TRUE(waitUntil([&] { return c.written(task(id)); }));
        // Popping leaves the plain page on top, so the next case's page does not pile up on this
        // one.
        m_window->stack().pop();
        settle();
    }
}

TEST_F(FollowUpTest, TheRemindersAndLabelsDialogsWriteAcrossARebuild) {
    NewTask args;
    args.dueDate = QStringLiteral("2026-12-16");
    args.dueTime = QStringLiteral("10:00");
    const QString id = addTask(QStringLiteral("Timed"), args);
    TaskDetailPage* page = open(id);

    QPointer<QWidget> reminder;
    ASSERT_TRUE(waitUntil([&] { return (reminder = buttonOf(page, QStringLiteral("Reminder"))); }));
    m_prompts.pick(0);
    m_prompts.during([&] { notifyWhileOpen(reminder); });
    static_cast<QAbstractButton*>(reminder.data())->click();
    // Each poll starts a new watch and takes its first list, so the check sees the reminders
    // stored at that moment.
    EXPECT_TRUE(waitUntil([&] { return await(firstOf(m_repo->watchReminders(id))).size() == 1; }));

    // The labels dialog is a real one: tick and press Done after the notification.
    (void)await(m_repo->createLabel(QStringLiteral("home")));
    // The dialog is opened only after the catalog knows the label, so that there is a "home" entry
    // to tick.
    ASSERT_TRUE(waitUntil([&] { return m_catalog->labels().size() == 1; }));
    QPointer<QWidget> label;
    ASSERT_TRUE(waitUntil([&] { return (label = buttonOf(page, QStringLiteral("Label"))); }));
    static_cast<QAbstractButton*>(label.data())->click();
    ASSERT_TRUE(waitUntil([&] { return findButton(m_window.get(), QStringLiteral("home")) != nullptr; }));
    // Called directly, not through during(): the click above returns with this dialog still open,
    // so the test itself can write settings and run events before it answers.
    notifyWhileOpen(label);
    // Looked up in the window rather than the page, since the dialog lies outside the page's rows.
    qobject_cast<QCheckBox*>(findButton(m_window.get(), QStringLiteral("home")))->click();
    ASSERT_TRUE(clickButton(m_window.get(), QStringLiteral("Done")));
    EXPECT_TRUE(waitUntil([&] { return m_catalog->labelsFor(id).size() == 1; }));
}

TEST_F(FollowUpTest, AnAnswerForATaskTrashedMeanwhileWritesNothing) {
    NewTask args;
    args.dueDate = QStringLiteral("2026-12-16");
    const QString id = addTask(QStringLiteral("Going"), args);
    TaskDetailPage* page = open(id);
    QPointer<QWidget> chip;
    ASSERT_TRUE(waitUntil([&] { return (chip = buttonOf(page, QStringLiteral("durationChip"))); }));
    m_prompts.text(QStringLiteral("30"));
    m_prompts.during([&] {
        (void)await(m_repo->deleteTask(id));
        // Waiting for the page's own copy to carry deletedAt makes sure the answer comes after the
        // page has learned of the deletion, not just after the database has.
        EXPECT_TRUE(waitUntil([&] { return page->task() && page->task()->deletedAt; }));
    });
    static_cast<QAbstractButton*>(chip.data())->click();
    // A write that should not happen cannot be waited for, so a fixed pause gives a late one time
    // to land before the checks.
    settle(300);
    EXPECT_FALSE(task(id).durationMinutes.has_value());
    // The dropped answer is silent: the user gets no message either.
    EXPECT_EQ(bar(), QString());
}

TEST_F(FollowUpTest, ANotificationThatChangesNothingKeepsEveryFieldRow) {
    const QString id = addTask(QStringLiteral("Still"));
    TaskDetailPage* page = open(id);
    QPointer<QWidget> fields;
    ASSERT_TRUE(
        waitUntil([&] { return (fields = page->findChild<QWidget*>(QStringLiteral("taskFields"))); }));
    // The counterpart of notifyWhileOpen: the same foreground setting is written without the one
    // the rows read. Two different values make both writes real changes.
    await(m_repo->setSetting(settings::keys::appForegroundAt, QStringLiteral("2")));
    await(m_repo->setSetting(settings::keys::appForegroundAt, QStringLiteral("3")));
    settle(200);
    // A null pointer would mean that the container was deleted and built again; the visibility
    // check below also catches one that was hidden and awaits deletion.
    ASSERT_FALSE(fields.isNull());
    EXPECT_TRUE(fields->isVisible());
}
