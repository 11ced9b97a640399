// The sync page: pairing and its failures, the device view's card, buttons and device
// list, and the sign-out, unpair and delete-my-data flows against the test server.
#include "server_fixture.h"

#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/sync_screen.h"
#include "ui/theme.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>

namespace kelvarin::test {
namespace {

// Units round down: 3599 seconds are 59 whole minutes and 86340 seconds are 23 whole hours. A time
// that was never set reads "never", and one in the future reads "just now".
TEST(SyncScreenText, AgoAtItsEdges) {
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const struct {
        std::optional<qint64> secondsAgo;
        const char* expected;
    } cases[] = {
        {std::nullopt, "never"}, {59, "just now"},       {60, "1 min ago"},
        {3599, "59 min ago"},    {3600, "1 h ago"},      {86340, "23 h ago"},
        {86400, "1 days ago"},   {172800, "2 days ago"}, {-300, "just now"},
    };
    for (const auto& c : cases) {
        // The offset is subtracted, so 60 gives 11:59:00 and -300 gives 12:05:00, five minutes
        // ahead of the fixed clock.
        const std::optional<QDateTime> time =
            c.secondsAgo ? std::optional<QDateTime>(now.addSecs(-*c.secondsAgo)) : std::nullopt;
        EXPECT_EQ(agoText(time, now), QString::fromUtf8(c.expected)) << c.expected;
    }
}

// Spaces, the hyphen and letter case do not count: " AB CD 23 45 " is ABCD2345, eight symbols. The
// characters 0, 1, I, L, O and U are refused, "ABC-2345" has only seven symbols, and a blank
// address or a busy page blocks pairing even with a good code.
TEST(SyncScreenText, PairingReadyNeedsAnAddressAndACodeOfTheAlphabet) {
    const QString address = QStringLiteral("https://sync.example.org");
    const struct {
        const char* address;
        const char* code;
        bool busy;
        bool ready;
    } cases[] = {
        {"https://sync.example.org", "ABCD-2345", false, true},
        {"https://sync.example.org", "abcd-2345", false, true},
        {"https://sync.example.org", " AB CD 23 45 ", false, true},
        {"   ", "ABCD-2345", false, false},
        {"https://sync.example.org", "ABCD-2340", false, false}, // 0
        {"https://sync.example.org", "ABCD-2341", false, false}, // 1
        {"https://sync.example.org", "ABCI-2345", false, false},
        {"https://sync.example.org", "ABCL-2345", false, false},
        {"https://sync.example.org", "ABCO-2345", false, false},
        {"https://sync.example.org", "ABCU-2345", false, false},
        {"https://sync.example.org", "ABC-2345", false, false},
        {"https://sync.example.org", "ABCD-2345", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pairingReady(QString::fromUtf8(c.address), QString::fromUtf8(c.code), c.busy), c.ready)
            << c.address << " / " << c.code;
}

class SyncScreenTest : public ServerPageTest {
protected:
    SyncScreen* openScreen() {
        return static_cast<SyncScreen*>(open([](QWidget* parent) { return new SyncScreen(parent); }));
    }
    // Finds a field by its object name and gives null when the form is not on the page.
    QLineEdit* edit(QWidget* root, const char* name) {
        return root->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // A hidden label reads as empty, just like a missing one, so a text left in a label that is no
    // longer shown cannot pass for the current one.
    QString labelText(QWidget* root, const char* name) {
        auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
        return l && l->isVisible() ? l->text() : QString();
    }
};

TEST_F(SyncScreenTest, WithoutASyncServiceOnlyTheNoteShows) {
    // Taken away before the screen is opened, so the page is built without a service from the
    // start.
    catalog->sync = nullptr;
    SyncScreen* screen = openScreen();
    EXPECT_EQ(screen->title(), QStringLiteral("Sync"));
    EXPECT_NE(findNamed(screen, QStringLiteral("Sync is not available in this build.")), nullptr);
    // No line edit of any name may exist: without a service there is nothing to pair with.
    EXPECT_EQ(screen->findChild<QLineEdit*>(), nullptr);
}

TEST_F(SyncScreenTest, PairingFromTheFormShowsTheDeviceView) {
    SyncScreen* screen = openScreen();
    QLineEdit* address = edit(screen, "serverAddress");
    QLineEdit* code = edit(screen, "pairingCode");
    QLineEdit* name = edit(screen, "deviceName");
    ASSERT_TRUE(address && code && name);
    // The sample address is a hint, never a value: a code alone does not pair against it.
    EXPECT_EQ(address->text(), QString());
    EXPECT_EQ(address->placeholderText(), QStringLiteral("https://sync.example.org"));
    // With an empty host name the next check would compare two empty strings and prove nothing.
    ASSERT_FALSE(QSysInfo::machineHostName().isEmpty());
    EXPECT_EQ(name->text(), QSysInfo::machineHostName().left(60)) << "devices tell apart by their hosts";
    auto* button = screen->findChild<QPushButton*>(QStringLiteral("pairButton"));
    ASSERT_NE(button, nullptr);
    // The code is complete even without its hyphen, so the missing address is the one thing that
    // keeps the button disabled.
    code->setText(QStringLiteral("WXYZ2345"));
    EXPECT_FALSE(button->isEnabled()) << "no address typed";
    code->clear();
    name->clear();
    // Seventy characters are typed and sixty stay, the same limit the host name is cut to above.
    QTest::keyClicks(name, QString(70, QLatin1Char('x')));
    EXPECT_EQ(name->text().size(), 60);
    name->clear(); // an empty name keeps the button enabled and reaches the service as it is

    // The code has to be known to the server before the click. It is registered in capitals
    // without a space and typed below in small letters with one.
    server.addPairingCode(QStringLiteral("WXYZ2345"), user);
    address->setText(server.url().toString());
    code->setText(QStringLiteral("wxyz 2345"));
    EXPECT_TRUE(button->isEnabled());
    button->click();
    // Checked without a wait in between: the click itself must disable the button, or a second
    // click could start another pairing.
    EXPECT_FALSE(button->isEnabled()); // busy
    ASSERT_TRUE(
        waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("statusCard")) != nullptr; }));
    waitIdle();
    EXPECT_EQ(sync->state(), SyncState::idle);
    // The cleared name stays empty; the service does not put the host name back in its place.
    EXPECT_EQ(sync->deviceName(), QString());
    const auto pairs = server.requests();
    ASSERT_FALSE(pairs.isEmpty());
    // The code goes out exactly as typed, small letters and space included. The form accepts such
    // spellings but does not rewrite them, so matching them to the registered code is left to the
    // server.
    EXPECT_NE(pairs.first().body.indexOf("\"code\":\"wxyz 2345\""), -1) << pairs.first().body.toStdString();
}

TEST_F(SyncScreenTest, PairingFailuresShowTheirOwnWords) {
    const struct {
        // setUp runs right before its own case is typed in, so the fault of the last case cannot
        // disturb the earlier ones.
        const char* name;
        std::function<QString(TestSyncServer&)> setUp; // gives the address to type
        QString expected;
        bool prefix;
    } cases[] = {
        {"unknown code", [](TestSyncServer& s) { return s.url().toString(); },
         QStringLiteral("Unknown or expired pairing code"), false},
        {"plain http to the internet",
         [](TestSyncServer&) { return QStringLiteral("http://sync.example.org"); },
         QStringLiteral("Enter the server address, for example "), true},
        {"a reply without a token",
         [](TestSyncServer& s) {
             // The server answers with success but an empty object. A 200 alone must not count as
             // paired.
             s.addFault({QStringLiteral("POST"), QStringLiteral("/v1/pair"), 1, 200, "{}"});
             return s.url().toString();
         },
         QStringLiteral("Could not pair: "), true},
    };
    // One screen serves all three cases, so every failure also has to leave a form that can be
    // used for the next try.
    SyncScreen* screen = openScreen();
    for (const auto& c : cases) {
        edit(screen, "serverAddress")->setText(c.setUp(server));
        edit(screen, "pairingCode")->setText(QStringLiteral("ABCD-2345"));
        auto* button = screen->findChild<QPushButton*>(QStringLiteral("pairButton"));
        button->click();
        // The button is disabled while pairing runs, so its return marks the end of the attempt,
        // and the error can be read after that.
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); })) << c.name;
        const QString shown = labelText(screen, "pairingError");
        if (c.prefix)
            EXPECT_TRUE(shown.startsWith(c.expected)) << c.name << ": " << shown.toStdString();
        else
            EXPECT_EQ(shown, c.expected) << c.name;
        // A failed attempt keeps the typed code, so the user can correct the address without
        // entering it again.
        EXPECT_EQ(edit(screen, "pairingCode")->text(), QStringLiteral("ABCD-2345")) << c.name;
        EXPECT_EQ(sync->state(), SyncState::unpaired);
    }
}

TEST_F(SyncScreenTest, TheCardFollowsTheStateAndTheButtonsFollowIt) {
    pair();
    SyncScreen* screen = openScreen();
    EXPECT_EQ(labelText(screen, "syncStatus"), QStringLiteral("Up to date"));
    EXPECT_NE(findNamed(screen, QStringLiteral("Signed in as Ada on Laptop")), nullptr);
    EXPECT_NE(findNamed(screen, QStringLiteral("Server: 127.0.0.1")), nullptr);
    EXPECT_TRUE(shownButton(screen, QStringLiteral("Sync now"))->isEnabled());

    // The message in the reply's body is what the card must show beneath its own "Could not sync".
    server.addFault(
        {QStringLiteral("POST"), QStringLiteral("/v1/sync"), 1, 500, R"({"message":"Disk full"})"});
    QFuture<void> failing = sync->syncNow();
    waitIdle();
    ASSERT_TRUE(
        waitUntil([&] { return labelText(screen, "syncStatus") == QStringLiteral("Could not sync"); }));
    EXPECT_EQ(labelText(screen, "syncMessage"), QStringLiteral("Disk full"));
    // A failed pass is not a sign-out. The pairing still stands, so trying again, resetting and
    // unpairing all stay open.
    for (const char* name : {"Sync now", "Reset from server", "Unpair"})
        EXPECT_TRUE(shownButton(screen, QString::fromLatin1(name))->isEnabled()) << name;

    // Revokes the very token this device holds in its store, so the next pass is refused as a
    // whole and does not merely fail.
    server.revokeToken(store.values().value(QString::fromLatin1(SecureTokenStore::tokenKey)));
    QFuture<void> refused = sync->syncNow();
    waitIdle();
    ASSERT_TRUE(waitUntil(
        [&] { return labelText(screen, "syncStatus") == QStringLiteral("This device was signed out"); }));
    EXPECT_NE(
        findNamed(screen, QStringLiteral("The server no longer accepts this device. Your tasks are still "
                                         "here. Unpair, then pair again with a new code.")),
        nullptr);
    // Syncing and resetting both need a server that accepts this device. Unpair stays enabled
    // because it is the way out that the message names.
    EXPECT_FALSE(shownButton(screen, QStringLiteral("Sync now"))->isEnabled());
    EXPECT_FALSE(shownButton(screen, QStringLiteral("Reset from server"))->isEnabled());
    EXPECT_TRUE(shownButton(screen, QStringLiteral("Unpair"))->isEnabled());
}

// The status icons wear the colours of the status table as they are, in either theme.
TEST_F(SyncScreenTest, TheUpToDateCloudIsTheStatusGreenInBothThemes) {
    pair();
    // Looks for one pixel of exactly this colour. The format is fixed first, and the leading FF
    // asks for full opacity, so the blended pixels at the edge of the drawing do not match but a
    // solid one inside it does.
    const auto greenIn = [](const QLabel* icon) {
        const QImage drawn = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) == 0xFF058527u)
                    return true;
            }
        }
        return false;
    };
    // The theme is applied before the screen is opened, so each round checks an icon built under
    // that theme.
    for (ThemeBrightness b : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
        applyTheme(*qApp, b);
        SyncScreen* screen = openScreen();
        ASSERT_EQ(labelText(screen, "syncStatus"), QStringLiteral("Up to date"));
        auto* icon = screen->findChild<QLabel*>(QStringLiteral("syncStatusIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(greenIn(icon)) << (b == ThemeBrightness::Dark ? "dark" : "light");
    }
}

TEST_F(SyncScreenTest, SigningAnotherDeviceOutReloadsTheList) {
    // Added before this device pairs; the requests below address the phone as d1.
    server.addDevice(user, QStringLiteral("Phone"));
    pair();
    SyncScreen* screen = openScreen();
    // The device list comes from the server, so it appears some time after the page itself.
    ASSERT_TRUE(waitUntil([&] { return findNamed(screen, QStringLiteral("Phone")) != nullptr; }));
    EXPECT_NE(findNamed(screen, QStringLiteral("Laptop (this device)")), nullptr);
    // Only the other device has the button.
    ASSERT_EQ(findAllNamed(screen, QStringLiteral("Sign this device out")).size(), 1);
    // The baseline for the counts below: reading /v1/me is how the page loads its list.
    const int loads = requestCount(QStringLiteral("GET"), QStringLiteral("/v1/me"));

    // Rebuilds from the service leave the list alone.
    QFuture<void> pass = sync->syncNow();
    waitIdle();
    // Gives an unwanted reload time to reach the server; an immediate count could miss it.
    settle(100);
    EXPECT_EQ(requestCount(QStringLiteral("GET"), QStringLiteral("/v1/me")), loads);

    FakePrompts prompts;
    prompts.no();
    press(screen, QStringLiteral("Sign this device out"));
    settle(100);
    EXPECT_EQ(prompts.asked().last().title, QStringLiteral("Sign out Phone?"));
    // Declining must stop the flow before any request is sent.
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), QStringLiteral("/v1/devices/d1")), 0);

    prompts.yes();
    press(screen, QStringLiteral("Sign this device out"));
    // Phone alone being gone would also be true of a list that is empty while it reloads. Asking
    // for the laptop's row as well waits for the new list.
    ASSERT_TRUE(waitUntil([&] {
        return findNamed(screen, QStringLiteral("Phone")) == nullptr &&
               findNamed(screen, QStringLiteral("Laptop (this device)")) != nullptr;
    }));
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), QStringLiteral("/v1/devices/d1")), 1);
    // Exactly one reload follows the sign-out: the old list would still name the phone, and more
    // than one would be wasted requests.
    EXPECT_EQ(requestCount(QStringLiteral("GET"), QStringLiteral("/v1/me")), loads + 1);
}

TEST_F(SyncScreenTest, DeletingTheServerDataAsksForTheExactPhrase) {
    pair();
    SyncScreen* screen = openScreen();
    // No FakePrompts here: this flow opens a real dialog, whose field and button the test works by
    // hand.
    press(screen, QStringLiteral("Delete my data on the server"));
    settle(30);
    ASSERT_NE(dialog(), nullptr);
    auto* phrase = dialog()->findChild<QLineEdit*>(QStringLiteral("deletePhrase"));
    QAbstractButton* remove = findButton(dialog(), QStringLiteral("Delete"));
    ASSERT_TRUE(phrase && remove);
    EXPECT_FALSE(remove->isEnabled());
    // The right words in small letters do not unlock the button: case counts.
    phrase->setText(QStringLiteral("delete my data"));
    EXPECT_FALSE(remove->isEnabled());
    // Spaces around the phrase are ignored, so a pasted phrase with stray blanks still works.
    phrase->setText(QStringLiteral("  DELETE MY DATA "));
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_TRUE(barShows(QStringLiteral("Your data on the server was deleted")));
    // Deleting the data also ends the pairing, so the form takes the place of the device view.
    ASSERT_TRUE(
        waitUntil([&] { return screen->findChild<QLineEdit*>(QStringLiteral("pairingCode")) != nullptr; }));
    EXPECT_EQ(sync->state(), SyncState::unpaired);
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/v1/me/delete")), 1);
}

TEST_F(SyncScreenTest, UnpairingAsksFirstAndBringsTheFormBack) {
    pair();
    SyncScreen* screen = openScreen();
    FakePrompts prompts;
    prompts.no();
    press(screen, QStringLiteral("Unpair"));
    settle(100);
    // After a "no" the service is still paired and at rest.
    EXPECT_EQ(sync->state(), SyncState::idle);
    prompts.yes();
    press(screen, QStringLiteral("Reset from server")); // the reset asks too
    // Waits for the reset to report its end before Unpair is pressed, so the two flows do not
    // overlap.
    EXPECT_TRUE(barShows(QStringLiteral("Reset from the server")));
    // An answer is queued anew for every press that asks.
    prompts.yes();
    press(screen, QStringLiteral("Unpair"));
    ASSERT_TRUE(
        waitUntil([&] { return screen->findChild<QLineEdit*>(QStringLiteral("pairingCode")) != nullptr; }));
    EXPECT_EQ(sync->state(), SyncState::unpaired);
}

// A paired device whose keyring cannot be read yet: no pairing form (which would start the
// device over), a word on the keyring instead; the device view once the token is read.
TEST_F(SyncScreenTest, AKeyringNotReadableYetShowsNoPairingForm) {
    pair();
    // The old service shares the repository and the token store with its successor, so it is shut
    // down and left to finish before a second one is built on them.
    sync->dispose();
    ASSERT_TRUE(waitUntil([&] { return !sync->busy(); }));
    // Reads fail from here on, so the new service starts with a token it cannot get at, although
    // the device is paired.
    store.setFailure(MemorySecureStore::Failure::reads);
    auto waiting = std::make_unique<SyncService>(*repo, tokens);
    // The catalog is pointed at the new service while the old one still exists, so it never holds
    // a pointer to a destroyed one.
    catalog->sync = waiting.get();
    // The swap hands the new service to the fixture and the old one to waiting, which the next
    // line destroys. The service objects do not move, so the catalog's pointer stays good.
    std::swap(sync, waiting);
    waiting.reset();
    // The init capture runs sync->init() once, when the lambda is created. Called in the body
    // instead, it would start again at every poll.
    ASSERT_TRUE(waitUntil([&, init = sync->init()] { return init.isFinished(); }));
    ASSERT_TRUE(sync->keyringUnreadable());

    SyncScreen* screen = openScreen();
    EXPECT_NE(findNamed(screen, QStringLiteral("Waiting for the system keyring")), nullptr);
    EXPECT_EQ(screen->findChild<QLineEdit*>(QStringLiteral("pairingCode")), nullptr);

    store.setFailure(MemorySecureStore::Failure::none);
    // Readable storage alone is not enough in this flow: the service is told that the keyring is
    // there and then reads the token again.
    sync->keyringAppeared();
    EXPECT_TRUE(
        waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("statusCard")) != nullptr; }));
    EXPECT_EQ(findNamed(screen, QStringLiteral("Waiting for the system keyring")), nullptr);
    // The page goes from the waiting note to the device view, with no pairing form left behind.
    EXPECT_EQ(screen->findChild<QLineEdit*>(QStringLiteral("pairingCode")), nullptr);
}

} // namespace
} // namespace kelvarin::test
