/*
 * Checks how reminder and digest toasts are planned, scheduled, withdrawn and answered, from the
 * text of a button press up to closing real notifications over D-Bus. Most tests write tasks
 * through the fixture's repository, run `init` and then `sync` under a clock held at 2026-12-15
 * 09:00, and read the outcome from the fake backend's lists. A full pass shows as one more in
 * `cancels`, while a pass for single tasks shows in `cancelled` alone, so the two counters tell
 * them apart. Tests of following changes wait until a write has restarted the manual timer and
 * then fire it themselves. The last test swaps the fake backend for the D-Bus one, with a clock
 * that runs.
 */
#include "platform/notification_service.h"

#include "core/reminder.h"
#include "data/repository/settings.h"

#include "fake_notification_server.h"
#include "fake_toast_backend.h"
#include "manual_timer.h"
#include "platform_fixture.h"
#include "private_bus.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

namespace kelvarin {
namespace {

using test::await;
using test::local;
using test::spinFor;
using test::spinUntil;

// The split is at the first colon, so later colons belong to the task id: "snooze10:a:b:c" gives
// the action "snooze10" and the id "a:b:c", and "complete::" gives the id ":". Action names match
// by exact case and the id must not be empty. A bare "t1" has to give nothing, because a plain
// task id is the payload of a toast pressed outside its buttons.
TEST(ToastActionParse, ReadsOnlyTheTwoActionsBeforeTheFirstColon) {
    struct Case {
        const char* text;
        std::optional<ToastAction> expected;
    };
    const QList<Case> cases = {
        {"complete:t1", ToastAction{"complete", "t1"}},
        {"snooze10:a:b:c", ToastAction{"snooze10", "a:b:c"}},
        {"complete::", ToastAction{"complete", ":"}},
        {":t1", std::nullopt},
        {"complete:", std::nullopt},
        {"complete", std::nullopt},
        {"t1", std::nullopt},
        {"delete:t1", std::nullopt},
        {"Complete:t1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToastAction::parse(QString::fromLatin1(c.text)), c.expected);
    }
}

TEST(DigestToasts, SevenDaysAtTheWallClockTimeFromTheNextDigestMoment) {
    // The zone is set before the table is built, so that the moments in it and the ones computed
    // below both follow Berlin's change to summer time.
    test::ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        QDateTime now;
        QDate first;
    };
    // The digest time passed below is 8 * 60 = 480 minutes after midnight, which is 08:00. The
    // first digest must lie strictly after `now`: at 07:59 it is still today's, at 08:00 sharp it
    // is already tomorrow's.
    const QList<Case> cases = {
        {"before the time: today", local(2027, 3, 25, 7, 59), QDate(2027, 3, 25)},
        {"at the time: tomorrow", local(2027, 3, 25, 8, 0), QDate(2027, 3, 26)},
        {"after the time: tomorrow", local(2027, 3, 25, 21, 0), QDate(2027, 3, 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto toasts = NotificationService::digestToasts(c.now, 8 * 60, 2);
        ASSERT_EQ(toasts.size(), 7);
        for (int i = 0; i < 7; ++i) {
            const auto& [toast, at] = toasts[i];
            // Digest ids run from -1 down to -7. Staying below zero keeps them apart from reminder
            // toasts, whose ids are positive; the fake backend sorts the two kinds by that sign.
            EXPECT_EQ(toast.id, -1 - i);
            EXPECT_EQ(toast.title, QStringLiteral("Your day in Vemra"));
            // The count passed in describes the list as it stands now, so just the first digest
            // states it. The six after it use a text that holds whatever the list looks like by
            // then.
            EXPECT_EQ(toast.body, i == 0 ? QStringLiteral("2 tasks due today or overdue.")
                                         : QStringLiteral("Open Vemra to see what is due today."));
            // Without a payload a press names no task, so it opens none.
            EXPECT_EQ(toast.payload, std::nullopt);
            EXPECT_TRUE(toast.buttons.isEmpty());
            // Across the change to summer time on 2027-03-28 the hour stays 08:00.
            EXPECT_EQ(at, local(c.first.addDays(i).year(), c.first.addDays(i).month(),
                                c.first.addDays(i).day(), 8, 0));
            EXPECT_EQ(at.time(), QTime(8, 0));
        }
    }
    // One task takes the singular wording and zero has a sentence of its own, so a number is not
    // simply put into the plural text.
    EXPECT_EQ(NotificationService::digestToasts(local(2027, 3, 25, 7, 0), 480, 1)[0].first.body,
              QStringLiteral("1 task due today or overdue."));
    EXPECT_EQ(NotificationService::digestToasts(local(2027, 3, 25, 7, 0), 480, 0)[0].first.body,
              QStringLiteral("Nothing is due today."));
}

// Fixture with a service on the fake backend and a clock the test moves by hand. The service calls
// back into the fixture through lambdas that capture `this`, which makes the order of destruction
// matter.
class NotificationServiceTest : public test::PlatformRepoTest {
protected:
    NotificationServiceTest() {
        m_service = std::make_unique<NotificationService>(*m_repo, m_backend,
                                                          [this](const QString& id) { m_opened.append(id); });
        // A step that finishes at once stands in for the real one, so `init` does not wait on it.
        // Counting its runs shows whether a later `init` starts over or returns early.
        m_service->setShortcutStep([this] {
            ++m_shortcutRuns;
            return QtFuture::makeReadyFuture(true);
        });
    }
    // The service goes first, while everything its callbacks write to is still alive. `m_opened`
    // is declared after `m_service`, so the default order would destroy the list before the
    // service that can append to it.
    ~NotificationServiceTest() override { m_service.reset(); }

    QString addTask(const QString& title, NewTask args = {}) { return await(m_repo->addTask(title, args)); }
    // May be called repeatedly in one test: once `init` has succeeded, further calls do nothing,
    // and each `sync` adds one full pass. Tests that loop over settings rely on this.
    void initAndSync() {
        await(m_service->init());
        await(m_service->sync());
    }
    // The key is the task id, the reminder and its origin, joined by bars: "|30m|a" for the
    // default reminder, "|60m|c" for one set on the task, "|08:00|c" for one at a time of day. The
    // due time is not part of it, so a moved task keeps its toast ids.
    static int idOf(const QString& key) { return detail::stableHash(key) + 2; }
    // The service followed by its NotificationSync after the first pass, which the start's
    // deliveries fold into; `timer` ends each later wait by hand.
    struct Following {
        std::unique_ptr<NotificationSync> sync;
        // Borrowed from `sync`, which owns the timer; it must not be used once `sync` is gone.
        test::ManualTimer* timer = nullptr;
    };
    // `init` comes first because a pass before it does nothing. Four starts are awaited, one for
    // the start-up pass and one for the first delivery of each of the three streams; firing sooner
    // would let a late delivery start another wait and upset the counts. The wait for `cancels ==
    // 1` presumes that no full pass ran before. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    Following followAfterFirstPass() {
        await(m_service->init());
        auto owned = std::make_unique<test::ManualTimer>();
        test::ManualTimer* timer = owned.get();
        auto sync = std::make_unique<NotificationSync>(*m_service, *m_repo, nullptr, std::move(owned));
        EXPECT_TRUE(spinUntil([&] { return timer->starts >= 4; }));
        timer->fire();
        EXPECT_TRUE(spinUntil([&] { return m_backend.cancels == 1; }));
        return {std::move(sync), timer};
    }
    // `n` tasks due on `date` at 10:00 and the minutes after: default toasts from 09:30 on.
    QStringList addMinuteTasks(const QString& date, int n) {
        QStringList ids;
        // The index becomes the minute, padded to two digits, so `n` must not exceed 60. Task 17
        // is due at 10:17 and its default toast comes at 09:47.
        for (int i = 0; i < n; ++i)
            ids << addTask(
                date + QStringLiteral(" #%1").arg(i),
                NewTask{.dueDate = date, .dueTime = QStringLiteral("10:%1").arg(i, 2, 10, QLatin1Char('0'))});
        return ids;
    }
    // The reminder toasts held, and those the data asks for: the earliest fires of every open
    // task, each as toast id and moment, in time order.
    QList<QPair<int, QDateTime>> heldToasts() const {
        QList<QPair<int, QDateTime>> out;
        for (const auto& s : m_backend.reminders())
            out.append({s.toast.id, s.at});
        return sortedByMoment(out);
    }
    // Computes the expected toasts straight from the data, independently of what the service did.
    // The 30 is the default reminder in minutes, so the result fits only while that setting is
    // untouched. `upcomingFires` itself stops at 48, which is why it can be compared with the held
    // toasts directly.
    QList<QPair<int, QDateTime>> earliestToasts() {
        QList<QPair<int, QDateTime>> out;
        for (const Fire& f : upcomingFires(await(m_repo->reminderTasks()), m_now, 30))
            out.append({NotificationService::reminderToast(f).id, f.at});
        return sortedByMoment(out);
    }
    // Toasts of the same moment are ordered by id. Without that second key their order would be
    // left open, and two equal sets could compare as different lists.
    static QList<QPair<int, QDateTime>> sortedByMoment(QList<QPair<int, QDateTime>> toasts) {
        std::sort(toasts.begin(), toasts.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        return toasts;
    }

    // Declared before the clock that reads it. The clock's lambda looks the value up at each call,
    // so a test moves time simply by assigning a new one.
    QDateTime m_now = local(2026, 12, 15, 9, 0);
    ScopedClock m_clock{[this] { return m_now; }};
    test::FakeToastBackend m_backend;
    std::unique_ptr<NotificationService> m_service;
    QStringList m_opened;
    int m_shortcutRuns = 0;
};

TEST_F(NotificationServiceTest, SchedulesEveryUpcomingReminderOfOpenTasks) {
    // No reminder of its own, so the default one applies: 10:00 less 30 minutes gives 09:30.
    const QString timed =
        addTask(QStringLiteral("Call the bank"),
                NewTask{.dueDate = QStringLiteral("2026-12-16"), .dueTime = QStringLiteral("10:00")});
    // There is no due time here, so the reminder 30 minutes before has nothing to count back from
    // and yields no toast. Just the one at 08:00 appears in the expected list.
    const QString allDay =
        addTask(QStringLiteral("Pay rent"),
                NewTask{.dueDate = QStringLiteral("2026-12-16"),
                        .reminders = {ReminderSpec::at(8 * 60), ReminderSpec::before(30)}});
    // A task's own reminder does not replace the default one: 12:00 gives both 11:00 and 11:30.
    const QString hour = addTask(QStringLiteral("Dentist"), NewTask{.dueDate = QStringLiteral("2026-12-16"),
                                                                    .dueTime = QStringLiteral("12:00"),
                                                                    .reminders = {ReminderSpec::before(60)}});
    // This task has no due date at all; the snooze alone gives it a toast.
    const QString snoozed = addTask(QStringLiteral("Water plants"));
    await(m_repo->snoozeTask(snoozed, local(2026, 12, 15, 9, 45)));
    const QString done =
        addTask(QStringLiteral("Done already"),
                NewTask{.dueDate = QStringLiteral("2026-12-16"), .dueTime = QStringLiteral("10:00")});
    // Sets the column directly, so the task counts as completed without going through the
    // repository's own completion.
    exec(QStringLiteral("UPDATE tasks SET completed_at = 1 WHERE id = ?"), {done});
    // The default reminder would have been at 08:40, before the clock's 09:00, so this task adds
    // nothing although it is due later today.
    const QString past = addTask(QStringLiteral("Past"), NewTask{.dueDate = QStringLiteral("2026-12-15"),
                                                                 .dueTime = QStringLiteral("09:10")});

    initAndSync();
    EXPECT_EQ(m_backend.cancels, 1);
    struct Expected {
        QString title;
        QString body;
        QDateTime at;
        int id;
    };
    // Listed in the order of their moments, since the service hands reminders over in that order.
    // An id of -1 means that the exact id is not compared; the snooze's is checked separately
    // below.
    const QList<Expected> expected = {
        {"Water plants", "Snoozed reminder", local(2026, 12, 15, 9, 45), -1},
        {"Pay rent", "At 08:00", local(2026, 12, 16, 8, 0), idOf(allDay + "|08:00|c")},
        {"Call the bank", "30 minutes before", local(2026, 12, 16, 9, 30), idOf(timed + "|30m|a")},
        {"Dentist", "1 hour before", local(2026, 12, 16, 11, 0), idOf(hour + "|60m|c")},
        {"Dentist", "30 minutes before", local(2026, 12, 16, 11, 30), idOf(hour + "|30m|a")},
    };
    const auto got = m_backend.reminders();
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString() + " / " + expected[i].body.toStdString());
        EXPECT_EQ(got[i].toast.title, expected[i].title);
        EXPECT_EQ(got[i].toast.body, expected[i].body);
        EXPECT_EQ(got[i].at, expected[i].at);
        if (expected[i].id != -1) {
            EXPECT_EQ(got[i].toast.id, expected[i].id);
        }
    }
    // The snooze keeps an id of its own, apart from a reminder set at the due time.
    EXPECT_NE(got[0].toast.id, idOf(snoozed + "|0m|c"));
    EXPECT_GE(got[0].toast.id, 2);
    // The toast itself carries the bare task id, which opens the task, while the buttons carry
    // "action:id", which `ToastAction::parse` takes apart again.
    EXPECT_EQ(got[2].toast.payload, timed);
    EXPECT_EQ(got[2].toast.buttons, (QList<ToastButton>{{"Complete", "complete:" + timed},
                                                        {"Snooze 10 min", "snooze10:" + timed}}));
    Q_UNUSED(past);
    EXPECT_TRUE(m_backend.digests().isEmpty());
}

TEST_F(NotificationServiceTest, TheDefaultReminderFollowsItsSetting) {
    addTask(QStringLiteral("Timed"),
            NewTask{.dueDate = QStringLiteral("2026-12-16"), .dueTime = QStringLiteral("10:00")});
    struct Case {
        const char* value;
        std::optional<QString> body;
        QDateTime at;
    };
    // Minutes before the due time of 10:00, with 0 meaning the due time itself. A value that is
    // not understood, such as "soon", falls back to 30 minutes, while "off" removes the default
    // reminder. Every round expects one toast at most, which also shows that a full pass replaces
    // the toasts of the round before.
    for (const Case& c : {Case{"0", QStringLiteral("When due"), local(2026, 12, 16, 10, 0)},
                          Case{"60", QStringLiteral("1 hour before"), local(2026, 12, 16, 9, 0)},
                          Case{"soon", QStringLiteral("30 minutes before"), local(2026, 12, 16, 9, 30)},
                          Case{"off", std::nullopt, {}}}) {
        SCOPED_TRACE(c.value);
        setSetting(settings::keys::autoReminder, QString::fromLatin1(c.value));
        initAndSync();
        const auto got = m_backend.reminders();
        ASSERT_EQ(got.size(), c.body ? 1 : 0);
        if (c.body) {
            EXPECT_EQ(got[0].toast.body, *c.body);
            EXPECT_EQ(got[0].at, c.at);
        }
    }
}

TEST_F(NotificationServiceTest, AtMostTheFortyEightEarliestFires) {
    // Fifty fires from 09:30 to 10:19, one a minute. The first 48 are T0 to T47, so T48 and T49
    // are the ones left out.
    for (int i = 0; i < 50; ++i)
        addTask(QStringLiteral("T%1").arg(i),
                NewTask{.dueDate = QStringLiteral("2026-12-16"),
                        .dueTime = QStringLiteral("10:%1").arg(i, 2, 10, QLatin1Char('0'))});
    initAndSync();
    const auto got = m_backend.reminders();
    ASSERT_EQ(got.size(), 48);
    EXPECT_EQ(got.last().toast.title, QStringLiteral("T47"));
}

TEST_F(NotificationServiceTest, TheDigestCountsTodaysListOnce) {
    addTask(QStringLiteral("Overdue"), NewTask{.dueDate = QStringLiteral("2026-12-10")});
    addTask(QStringLiteral("Today"), NewTask{.dueDate = QStringLiteral("2026-12-15")});
    addTask(QStringLiteral("Tomorrow"), NewTask{.dueDate = QStringLiteral("2026-12-16")});
    // The digest stays off for the word "off", for an hour without its leading zero and for an
    // hour that does not exist. A value that cannot be read as a time turns it off and does not
    // fall back to some default time.
    for (const char* off : {"off", "8:00", "25:00"}) {
        SCOPED_TRACE(off);
        setSetting(settings::keys::digestTime, QString::fromLatin1(off));
        initAndSync();
        EXPECT_TRUE(m_backend.digests().isEmpty());
    }
    setSetting(settings::keys::digestTime, QStringLiteral("18:30"));
    initAndSync();
    const auto digests = m_backend.digests();
    ASSERT_EQ(digests.size(), 7);
    // 18:30 is still ahead of the clock's 09:00, so the seven digests begin today and end on the
    // 21st. The count of two takes in the overdue task and today's but not tomorrow's.
    EXPECT_EQ(digests[0].at, local(2026, 12, 15, 18, 30));
    EXPECT_EQ(digests[0].toast.body, QStringLiteral("2 tasks due today or overdue."));
    EXPECT_EQ(digests[6].at, local(2026, 12, 21, 18, 30));
}

TEST_F(NotificationServiceTest, PressesOpenCompleteOrSnoozeTheTask) {
    const QString id = addTask(QStringLiteral("Call"), NewTask{.dueDate = QStringLiteral("2026-12-16"),
                                                               .dueTime = QStringLiteral("10:00")});
    initAndSync();
    // Baseline for the waits below. A button press writes to the database and then runs a full
    // pass, all after `press` has returned, so one more in `cancels` is the sign that it has been
    // carried out.
    const int passes = m_backend.cancels;

    m_backend.press(id);
    EXPECT_EQ(m_opened, QStringList{id});

    m_backend.press(QString());
    m_backend.press(std::nullopt);
    EXPECT_EQ(m_opened.size(), 1) << "an empty payload opens nothing";

    m_backend.press(QStringLiteral("snooze10:") + id);
    ASSERT_TRUE(spinUntil([&] { return m_backend.cancels == passes + 1; }));
    const auto task = await(m_repo->getTask(id));
    ASSERT_TRUE(task && task->snoozedUntil);
    // Ten minutes counted from the clock's 09:00, not from the due time. The snooze at 09:10 today
    // comes before tomorrow's default toast at 09:30, so it is the first in the list.
    EXPECT_EQ(*task->snoozedUntil, local(2026, 12, 15, 9, 10));
    const auto snoozes = m_backend.reminders();
    ASSERT_FALSE(snoozes.isEmpty());
    EXPECT_EQ(snoozes[0].toast.body, QStringLiteral("Snoozed reminder"));

    m_backend.press(QStringLiteral("complete:") + id);
    ASSERT_TRUE(spinUntil([&] { return m_backend.cancels == passes + 2; }));
    EXPECT_TRUE(await(m_repo->getTask(id))->completedAt.has_value());
    // Completing removes both the snooze and the default reminder. The buttons opened nothing, so
    // `m_opened` still holds just the first press.
    EXPECT_TRUE(m_backend.reminders().isEmpty());
    EXPECT_EQ(m_opened.size(), 1);
}

TEST_F(NotificationServiceTest, ALaunchByAToastAppliesItsActionOrNamesTheTask) {
    const QString id = addTask(QStringLiteral("Call"));
    await(m_service->init());
    // The default launch details name no toast, as after an ordinary start of the app.
    EXPECT_EQ(await(m_service->launchTaskId()), std::nullopt);

    m_backend.launch = ToastLaunch{true, id};
    EXPECT_EQ(await(m_service->launchTaskId()), id);

    // An action is carried out on the spot and leaves no task to open, so the result is empty. In
    // neither case does the service call its open callback: the id of a plain press goes back to
    // the caller.
    m_backend.launch = ToastLaunch{true, QStringLiteral("snooze10:") + id};
    EXPECT_EQ(await(m_service->launchTaskId()), std::nullopt);
    EXPECT_EQ(await(m_repo->getTask(id))->snoozedUntil, local(2026, 12, 15, 9, 10));
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(NotificationServiceTest, APressReachingNoRunningAppActsOnItsOwnConnection) {
    const NewTask due{.dueDate = QStringLiteral("2026-12-16"), .dueTime = QStringLiteral("10:00")};
    const QString done = addTask(QStringLiteral("Done from the toast"), due);
    const QString later = addTask(QStringLiteral("Later"), due);
    const QString kept = addTask(QStringLiteral("Untouched"), due);
    // A backend of its own, so that its counts come from the handler alone and not from the
    // fixture's service.
    test::FakeToastBackend toasts;
    // The environment names the database by its path and does not lend the fixture's connection.
    // In the responses below the action stands in `actionId` and the payload is the bare task id,
    // unlike the joined "complete:id" payloads of the presses above.
    const ToastHandlerEnvironment env{m_db->path(), &toasts, [] { return QtFuture::makeReadyFuture(true); }};

    // Neither a foreign action nor a missing payload touches anything.
    await(notificationBackgroundHandler(ToastResponse{kept, QStringLiteral("open")}, env));
    await(notificationBackgroundHandler(ToastResponse{std::nullopt, QStringLiteral("complete")}, env));
    // Both responses are turned down before the backend is set up, so a press that cannot be used
    // costs no initialization and no pass.
    EXPECT_EQ(toasts.initializations, 0);

    await(notificationBackgroundHandler(ToastResponse{done, QStringLiteral("complete")}, env));
    await(notificationBackgroundHandler(ToastResponse{later, QStringLiteral("snooze10")}, env));
    EXPECT_TRUE(await(m_repo->getTask(done))->completedAt.has_value());
    EXPECT_EQ(await(m_repo->getTask(later))->snoozedUntil, local(2026, 12, 15, 9, 10));
    const auto untouched = await(m_repo->getTask(kept));
    EXPECT_FALSE(untouched->completedAt.has_value());
    EXPECT_FALSE(untouched->snoozedUntil.has_value());
    // One for each press that was carried out: the handler keeps no state between calls and sets
    // the backend up anew.
    EXPECT_EQ(toasts.initializations, 2);
    // Scheduled again from the data: the snoozed task's toast is among them, the done one's is not.
    QStringList bodies;
    for (const auto& s : toasts.reminders())
        bodies << s.toast.title + QStringLiteral(": ") + s.toast.body;
    EXPECT_TRUE(bodies.contains(QStringLiteral("Later: Snoozed reminder")))
        << bodies.join(u',').toStdString();
    EXPECT_FALSE(bodies.join(u',').contains(QStringLiteral("Done from the toast")));
}

TEST_F(NotificationServiceTest, InitRunsOnceAndAFailedServiceStaysNotReady) {
    addTask(QStringLiteral("Timed"),
            NewTask{.dueDate = QStringLiteral("2026-12-16"), .dueTime = QStringLiteral("10:00")});
    await(m_service->sync());
    EXPECT_EQ(m_backend.cancels, 0) << "sync does nothing before init";

    // A failed `init` is not remembered as done. Of the three calls the first throws, the second
    // runs everything again and succeeds, and the third returns early, which leaves two backend
    // initializations and two shortcut runs.
    m_backend.failInit = true;
    EXPECT_THROW(await(m_service->init()), std::exception);
    EXPECT_FALSE(m_service->ready());
    m_backend.failInit = false;
    await(m_service->init());
    await(m_service->init());
    EXPECT_TRUE(m_service->ready());
    EXPECT_EQ(m_backend.initializations, 2);
    EXPECT_EQ(m_shortcutRuns, 2);
    EXPECT_EQ(m_backend.identity.aumid, QStringLiteral("Kelvarin.Barsel.App"));
    EXPECT_EQ(m_backend.identity.displayName, QStringLiteral("Vemra"));

    // A toast shown directly reaches the backend with its text unchanged, markup included, and
    // without buttons.
    m_service->show(7000, QStringLiteral("Ann commented"), QStringLiteral("<b>hi</b>"), QStringLiteral("t1"));
    ASSERT_EQ(m_backend.shown.size(), 1);
    EXPECT_EQ(m_backend.shown[0], (Toast{7000, "Ann commented", "<b>hi</b>", QStringLiteral("t1"), {}}));
}

// The app closes while a re-schedule waits for its first read: what it resumes into is gone.
TEST_F(NotificationServiceTest, AResumedRescheduleAfterTheServiceAndRepositoryWentDoesNothing) {
    await(m_service->init());
    const int cancels = m_backend.cancels;
    // The future is kept and not awaited, so that the pass is still under way when its owners go.
    // The service is reset before the repository it refers to.
    QFuture<void> pending = m_service->sync();
    m_service.reset();
    m_repo.reset();
    // The pass must still finish, or whoever waits for it would hang; it just ends before it
    // reaches the backend.
    ASSERT_TRUE(spinUntil([&] { return pending.isFinished(); }));
    EXPECT_EQ(m_backend.cancels, cancels);
}

TEST_F(NotificationServiceTest, ABurstOfChangesLeadsToOneReschedule) {
    await(m_service->init());
    // The timer is moved into `sync`, so the reference stays good as long as `sync` lives. Being a
    // local, `sync` is destroyed before the fixture takes down the service and repository it
    // follows.
    auto owned = std::make_unique<test::ManualTimer>();
    test::ManualTimer& timer = *owned;
    NotificationSync sync(*m_service, *m_repo, nullptr, std::move(owned));
    // The start-up pass waits too, so that the first deliveries of its three streams fold into it.
    ASSERT_TRUE(spinUntil([&] { return timer.starts >= 4; }));
    EXPECT_EQ(m_backend.cancels, 0);
    timer.fire();
    ASSERT_TRUE(spinUntil([&] { return m_backend.cancels == 1; }));

    // Every change of the burst starts the wait anew; its end brings one re-schedule.
    for (int i = 0; i < 3; ++i) {
        // Read before the write, so that the wait below sees the start this very write causes and
        // not an earlier one.
        const int starts = timer.starts;
        addTask(QStringLiteral("T%1").arg(i));
        ASSERT_TRUE(spinUntil([&] { return timer.starts > starts; })) << i;
    }
    const int starts = timer.starts;
    setSetting(settings::keys::digestTime, QStringLiteral("08:00"));
    ASSERT_TRUE(spinUntil([&] { return timer.starts > starts; }));
    EXPECT_EQ(m_backend.cancels, 1) << "nothing while changes keep coming";
    timer.fire();
    ASSERT_TRUE(spinUntil([&] { return m_backend.cancels == 2; }));
    EXPECT_FALSE(timer.isActive());

    // Shown again: another connection's write becomes visible and the toasts follow it.
    AppDatabase other(m_db->path());
    Repo otherRepo(other);
    (void)await(
        otherRepo.addTask(QStringLiteral("From the tile"), NewTask{.dueDate = QStringLiteral("2026-12-16"),
                                                                   .dueTime = QStringLiteral("10:00")}));
    sync.onLifecycleChange(AppLifecycleState::hidden);
    EXPECT_FALSE(timer.isActive()) << "hiding schedules nothing";
    sync.onLifecycleChange(AppLifecycleState::resumed);
    // Coming back starts the same wait as a change does, and does so within the call, so no
    // spinning is needed here.
    ASSERT_TRUE(timer.isActive());
    timer.fire();
    ASSERT_TRUE(spinUntil([&] { return m_backend.cancels == 3; }));
    // The three tasks of the burst have no due date, so the one written through the other
    // connection is the only source of a reminder.
    EXPECT_EQ(m_backend.reminders().size(), 1);
}

// Every settings write delivers both reminder settings again, the heartbeat's every 45 seconds
// among them: one that leaves them as they were schedules nothing, so the reminders on screen
// stay; a changed value schedules everything again.
TEST_F(NotificationServiceTest, ASettingsWriteThatLeavesTheReminderSettingsSchedulesNothing) {
    const QString call = addTask(QStringLiteral("Call"), NewTask{.dueDate = QStringLiteral("2026-12-15"),
                                                                 .dueTime = QStringLiteral("09:40")});
    const Following following = followAfterFirstPass();
    test::ManualTimer& timer = *following.timer;
    const QList<Fire> fires = upcomingFires(await(m_repo->reminderTasks()), m_now, 30);
    ASSERT_EQ(fires.size(), 1);
    // The fake removes a toast from `shown` when it is cancelled by id, but not when pending ones
    // are withdrawn. This entry therefore disappears if a pass takes back more than what is still
    // to come.
    m_backend.shown.append(NotificationService::reminderToast(fires.first())); // on screen

    struct Write {
        QLatin1StringView key;
        const char* value;
        bool schedules;
    };
    // The writes build on one another. The first "08:00" counts as a change because the digest
    // time was unset until then, and "10" moves the reminder from 09:10 to 09:30.
    const QList<Write> writes{
        {settings::keys::appForegroundAt, "1797480000000", false},
        {settings::keys::appForegroundAt, "1797480045000", false},
        {settings::keys::digestTime, "08:00", true},
        {settings::keys::appForegroundAt, "1797480090000", false},
        {settings::keys::autoReminder, "10", true},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(w.key.data(), size_t(w.key.size())) + "=" + w.value);
        const int cancels = m_backend.cancels;
        setSetting(QString(w.key), QString::fromLatin1(w.value));
        // Both setting streams have heard the write once the settings are read again.
        (void)await(m_repo->getSetting(QString(settings::keys::digestTime)));
        // A start that must not happen cannot be waited for, so the event loop gets a short while
        // in which a wrong one would show.
        spinFor(50);
        EXPECT_EQ(timer.isActive(), w.schedules);
        // Does nothing when the timer is idle, so it can be called in both cases; a wait started
        // by mistake would end in a pass and raise `cancels`.
        timer.fire();
        if (w.schedules)
            ASSERT_TRUE(spinUntil([&] { return m_backend.cancels == cancels + 1; }));
        else
            EXPECT_EQ(m_backend.cancels, cancels);
    }
    EXPECT_EQ(m_backend.shown.size(), 1) << "on screen through the passes of changed settings";
    EXPECT_EQ(m_backend.reminders().size(), 1);
    // The scheduled toast now has the id of the 10 minute reminder, while the one on screen keeps
    // that of the 30 minute one, so the two do not stand in each other's way.
    EXPECT_EQ(m_backend.reminders().first().toast.id, idOf(call + "|10m|a"));
}

// Toast ids and moments of the scheduled reminders, in the order they were handed over.
QList<QPair<int, QDateTime>> idsAndMoments(const QList<test::FakeToastBackend::Scheduled>& scheduled) {
    QList<QPair<int, QDateTime>> out;
    for (const auto& s : scheduled)
        out.append({s.toast.id, s.at});
    return out;
}

TEST_F(NotificationServiceTest, AWriteReschedulesOnlyTheFiresOfTheTasksItTouched) {
    const QString call = addTask(QStringLiteral("Call"), NewTask{.dueDate = QStringLiteral("2026-12-16"),
                                                                 .dueTime = QStringLiteral("10:00")});
    const QString dentist =
        addTask(QStringLiteral("Dentist"), NewTask{.dueDate = QStringLiteral("2026-12-16"),
                                                   .dueTime = QStringLiteral("12:00"),
                                                   .reminders = {ReminderSpec::before(60)}});
    const QString plants = addTask(QStringLiteral("Water plants"));
    await(m_repo->snoozeTask(plants, local(2026, 12, 15, 9, 45)));
    const QString later = addTask(QStringLiteral("Later"), NewTask{.dueDate = QStringLiteral("2026-12-30"),
                                                                   .dueTime = QStringLiteral("10:00")});
    const Following following = followAfterFirstPass();
    ASSERT_EQ(m_backend.cancels, 1);
    test::ManualTimer& timer = *following.timer;
    ASSERT_EQ(m_backend.reminders().size(), 5);

    // These ids hold for the whole test, even after the due time or title changes, because neither
    // is part of the key. That is why a moved toast is expected to be cancelled and scheduled
    // under the same id.
    const int callDefault = idOf(call + "|30m|a");
    const int dentistHour = idOf(dentist + "|60m|c");
    const int dentistDefault = idOf(dentist + "|30m|a");
    const int laterDefault = idOf(later + "|30m|a");
    struct Step {
        const char* what;
        std::function<void()> write;
        QList<int> cancelled;
        QList<QPair<int, QDateTime>> scheduled; // handed over anew, in order
    };
    // The steps run in order on the same data, each starting from the toasts the one before left
    // behind.
    const QList<Step> steps = {
        {"a task's time moves its fire alone",
         [&] { await(m_repo->updateTask(call, TaskEdit{.dueTime = QStringLiteral("11:00")})); },
         {callDefault},
         {{callDefault, local(2026, 12, 16, 10, 30)}}},
        {"a deleted reminder takes back its own toast, and its task's are scheduled again",
         [&] {
             // The default reminder is not stored as a row, so the 60 minute one is the single row
             // found for this task. The read runs on the database worker, which hands just the id
             // back.
             const auto rows = await(m_db->run([dentist](Connection& c) {
                 auto q = c.select(QStringLiteral("SELECT id FROM reminders WHERE task_id = ?"), dentist);
                 return q.step() ? q.text(0) : QString();
             }));
             await(m_repo->removeReminder(rows));
         },
         {dentistHour, dentistDefault},
         {{dentistDefault, local(2026, 12, 16, 11, 30)}}},
        {"a task two weeks ahead follows its write alone",
         [&] { await(m_repo->updateTask(later, TaskEdit{.title = QStringLiteral("Later still")})); },
         {laterDefault},
         {{laterDefault, local(2026, 12, 30, 9, 30)}}},
        {"tasks without fires change nothing",
         [&] {
             // Neither has a fire: one has no date, and the other has a date but no time from
             // which the default reminder could count back. The writes still start the wait, so
             // the pass does run and has to find nothing to do.
             addTask(QStringLiteral("Undated"));
             addTask(QStringLiteral("Untimed"), NewTask{.dueDate = QStringLiteral("2027-01-05")});
         },
         {},
         {}},
        {"a completed task's toast is taken back",
         [&] { (void)await(m_repo->completeTask(call)); },
         {callDefault},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = m_backend.scheduled;
        m_backend.cancelled.clear();
        const int starts = timer.starts;
        step.write();
        ASSERT_TRUE(spinUntil([&] { return timer.starts > starts; }));
        // The number of full passes so far. It must not rise, since a full pass would withdraw and
        // re-create the toasts of tasks the write did not touch.
        const int reads = m_backend.cancels;
        timer.fire();
        // A pass that changes nothing is only seen in the end: wait for the worker to answer.
        await(m_db->run([](Connection&) {}));
        spinFor(50);
        EXPECT_EQ(m_backend.cancels, reads) << "no toast of another task was taken back";
        auto cancelled = m_backend.cancelled;
        std::sort(cancelled.begin(), cancelled.end());
        auto expected = step.cancelled;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(cancelled, expected);
        // The fake appends what is scheduled and removes what is cancelled, so untouched toasts
        // keep their places at the front and new ones stand at the end. In the first step five are
        // held, one is cancelled, four are kept and one is added, which makes five again.
        // Comparing the two stretches separately shows both that the rest was left alone and what
        // was handed over.
        auto kept = before;
        kept.removeIf([&](const auto& s) { return step.cancelled.contains(s.toast.id); });
        const auto after = m_backend.scheduled;
        ASSERT_EQ(after.size(), kept.size() + step.scheduled.size());
        EXPECT_EQ(idsAndMoments(after.mid(0, kept.size())), idsAndMoments(kept));
        EXPECT_EQ(idsAndMoments(after.mid(kept.size())), step.scheduled);
    }
}

TEST_F(NotificationServiceTest, AFireBeyondTheHorizonIsScheduledWhenTheDayTurns) {
    // Forty-eight fires today keep the one after the horizon out, until they have passed.
    addMinuteTasks(QStringLiteral("2026-12-15"), 48);
    const QString beyond = addTask(QStringLiteral("Beyond"), NewTask{.dueDate = QStringLiteral("2026-12-17"),
                                                                     .dueTime = QStringLiteral("10:00")});
    // The horizon is the midnight that ends tomorrow. The fire on the 17th at 09:30 lies beyond
    // it, and the 48 places are taken as well, by fires from 09:30 to 10:17 today.
    EXPECT_EQ(NotificationService::horizonAt(m_now), local(2026, 12, 17, 0, 0));
    initAndSync();
    ASSERT_EQ(m_backend.reminders().size(), 48);
    EXPECT_EQ(m_backend.reminders().last().at, local(2026, 12, 15, 10, 17));

    await(m_service->followClock());
    EXPECT_EQ(m_backend.reminders().size(), 48) << "the same day moves nothing";

    // One second into the new day the horizon has moved on to the start of the 18th, which brings
    // the fire on the 17th inside it.
    m_now = local(2026, 12, 16, 0, 0, 1);
    await(m_service->followClock());
    EXPECT_EQ(m_backend.cancels, 1);
    EXPECT_TRUE(m_backend.cancelled.isEmpty()) << "toasts already shown stay";
    // The fake keeps toasts whose moment has passed, so the 48 of yesterday are still counted and
    // the new one comes after them. `cancels` staying at one shows that the day's turn adds the
    // missing fire without a full pass.
    ASSERT_EQ(m_backend.reminders().size(), 49);
    EXPECT_EQ(idsAndMoments(m_backend.reminders().mid(48)),
              (QList<QPair<int, QDateTime>>{{idOf(beyond + "|30m|a"), local(2026, 12, 17, 9, 30)}}));
}

TEST_F(NotificationServiceTest, TheEarliestFiresAreScheduledWhateverTheirDate) {
    struct Case {
        const char* name;
        std::function<void()> tasks;
        qsizetype count;
        QDateTime last;
    };
    // The first case has three fires because the task in five days has its own reminder and the
    // default one. In the third, 30 near fires leave 18 places for the far ones, and the
    // eighteenth of those belongs to the task due at 10:17, so it comes at 09:47.
    const QList<Case> cases = {
        {"five and forty days ahead",
         [&] {
             addTask(QStringLiteral("In five days"), NewTask{.dueDate = QStringLiteral("2026-12-20"),
                                                             .dueTime = QStringLiteral("10:00"),
                                                             .reminders = {ReminderSpec::before(60)}});
             addTask(QStringLiteral("In forty days"), NewTask{.dueDate = QStringLiteral("2027-01-24"),
                                                              .reminders = {ReminderSpec::at(8 * 60)}});
         },
         3, local(2027, 1, 24, 8, 0)},
        {"a snooze a week ahead",
         [&] { await(m_repo->snoozeTask(addTask(QStringLiteral("Snoozed")), local(2026, 12, 22, 9, 0))); }, 1,
         local(2026, 12, 22, 9, 0)},
        {"more than 48, near and far: the far ones fill up",
         [&] {
             addMinuteTasks(QStringLiteral("2026-12-16"), 30);
             addMinuteTasks(QStringLiteral("2026-12-28"), 30);
         },
         48, local(2026, 12, 28, 9, 47)},
        {"48 near ones leave the far ones out",
         [&] {
             addMinuteTasks(QStringLiteral("2026-12-16"), 50);
             addMinuteTasks(QStringLiteral("2026-12-28"), 5);
         },
         48, local(2026, 12, 16, 10, 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Completes the tasks of the earlier cases, so that each case counts just its own.
        exec(QStringLiteral("UPDATE tasks SET completed_at = 1"));
        c.tasks();
        initAndSync();
        const auto held = heldToasts();
        ASSERT_EQ(held.size(), c.count);
        EXPECT_EQ(held.last().second, c.last);
        EXPECT_EQ(held, earliestToasts());
    }
}

TEST_F(NotificationServiceTest, AWriteAmongTheEarliestFiresBringsInTheNextOnes) {
    // Exactly as many as can be held, which makes the later task the forty-ninth and leaves it out
    // at first.
    const QStringList near = addMinuteTasks(QStringLiteral("2026-12-16"), 48);
    const QString far = addTask(QStringLiteral("Far"), NewTask{.dueDate = QStringLiteral("2026-12-20"),
                                                               .dueTime = QStringLiteral("10:00")});
    const Following following = followAfterFirstPass();
    ASSERT_EQ(m_backend.cancels, 1);
    test::ManualTimer& timer = *following.timer;
    const QPair<int, QDateTime> farToast{idOf(far + "|30m|a"), local(2026, 12, 20, 9, 30)};
    ASSERT_EQ(heldToasts(), earliestToasts());
    EXPECT_FALSE(heldToasts().contains(farToast));

    // Filled in by the second step and read by the third, so the steps cannot be reordered.
    QString sooner;
    struct Step {
        const char* what;
        std::function<void()> write;
        bool farHeld;
    };
    // The first step leaves 47 near fires and so a place for the far one. The new fire on the 18th
    // comes before it and takes that place, until its task is trashed.
    const QList<Step> steps = {
        {"completing one of the 48 brings in the next later one",
         [&] { (void)await(m_repo->completeTask(near[0])); }, true},
        {"an earlier one pushes it out again",
         [&] {
             sooner = addTask(QStringLiteral("Sooner"), NewTask{.dueDate = QStringLiteral("2026-12-18"),
                                                                .dueTime = QStringLiteral("10:00")});
         },
         false},
        {"and trashing that one brings it back", [&] { (void)await(m_repo->deleteTask(sooner)); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int starts = timer.starts;
        step.write();
        ASSERT_TRUE(spinUntil([&] { return timer.starts > starts; }));
        // Taken from the data after the write and before the timer fires, so it states what the
        // coming pass has to arrive at.
        const auto expected = earliestToasts();
        ASSERT_EQ(expected.size(), 48);
        EXPECT_EQ(expected.contains(farToast), step.farHeld);
        timer.fire();
        ASSERT_TRUE(spinUntil([&] { return heldToasts() == expected; }));
        EXPECT_EQ(m_backend.cancels, 1) << "the write alone was followed";
    }
}

// Every statement the connection runs while installed, as its SQL text.
struct StatementLog {
    // The log is filled on the thread that runs the statements and read by the test, so both sides
    // take the lock.
    QMutex mutex;
    QStringList sql;
    // A static function, because SQLite takes a plain function pointer and passes the log back as
    // its context argument. For a statement event the last argument is the SQL text.
    static int onStatement(unsigned, void* self, void*, void* text) {
        auto* log = static_cast<StatementLog*>(self);
        QMutexLocker lock(&log->mutex);
        log->sql << QString::fromUtf8(static_cast<const char*>(text));
        return 0;
    }
};

TEST_F(NotificationServiceTest, ClosedDuringAPassItsReadsEndWithoutTouchingTheRepository) {
    await(m_service->init());
    StatementLog log;
    QSemaphore gate;
    // The worker waits, so that the pass stops at its first read.
    QFuture<void> held = m_db->run([&](Connection& c) {
        // Installed inside the job that then blocks the worker, so the log is in place before any
        // read of the pass can run.
        sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &StatementLog::onStatement, &log);
        gate.acquire();
    });
    // Its first read queues behind the blocked job, which keeps the pass unfinished however fast
    // the machine is.
    QFuture<void> pass = m_service->sync();
    EXPECT_FALSE(pass.isFinished());
    m_service.reset(); // the app closes meanwhile
    // The gate has to open before either future is awaited; otherwise the worker would wait for
    // the test and the test for the worker.
    gate.release();
    await(held);
    await(pass);
    // Tracing is switched off on the worker as well, before `log` goes out of scope, since SQLite
    // holds a bare pointer to it.
    await(m_db->run([](Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); }));
    QMutexLocker lock(&log.mutex);
    // Without this the loop below would also pass on an empty log. The read that was already
    // queued may run; a later one, for the reminders, must not follow once the service is gone.
    EXPECT_FALSE(log.sql.isEmpty()) << "the read that was waiting ran";
    for (const QString& sql : std::as_const(log.sql))
        EXPECT_FALSE(sql.contains(QStringLiteral("reminders"))) << sql.toStdString();
    EXPECT_EQ(m_backend.cancels, 0);
}

// On this desktop a notification on screen is the user's only copy of its reminder: the passes
// after it came up take it back only for its own task's sake, on the server itself.
TEST_F(NotificationServiceTest, AReminderOnScreenStaysUntilItsTaskNoLongerMakesIt) {
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "needs dbus-daemon (Debian package dbus)";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    test::FakeNotificationServer server;
    QDBusConnection serverBus = bus.connect(QStringLiteral("fake-notifications"));
    // The object is registered before the name, so that a client which sees the name also finds
    // the object behind it.
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // The backend gets a connection of its own, so its calls to the server travel over the bus.
    DBusToastBackend toasts(bus.connect(QStringLiteral("kelvarin")));

    // Every default reminder below comes due 300 ms into the test.
    QElapsedTimer elapsed;
    elapsed.start();
    const QDateTime start = local(2026, 12, 15, 9, 29, 59).addMSecs(700);
    // Replaces the fixture's fixed clock for this test with one that advances in real time,
    // because the toasts have to come due by themselves.
    ScopedClock clock([&] { return start.addMSecs(elapsed.elapsed()); });
    const QStringList titles{"Complete me", "Trash me", "Move me", "Drop my reminder", "Keep me"};
    QHash<QString, QString> ids;
    // Each task has its own reminder at 30 minutes, the same moment as the default one. The two
    // make a single notification, as the count awaited below shows.
    for (const QString& title : titles)
        ids.insert(title, addTask(title, NewTask{.dueDate = QStringLiteral("2026-12-15"),
                                                 .dueTime = QStringLiteral("10:00"),
                                                 .reminders = {ReminderSpec::before(30)}}));
    NotificationService service(*m_repo, toasts);
    service.setShortcutStep([] { return QtFuture::makeReadyFuture(true); });
    await(service.init());
    await(service.sync());
    ASSERT_TRUE(spinUntil([&] { return server.notified.size() == titles.size(); }));
    // A notification can be closed only by the id the server returned for it, so the replies get
    // time to arrive before the first step.
    spinFor(100); // the server's ids
    const auto serverId = [&](const QString& title) {
        // The fake server answers with 100 plus the number of notifications so far, so the first
        // gets 101 and index `i` stands for 101 + i. This holds as long as no call replaces an
        // earlier notification. An unknown title gives 0, which no notification here has.
        for (qsizetype i = 0; i < server.notified.size(); ++i)
            if (server.notified[i].summary == title)
                return uint(101 + i);
        return 0u;
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList closed; // by title, added to those before
    };
    // The order matters. Once the default is 15 minutes, the notification at 09:30 rests on each
    // task's own reminder alone, and so removing that reminder in the last step is enough to close
    // it.
    const QList<Step> steps{
        {"shown again", [] {}, {}},
        {"the default reminder's setting changes",
         [&] { setSetting(QString(settings::keys::autoReminder), QStringLiteral("15")); },
         {}},
        {"pressing Complete on one toast closes that one alone",
         [&] {
             await(service.applyAction(ToastAction{"complete", ids["Complete me"]}));
         },
         {"Complete me"}},
        {"a trashed task", [&] { (void)await(m_repo->deleteTask(ids["Trash me"])); }, {"Trash me"}},
        {"a task due at another time",
         [&] { await(m_repo->updateTask(ids["Move me"], TaskEdit{.dueTime = QStringLiteral("11:00")})); },
         {"Move me"}},
        {"a removed reminder",
         [&] {
             const QString reminder = await(m_db->run([task = ids["Drop my reminder"]](Connection& c) {
                 auto q = c.select(QStringLiteral("SELECT id FROM reminders WHERE task_id = ?"), task);
                 return q.step() ? q.text(0) : QString();
             }));
             await(m_repo->removeReminder(reminder));
         },
         {"Drop my reminder"}},
    };
    QList<uint> closed;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        await(service.sync());
        for (const QString& title : step.closed)
            closed.append(serverId(title));
        // The result is not checked, since the comparison below reports a missing close. The extra
        // wait after it catches closes too many, which is the whole test for steps that expect
        // none.
        spinUntil([&] { return server.closed.size() >= closed.size(); }, 2000);
        spinFor(100);
        auto got = server.closed;
        std::sort(got.begin(), got.end());
        // Closes may arrive in any order, so both lists are sorted. The expected list grows from
        // step to step, which also shows that nothing is closed twice.
        std::sort(closed.begin(), closed.end());
        EXPECT_EQ(got, closed);
    }
    // The moved task is next due to notify at 10:30 and the new defaults at 09:45, well after the
    // test has ended, so the server has still seen just the first five.
    EXPECT_EQ(server.notified.size(), titles.size()) << "nothing came back a second time";
}

} // namespace
} // namespace kelvarin
