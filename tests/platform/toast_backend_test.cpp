/*
 * Checks when toasts fire, what the log reveals, how bodies are escaped and how the D-Bus backend
 * deals with a notification server. The scheduler tests replace the clock; the D-Bus tests put a
 * fake server and the backend on separate connections to one private bus, inside one process.
 * Calls, replies and signals therefore move while the event loop runs: spinUntil() waits for
 * something expected, spinFor() gives a late reply or an unwanted effect time to arrive. The tests
 * count on the fake numbering its notifications from 101 upwards.
 */
#include "platform/toast_backend.h"

#include "core/clock.h"

#include "fake_notification_server.h"
#include "platform_fixture.h"
#include "private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <functional>
#include <memory>

namespace kelvarin {
namespace {

using test::local;
using test::spinFor;
using test::spinUntil;

// Enough for tests that look at ids, order or the summary: no body and no actions.
Toast toast(int id, const QString& title = QStringLiteral("T")) {
    return Toast{id, title, QString(), {}, {}};
}

TEST(ToastScheduler, FiresEachToastAtItsMomentAndAPastOneAtOnce) {
    QDateTime now = local(2026, 12, 15, 9, 0);
    // The clock reads the variable by reference, so assigning to it moves time without waiting.
    ScopedClock clock([&] { return now; });
    QList<int> fired;
    ToastScheduler scheduler([&](const Toast& t) { fired.append(t.id); });

    // No event loop runs before the check below, so the toast has to fire inside add() itself.
    scheduler.add(toast(1), now.addSecs(-60));
    EXPECT_EQ(fired, QList<int>{1}) << "a moment that has passed fires at once";
    scheduler.add(toast(2), now.addSecs(3600));
    scheduler.add(toast(3), now.addSecs(600));
    scheduler.add(toast(4), now.addSecs(1200));
    scheduler.add(toast(4), now.addSecs(7200)); // replaces the earlier one of that id
    // Sorted by moment: 3 at +600 s, 2 at +3600 s, 4 at +7200 s. Had the first entry for 4 stayed,
    // there would be four, with 4 also in second place at +1200 s.
    ASSERT_EQ(scheduler.pending().size(), 3);
    EXPECT_EQ(scheduler.pending()[0].toast.id, 3);
    EXPECT_EQ(scheduler.pending()[2].toast.id, 4);

    // Time has not moved, so nothing is due and toast 1 must not fire again.
    scheduler.check();
    EXPECT_EQ(fired, QList<int>{1});
    // The wall clock jumps (a suspend): the next check fires everything that came due.
    now = now.addSecs(3600);
    // At +3600 s toast 3 is 3000 s late and toast 2 due to the second, so a moment equal to now
    // counts as come. They fire in order of their moments, not of adding; toast 4 still waits.
    scheduler.check();
    EXPECT_EQ(fired, (QList<int>{1, 3, 2}));
    // The clock then reaches +10800 s, past toast 4's +7200 s, so it would fire if clear() had
    // kept it.
    scheduler.clear();
    now = now.addSecs(7200);
    scheduler.check();
    EXPECT_EQ(fired.size(), 3);
}

TEST(ToastScheduler, ItsTimerFiresADueToast) {
    QDateTime now = local(2026, 12, 15, 9, 0);
    ScopedClock clock([&] { return now; });
    QList<int> fired;
    ToastScheduler scheduler([&](const Toast& t) { fired.append(t.id); });
    scheduler.add(toast(5), now.addMSecs(150));
    // The replaced clock does not run by itself. It is moved past the 150 ms before the event loop
    // starts, so the toast is due when the real timer goes off; otherwise it would still look 150
    // ms away.
    now = now.addMSecs(200);
    EXPECT_TRUE(spinUntil([&] { return fired == QList<int>{5}; }, 3000));
}

// Without a session bus the log says which toast would show when, and nothing of what it says.
TEST(LoggingToasts, LogNoTextOfATask) {
    // Static because a message handler is a plain function pointer, so the lambda cannot capture.
    // Cleared because the list survives when the test is repeated in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });
    LoggingToastBackend toasts;
    test::await(
        toasts.initialize(ToastIdentity{QStringLiteral("Vemra"), QStringLiteral("a"), QStringLiteral("x")}));
    const Toast secret{7,
                       QStringLiteral("Call the clinic about the results"),
                       QStringLiteral("At 09:00"),
                       QStringLiteral("t1"),
                       {}};
    toasts.show(secret);
    toasts.schedule(secret, local(2026, 12, 15, 9, 0));
    // The handler holds for the whole process, so the previous one goes back before any assertion
    // can leave the test.
    qInstallMessageHandler(previous);
    // Three lines for three calls; the last, from schedule(), is the one that must carry the
    // moment.
    ASSERT_EQ(logged.size(), 3);
    for (const QString& line : std::as_const(logged)) {
        EXPECT_FALSE(line.contains(QStringLiteral("clinic"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("At 09:00"))) << line.toStdString();
    }
    EXPECT_TRUE(logged[2].contains(QStringLiteral("2026-12-15T09:00:00"))) << "the moment is told";
}

TEST(BodyMarkup, EscapesTheThreeMarkupCharacters) {
    // The double quotes stay as they are, and the ampersands that the new entities bring are not
    // escaped a second time.
    EXPECT_EQ(escapeBodyMarkup(QStringLiteral("<b>Tom & \"Jerry\"</b>")),
              QStringLiteral("&lt;b&gt;Tom &amp; \"Jerry\"&lt;/b&gt;"));
}

// Against a fake server on a bus of the test's own, so that tests running side by side
// never contend for the server's name.
class DBusToasts : public ::testing::Test {
protected:
    // The server owns its name before the backend initializes, so the backend finds it at its
    // start. After a skip or a failed assertion the test body does not run, but TearDown() does,
    // with some pointers still null.
    void SetUp() override {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "needs dbus-daemon (Debian package dbus)";
        m_bus = std::make_unique<test::PrivateBus>();
        ASSERT_TRUE(m_bus->isRunning()) << m_bus->error().toStdString();
        m_server = std::make_unique<QDBusConnection>(m_bus->connect(QStringLiteral("fake-notifications")));
        ASSERT_TRUE(m_server->isConnected());
        // The object is registered before the name is taken: whoever sees the name appear can call
        // the object at once.
        ASSERT_TRUE(m_server->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_fake,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_server->registerService(QStringLiteral("org.freedesktop.Notifications")));
        const QDBusConnection client = m_bus->connect(QStringLiteral("kelvarin"));
        ASSERT_TRUE(client.isConnected());
        m_backend = std::make_unique<DBusToastBackend>(client);
        QObject::connect(m_backend.get(), &ToastBackend::responded, [this](const ToastResponse& r) {
            // A response without a payload still leaves a visible entry, so it cannot pass
            // unnoticed in a comparison.
            m_responses.append(r.payload.value_or(QStringLiteral("<none>")));
        });
        // The fake answers from this same thread, so the wait has to keep the event loop running;
        // a blocking wait would keep the answer from being made.
        test::await(m_backend->initialize(ToastIdentity{
            QStringLiteral("Vemra"), QStringLiteral("Kelvarin.Barsel.App"), QStringLiteral("x")}));
    }
    // The backend goes while its connection is still open. The bus comes last, as its destructor
    // closes the connections and stops the daemon.
    void TearDown() override {
        m_backend.reset();
        m_server.reset();
        m_bus.reset();
    }
    // Sends the signal a server emits when a button is pressed. The connection is a parameter so
    // that a test can choose the sender as well as the id and key. A failed assertion here leaves
    // this helper, not the calling test.
    void invoke(QDBusConnection& from, uint id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        ASSERT_TRUE(from.send(signal));
    }
    // Title and body both hold markup characters, to show that they are treated differently. Each
    // action is a label followed by its key.
    Toast reminder() const {
        return Toast{42,
                     QStringLiteral("<i>Call</i> Tom & Jerry"),
                     QStringLiteral("<b>30 minutes</b> & more"),
                     QStringLiteral("t1"),
                     {{QStringLiteral("Complete"), QStringLiteral("complete:t1")},
                      {QStringLiteral("Snooze 10 min"), QStringLiteral("snooze10:t1")}}};
    }

    test::FakeNotificationServer m_fake;
    std::unique_ptr<test::PrivateBus> m_bus;
    std::unique_ptr<QDBusConnection> m_server;
    std::unique_ptr<DBusToastBackend> m_backend;
    QStringList m_responses;
};

TEST_F(DBusToasts, ShowsWithActionsAndTheDesktopEntryAndEscapesTheBody) {
    m_backend->show(reminder());
    ASSERT_TRUE(spinUntil([&] { return m_fake.notified.size() == 1; }));
    const auto& n = m_fake.notified[0];
    EXPECT_EQ(n.app, QStringLiteral("Vemra"));
    // Zero means a new notification, one that replaces none.
    EXPECT_EQ(n.replaces, 0u);
    EXPECT_EQ(n.summary, QStringLiteral("<i>Call</i> Tom & Jerry")) << "a summary is plain text";
    EXPECT_EQ(n.body, QStringLiteral("&lt;b&gt;30 minutes&lt;/b&gt; &amp; more"));
    // D-Bus takes the actions as one flat list, key before label, the reverse of the pairs in the
    // toast. The backend puts its own "default" entry first, for a click on the notification
    // itself.
    EXPECT_EQ(n.actions,
              (QStringList{"default", "Open", "complete:t1", "Complete", "snooze10:t1", "Snooze 10 min"}));
    EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("Kelvarin.Barsel.App"));
    EXPECT_EQ(n.icon, QStringLiteral("Kelvarin.Barsel.App")) << "the icon the desktop entry installed";

    // The same toast id again takes the place of the shown notification.
    spinFor(50);
    m_backend->show(reminder());
    ASSERT_TRUE(spinUntil([&] { return m_fake.notified.size() == 2; }));
    EXPECT_EQ(m_fake.notified[1].replaces, 101u);
}

TEST_F(DBusToasts, PressesCountOnlyFromTheServerAndForOurNotifications) {
    m_backend->show(reminder());
    ASSERT_TRUE(spinUntil([&] { return m_fake.notified.size() == 1; }));
    spinFor(50); // the reply with the server's id

    QDBusConnection stranger = m_bus->connect(QStringLiteral("stranger"));
    // The right id and key, but from a connection that does not own the server's name.
    invoke(stranger, 101, QStringLiteral("complete:t1"));
    // The right sender, but an id that was not given to this backend.
    invoke(*m_server, 999, QStringLiteral("complete:t1"));
    // The right sender and id, but a key that the toast did not offer.
    invoke(*m_server, 101, QStringLiteral("delete:t1"));
    invoke(*m_server, 101, QStringLiteral("snooze10:t1"));
    // An action answers with its key, "default" with the toast's payload; hence "snooze10:t1" and
    // then "t1" below. The earlier press does not end the notification's claim to later ones.
    invoke(*m_server, 101, QStringLiteral("default"));
    ASSERT_TRUE(spinUntil([&] { return m_responses.size() >= 2; }));
    // Two responses are enough to go on, so a wrongly accepted third gets time to show up before
    // the comparison.
    spinFor(100);
    EXPECT_EQ(m_responses, (QStringList{"snooze10:t1", "t1"}));
}

TEST_F(DBusToasts, CancelsCloseShownNotificationsAndDropScheduledOnes) {
    m_backend->show(reminder());
    ASSERT_TRUE(spinUntil([&] { return m_fake.notified.size() == 1; }));
    spinFor(50);
    // Toast 7 lies an hour ahead and is there to be dropped by cancelPending(); toast 9 would come
    // due within this test.
    m_backend->schedule(toast(7), Clock::now().addSecs(3600));
    m_backend->schedule(toast(9), Clock::now().addMSecs(300));
    // One by one: a scheduled toast never shows, and one not there closes nothing.
    m_backend->cancel(9);
    m_backend->cancel(12345);
    // Everything still to come: it never shows, and what is on screen stays.
    m_backend->schedule(toast(10), Clock::now().addMSecs(300));
    // Toast 42 is on screen and no longer pending, so naming it here must not close it. The call
    // without an id drops all that is still scheduled, here 7 and 10.
    m_backend->cancelPending(42);
    m_backend->cancelPending();
    // Longer than the 300 ms of toasts 9 and 10, so either would have shown by now if its cancel
    // had failed.
    spinFor(600);
    EXPECT_EQ(m_fake.notified.size(), 1);
    EXPECT_TRUE(m_fake.closed.isEmpty());
    // Unlike cancelPending(), cancel() also closes what is on screen: toast 42 is the server's
    // 101.
    m_backend->cancel(42);
    ASSERT_TRUE(spinUntil([&] { return m_fake.closed == QList<uint>{101}; }));
    // After the cancel, a press on the closed notification is not ours any more.
    invoke(*m_server, 101, QStringLiteral("complete:t1"));
    spinFor(100);
    EXPECT_TRUE(m_responses.isEmpty());
    // A moment already passed shows at once.
    m_backend->schedule(toast(8, QStringLiteral("late")), Clock::now().addSecs(-1));
    ASSERT_TRUE(spinUntil([&] { return m_fake.notified.size() == 2; }));
    EXPECT_EQ(m_fake.notified[1].summary, QStringLiteral("late"));
    // The backend needs the server's id for toast 8 before the cancel, or this would test the
    // other path, a cancel ahead of the reply.
    spinFor(50);
    // A shown toast taken back alone is closed.
    m_backend->cancel(8);
    ASSERT_TRUE(spinUntil([&] { return m_fake.closed.size() == 2; }));
    // 101 was closed before, so the second close has to name another notification.
    EXPECT_NE(m_fake.closed[1], 101u);
}

// Taken back before the server has answered with its id: the notification is closed once the
// answer comes, and a press on it is not ours.
TEST_F(DBusToasts, ACancelBeforeTheServerAnswersClosesTheNotificationItOpens) {
    m_backend->show(reminder());
    // No event loop runs between the two calls, so the reply with the id cannot have been handled
    // yet.
    m_backend->cancel(42);
    ASSERT_TRUE(spinUntil([&] { return m_fake.closed == QList<uint>{101}; }));
    invoke(*m_server, 101, QStringLiteral("default"));
    // A later show of the same toast is a new notification, and it stays.
    m_backend->show(reminder());
    ASSERT_TRUE(spinUntil([&] { return m_fake.notified.size() == 2; }));
    spinFor(100);
    // The closed 101 is forgotten, so the new notification replaces none. The earlier cancel must
    // not carry over either: 101 stays the single closed id although toast 42 was shown again.
    EXPECT_EQ(m_fake.notified[1].replaces, 0u);
    EXPECT_EQ(m_fake.closed, QList<uint>{101});
    EXPECT_TRUE(m_responses.isEmpty());
}

// No server on the bus and none to start: the backend says so, and a server that takes the
// name later makes the toasts showable again.
// The start waits for the server's first answer: a hung server must not hold it for the bus's 25 s.
TEST(DBusToastsWithoutServer, AServerThatNeverAnswersDoesNotHoldTheStart) {
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "needs dbus-daemon (Debian package dbus)";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    test::SilentNotificationServer silent;
    QDBusConnection server = bus.connect(QStringLiteral("hung-notifications"));
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &silent,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    DBusToastBackend backend(bus.connect(QStringLiteral("kelvarin")));
    QFuture<void> ready =
        backend.initialize(ToastIdentity{QStringLiteral("Vemra"), QStringLiteral("a"), QStringLiteral("x")});
    // The limit lies below the 25 s of a D-Bus call, so a start that waited for the call itself to
    // time out would fail here.
    EXPECT_TRUE(spinUntil([&] { return ready.isFinished(); }, 15000));
}

TEST(DBusToastsWithoutServer, CannotShowUntilAServerTakesTheName) {
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "needs dbus-daemon (Debian package dbus)";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusToastBackend backend(bus.connect(QStringLiteral("kelvarin")));
    test::await(
        backend.initialize(ToastIdentity{QStringLiteral("Vemra"), QStringLiteral("a"), QStringLiteral("x")}));
    // initialize() finishes without a server too; the missing server shows in canShow(), not as a
    // failed future.
    EXPECT_FALSE(backend.canShow());

    test::FakeNotificationServer fake;
    QDBusConnection server = bus.connect(QStringLiteral("late-notifications"));
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // No second initialize(): the backend has to notice the new owner of the name by itself.
    EXPECT_TRUE(spinUntil([&] { return backend.canShow(); }));
    EXPECT_FALSE(LoggingToastBackend().canShow());
}

// Bodies carry other people's text: only a server that said it renders no markup gets them as
// they are, and the server that takes the name after it gets them escaped again.
TEST(DBusToastsWithoutServer, OnlyAServerThatRendersNoMarkupGetsBodiesUnescaped) {
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "needs dbus-daemon (Debian package dbus)";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QString name = QStringLiteral("org.freedesktop.Notifications");
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    test::FakeNotificationServer plain;
    // "body-markup" is left out, which tells clients that bodies are shown as plain text. Set
    // before the name is taken, so the first question already gets this answer.
    plain.capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
    QDBusConnection plainBus = bus.connect(QStringLiteral("plain-notifications"));
    ASSERT_TRUE(plainBus.registerObject(path, &plain, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(plainBus.registerService(name));
    DBusToastBackend backend(bus.connect(QStringLiteral("kelvarin")));
    test::await(
        backend.initialize(ToastIdentity{QStringLiteral("Vemra"), QStringLiteral("a"), QStringLiteral("x")}));
    spinFor(50);
    const Toast comment{7000,
                        QStringLiteral("Ann commented"),
                        QStringLiteral("<a href=\"x\">A & B</a>"),
                        QStringLiteral("t1"),
                        {}};
    backend.show(comment);
    ASSERT_TRUE(spinUntil([&] { return plain.notified.size() == 1; }));
    EXPECT_EQ(plain.notified[0].body, QStringLiteral("<a href=\"x\">A & B</a>"));

    // Gives up the name but keeps the connection open, so the old server is still there and merely
    // no longer the one to use.
    ASSERT_TRUE(plainBus.unregisterService(name));
    test::FakeNotificationServer marked; // renders markup, as the fake does by default
    QDBusConnection markedBus = bus.connect(QStringLiteral("markup-notifications"));
    ASSERT_TRUE(markedBus.registerObject(path, &marked, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(markedBus.registerService(name));
    // The change of owner has to reach the backend first. If it kept what the old server said of
    // itself, the same toast would go out unescaped.
    spinFor(100);
    backend.show(comment);
    ASSERT_TRUE(spinUntil([&] { return marked.notified.size() == 1; }));
    EXPECT_EQ(marked.notified[0].body, QStringLiteral("&lt;a href=\"x\"&gt;A &amp; B&lt;/a&gt;"));
}

// A toast that comes due while no server runs (one restarting, or not started yet) is shown by
// the next server that takes the name, unless the app took it back meanwhile.
TEST(DBusToastsWithoutServer, AToastDueWhileNoServerRunsIsShownByTheNextOne) {
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "needs dbus-daemon (Debian package dbus)";
    // The step runs after both toasts came due and before the next server appears; the expected
    // summaries are listed in sorted order.
    struct Case {
        const char* name;
        std::function<void(DBusToastBackend&)> meanwhile;
        QStringList shown;
    };
    // cancel(1) takes back a toast that waits for a server, leaving "scheduled". cancelPending()
    // concerns moments still to come, and both have passed, so both are shown.
    const QList<Case> cases{
        {"kept", [](DBusToastBackend&) {}, {"due", "scheduled"}},
        {"one taken back", [](DBusToastBackend& b) { b.cancel(1); }, {"scheduled"}},
        {"what is still to come taken back: both came due",
         [](DBusToastBackend& b) { b.cancelPending(); },
         {"due", "scheduled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus for each case; the connection names can be reused because the previous bus
        // closed them. Declared first, it is destroyed after the backend and the fakes.
        test::PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        test::FakeNotificationServer first;
        auto server = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("first-notifications")));
        ASSERT_TRUE(server->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &first,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server->registerService(QStringLiteral("org.freedesktop.Notifications")));
        DBusToastBackend backend(bus.connect(QStringLiteral("kelvarin")));
        test::await(backend.initialize(
            ToastIdentity{QStringLiteral("Vemra"), QStringLiteral("a"), QStringLiteral("x")}));
        ASSERT_TRUE(spinUntil([&] { return backend.canShow(); }));
        QStringList pressed;
        QObject::connect(&backend, &ToastBackend::responded,
                         [&](const ToastResponse& r) { pressed.append(r.payload.value_or(QString())); });

        // The server goes; one toast comes due at once, one a little later.
        server->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        server.reset();
        // Dropping the handle does not close the connection, as Qt still holds it under its name.
        QDBusConnection::disconnectFromBus(QStringLiteral("first-notifications"));
        spinFor(100);
        backend.show(Toast{1, QStringLiteral("due"), QString(), QStringLiteral("t1"), {}});
        backend.schedule(toast(2, QStringLiteral("scheduled")), Clock::now().addMSecs(200));
        // Outlasts the 200 ms, so the scheduled toast also comes due while nobody owns the name.
        spinFor(500);
        c.meanwhile(backend);

        test::FakeNotificationServer next;
        QDBusConnection nextBus = bus.connect(QStringLiteral("next-notifications"));
        ASSERT_TRUE(nextBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &next,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(nextBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // The result is not checked here: if a toast is missing, the comparison below reports
        // which one.
        spinUntil([&] { return next.notified.size() >= c.shown.size(); }, 3000);
        // Time for a toast that was taken back, or one shown twice, to give itself away.
        spinFor(200);
        QStringList summaries;
        for (const auto& n : next.notified)
            summaries.append(n.summary);
        // The order of arrival is not part of what is tested.
        summaries.sort();
        EXPECT_EQ(summaries, c.shown);
        if (c.shown.contains(QStringLiteral("due"))) {
            // A press on it counts as one on ours.
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("ActionInvoked"));
            // The position in the list gives the server's id: if "due" arrived second, its index
            // is 1 and its id 102. This holds because the fake is new in each case and starts
            // again at 101.
            const qsizetype due =
                std::find_if(next.notified.begin(), next.notified.end(),
                             [](const auto& n) { return n.summary == QStringLiteral("due"); }) -
                next.notified.begin();
            signal << uint(101 + due) << QStringLiteral("default");
            ASSERT_TRUE(nextBus.send(signal));
            EXPECT_TRUE(spinUntil([&] { return pressed == QStringList{"t1"}; }, 3000));
        }
    }
}

} // namespace
} // namespace kelvarin
