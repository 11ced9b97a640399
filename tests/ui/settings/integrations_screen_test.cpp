// The integrations page against the test server: the set-up text, the Google status and
// its connect poll, the calendar link, API tokens with the one-time dialog, webhooks, and
// the calls a section aborts when it goes away.
#include "server_fixture.h"

#include "core/errors.h"
#include "core/format_exception.h"
#include "core/sync_transport_exception.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/integrations_screen.h"
#include "ui/settings/integrations_sections.h"
#include "ui/settings/server_calls.h"
#include "ui/settings/show_secret.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <stdexcept>

namespace kelvarin::test {
namespace {

using Json = TestSyncServer::Json;

// A value that is one long word (a hex webhook secret, a token, a calendar link) or several
// lines shows every character, selectable, in a narrow window too: where it is wider than the
// dialog it scrolls sideways, never cut.
TEST(ShowSecret, EveryCharacterOfALongValueCanBeSeenAndSelected) {
    // 64 hex digits with no space or hyphen, so word wrapping has no place to break the value. The
    // token (124 characters) and the link (121) are long in the same way, but do contain some
    // punctuation.
    const QString hex = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
    const QString token = QStringLiteral("api-") + QString(120, QLatin1Char('k'));
    const QString link = QStringLiteral("https://sync.example.org/v1/calendar/") +
                         QString(80, QLatin1Char('c')) + QStringLiteral(".ics");
    // The only value with several lines: the link, an empty line, then the secret behind its
    // label. The webhook test further down splits a real dialog's text at this same separator.
    const QString hook = link + QStringLiteral("\n\nSecret: ") + hex;
    // Two widths times four values makes eight dialogs. The narrow width forces sideways
    // scrolling, and the wide one checks that the same layout rules hold with more room.
    for (const int width : {400, 1000}) {
        for (const QString& value : {hex, token, link, hook}) {
            SCOPED_TRACE(std::to_string(width) + " " + value.left(12).toStdString());
            // A new window for each pass, so that findChild cannot return the label of an earlier
            // value.
            KitWindow window(width, 700);
            showActive(&window);
            (void)showSecret(&window, QStringLiteral("It is shown only now."), value,
                             QStringLiteral("Secret"));
            settle();
            auto* label = window.findChild<QLabel*>(QStringLiteral("secret"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), value);
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
            // A label smaller than its size hint would clip its text, even though text() still
            // returns all of it. That is why the geometry is checked as well as the string.
            EXPECT_GE(label->width(), label->sizeHint().width()) << "laid out whole";
            EXPECT_GE(label->height(), label->sizeHint().height()) << "every line";
            // What the dialog shows of it, plus how far it scrolls, covers the whole value.
            auto* strip = window.findChild<QScrollArea*>(QStringLiteral("secretStrip"));
            ASSERT_NE(strip, nullptr);
            // A scroll bar's maximum is the content width less the visible width. With a viewport
            // of 300 and a label of 900 it has to reach at least 600, or the end of the value
            // could never be scrolled into view.
            EXPECT_GE(strip->viewport()->width() + strip->horizontalScrollBar()->maximum(), label->width());
            // The right edge of the strip in window coordinates. Without this check, a dialog that
            // simply grew past the window would pass the scroll check above while part of the
            // value lay outside.
            EXPECT_LE(strip->mapTo(&window, QPoint(strip->width(), 0)).x(), width) << "inside the window";
        }
    }
}

TEST(IntegrationsText, FailureTextIsTheTransportMessageOrTheFirstLine) {
    // Transport messages are shown as they are, including a second line. Other exceptions get a
    // prefix and are cut at the first line break, so "first\nsecond" keeps only "first", while
    // "plain" has no break and stays whole.
    const struct {
        std::exception_ptr error;
        const char* expected;
    } cases[] = {
        {std::make_exception_ptr(SyncTransportException(QStringLiteral("The server answered 500"))),
         "The server answered 500"},
        {std::make_exception_ptr(SyncTransportException(QStringLiteral("two\nlines"))), "two\nlines"},
        {std::make_exception_ptr(FormatException(QStringLiteral("first\nsecond"))),
         "Something went wrong: first"},
        {std::make_exception_ptr(std::runtime_error("plain")), "Something went wrong: plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverFailureText(c.error), QString::fromUtf8(c.expected));
}

// Fixture for tests of the whole page. A test first sets up the server state, then opens the
// screen and waits for text to appear, because the sections fill in from answers that arrive
// through the event loop.
class IntegrationsTest : public ServerPageTest {
protected:
    // At 20 ms, sixty polls take little more than a second. At the 3000 ms put back by the
    // destructor they would take three minutes.
    IntegrationsTest() { integrations::setPollInterval(std::chrono::milliseconds(20)); }
    // The interval and the time zone source are set through free functions and outlive the
    // fixture, so both are put back here. Otherwise the next test would run with this one's fast
    // polling or fixed zone.
    ~IntegrationsTest() override {
        integrations::setPollInterval(std::chrono::milliseconds(3000));
        integrations::setTimeZoneSource({});
    }
    // The 100 ms lets the page build and send its first requests, but does not promise that the
    // answers are in. Tests still wait for the text they need.
    QWidget* openScreen() {
        QWidget* page = open([](QWidget* parent) { return new IntegrationsScreen(parent); });
        settle(100);
        return page;
    }
    // Returns null when the page has no such section, which is what the unpaired test checks for.
    QWidget* section(QWidget* page, const char* name) {
        return page->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Shown, or shown soon: a rebuilt part shows its widgets from the event loop.
    bool shows(QWidget* root, const QString& text) {
        // Can itself block for up to 3 seconds, so a waitUntil around it may run longer than its
        // own limit suggests.
        return waitUntil([&] { return findNamed(root, text) != nullptr; }, 3000);
    }
    // Looks once after a short pause and would miss a widget that arrives later. Call it only
    // after waiting for other text of the same state, so that the part is known to be built.
    bool absent(QWidget* root, const QString& text) {
        settle(30);
        return findNamed(root, text) == nullptr;
    }
    // Starts from a server that is configured but not connected, and lays the given fields over
    // that. A case names only what differs: {"connected", true} still leaves "configured" true,
    // and empty fields change nothing.
    void googleStatus(const Json& fields) {
        Json status = {{"configured", true},     {"connected", false},  {"calendarReady", false},
                       {"timeZone", nullptr},    {"lastSync", nullptr}, {"lastError", nullptr},
                       {"needsReconnect", false}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            status[it.key()] = it.value();
        server.setGoogleStatus(user, status);
    }
    // The top overlay is open (not closing) and shows `text`.
    bool dialogShows(const QString& text) {
        Overlay* top = dialog();
        return top && !top->isClosing() && findNamed(top, text) != nullptr;
    }
    // No tick after the requests under way have been answered.
    void expectPollStopped(QWidget* google) {
        // The cast gives null for a missing section or another widget type. A failed ASSERT in
        // this helper returns from the helper only, so the calling test carries on after it.
        auto* section = qobject_cast<GoogleSection*>(google);
        ASSERT_NE(section, nullptr);
        // A request still under way could bring an answer that changes the state, so the count is
        // taken only once none is running.
        ASSERT_TRUE(waitUntil([&] { return section->calls().running() == 0; }));
        const int polls = googlePolls();
        // Room for about ten polls at the 20 ms interval, so an unchanged count means that the
        // timer has really stopped.
        settle(200);
        EXPECT_EQ(googlePolls(), polls);
        EXPECT_FALSE(section->waiting());
    }
    // Counts status requests from the start of the test, including the one made when the page
    // loads. Compare two readings to measure polling alone.
    int googlePolls() { return requestCount(QStringLiteral("GET"), QStringLiteral("/v1/google")); }
};

// pair() is left out on purpose: the lack of a sync server is the state under test, and no section
// may be built then.
TEST_F(IntegrationsTest, UnpairedShowsOnlyTheSetUpText) {
    QWidget* page = openScreen();
    EXPECT_TRUE(
        shows(page, QStringLiteral("These connect through your sync server. Set up sync first (Settings, "
                                   "Sync), then come back here.")));
    EXPECT_EQ(section(page, "googleSection"), nullptr);
}

// The order of the cases is the order of precedence. The second one is connected and needs a new
// sign-in at once: the sign-in wins, and both the raw error and "Sync now" stay hidden. In the
// third, the error is shown next to the normal buttons.
TEST_F(IntegrationsTest, TheGoogleStatusTakesTheFirstCaseThatApplies) {
    pair();
    const struct {
        const char* name;
        Json status;
        QStringList shown;
        QStringList hidden;
    } cases[] = {
        {"not configured",
         {{"configured", false}},
         {QStringLiteral(
             "Your server is not set up for Google yet. The person who runs it needs a Google \"OAuth "
             "client\" and to start the server with its id and secret. The steps are in the server "
             "README, under Google Calendar.")},
         {QStringLiteral("Connect Google Calendar"), QStringLiteral("Sync now"),
          QStringLiteral("Disconnect")}},
        {"needs reconnect",
         {{"connected", true}, {"needsReconnect", true}, {"lastError", "token expired"}},
         {QStringLiteral("Google needs you to sign in again"), QStringLiteral("Connect again"),
          QStringLiteral("Disconnect"), QStringLiteral("Not synced yet")},
         {QStringLiteral("token expired"), QStringLiteral("Sync now")}},
        {"connected",
         {{"connected", true}, {"lastSync", 1773144000}, {"lastError", "quota"}},
         {QStringLiteral("Connected"), QStringLiteral("Last synced 2026-03-10 12:00 · time zone "),
          QStringLiteral("quota"), QStringLiteral("Sync now"), QStringLiteral("Disconnect")},
         {QStringLiteral("Connect again")}},
        {"not connected", {}, {QStringLiteral("Connect Google Calendar")}, {QStringLiteral("Disconnect")}},
    };
    // The lastSync value 1773144000 is 2026-03-10 12:00 in UTC, so the expected text holds where
    // the page shows times in UTC.
    for (const auto& c : cases) {
        // The status has to be in place before the page opens, since the section asks for it while
        // loading.
        googleStatus(c.status);
        QWidget* page = openScreen();
        QWidget* google = section(page, "googleSection");
        // Waits for the first expected text before anything is checked as hidden. On a section
        // that is still empty, every hidden text would pass for nothing.
        ASSERT_TRUE(waitUntil([&] { return shows(google, c.shown.first()); })) << c.name;
        for (const QString& text : c.shown)
            EXPECT_TRUE(shows(google, text)) << c.name << ": " << text.toStdString();
        for (const QString& text : c.hidden)
            EXPECT_TRUE(absent(google, text)) << c.name << ": " << text.toStdString();
        // Removes the page so that the next case opens a new one, which asks the server again.
        window->stack().pop();
        settle(20);
    }
}

TEST_F(IntegrationsTest, ConnectPollsUntilTheServerReportsTheConnection) {
    pair();
    // A fixed zone makes the request body below the same on every machine.
    integrations::setTimeZoneSource([] { return QByteArray("Europe/Berlin"); });
    QWidget* page = openScreen();
    QWidget* google = section(page, "googleSection");
    ASSERT_TRUE(waitUntil([&] { return shows(google, QStringLiteral("Connect Google Calendar")); }));
    // The user signs in with Google in the browser while the page polls.
    server.connectGoogleAfter(user, 3);
    press(google, QStringLiteral("Connect Google Calendar"));
    ASSERT_TRUE(waitUntil([&] { return shows(google, QStringLiteral("Waiting for Google…")); }));
    // The waiting text sits on the button itself, which is disabled so that a second press cannot
    // start another round of polling.
    EXPECT_FALSE(shownButton(google, QStringLiteral("Waiting for Google…"))->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return shows(google, QStringLiteral("Connected")); }));
    ASSERT_EQ(browser.addresses.size(), 1);
    EXPECT_EQ(browser.addresses.first().host(), QStringLiteral("accounts.example.test"));
    const auto requests = server.requests();
    bool zoneSent = false;
    // The zone must be in the body of the connect request, not just in some request. The match is
    // on raw JSON text, so a space after the colon would make it fail.
    for (const auto& r : requests)
        zoneSent = zoneSent || (r.segments.join(u'/') == QStringLiteral("v1/google/connect") &&
                                r.body.contains("\"timeZone\":\"Europe/Berlin\""));
    EXPECT_TRUE(zoneSent);
    expectPollStopped(google); // at the connection
}

TEST_F(IntegrationsTest, ConnectGivesUpAfterSixtyPolls) {
    pair();
    // A source that knows no zone gives an empty name, and the request must then carry "UTC", as
    // checked at the end.
    integrations::setTimeZoneSource([] { return QByteArray(); });
    QWidget* page = openScreen();
    QWidget* google = section(page, "googleSection");
    ASSERT_TRUE(waitUntil([&] { return shows(google, QStringLiteral("Connect Google Calendar")); }));
    // The page has already asked for the status once while loading, so the polls are counted from
    // here.
    const int before = googlePolls();
    press(google, QStringLiteral("Connect Google Calendar"));
    // This wait cannot be left out: the button has the same text before the press and after giving
    // up, so the next wait would otherwise succeed at once.
    ASSERT_TRUE(waitUntil([&] { return shows(google, QStringLiteral("Waiting for Google…")); }));
    ASSERT_TRUE(waitUntil([&] { return shows(google, QStringLiteral("Connect Google Calendar")); }, 15000));
    EXPECT_TRUE(shownButton(google, QStringLiteral("Connect Google Calendar"))->isEnabled());
    expectPollStopped(google);
    // Read after polling has stopped, so the number is final. It is a lower bound, which leaves
    // room for a further status request outside the poll.
    EXPECT_GE(googlePolls() - before, integrations::kMaxPolls);
    bool utc = false;
    for (const auto& r : server.requests())
        utc = utc || r.body.contains("\"timeZone\":\"UTC\"");
    EXPECT_TRUE(utc);
}

// An address without a host is refused before it reaches the browser, a good one is handed over
// but the browser fails, and a script address is rejected as an unexpected answer. The first two
// end in the same message, the third in another.
TEST_F(IntegrationsTest, OnlyAWebPageGoesToTheBrowser) {
    pair();
    const struct {
        const char* consent;
        bool browserWorks;
        const char* message;
    } cases[] = {
        {"https:no-host", true, "Could not open the browser."},
        {"https://accounts.example.test/consent", false, "Could not open the browser."},
        {"javascript:alert(1)", true, "Something went wrong: The server sent something unexpected: url"},
    };
    for (const auto& c : cases) {
        server.setGoogleConsentUrl(user, QString::fromUtf8(c.consent));
        browser.opens = c.browserWorks;
        // The record of opened addresses lasts through the whole test, so it is emptied for each
        // case.
        browser.addresses.clear();
        QWidget* page = openScreen();
        QWidget* google = section(page, "googleSection");
        ASSERT_TRUE(waitUntil([&] { return shows(google, QStringLiteral("Connect Google Calendar")); }));
        press(google, QStringLiteral("Connect Google Calendar"));
        ASSERT_TRUE(waitUntil([&] {
            return google->findChild<QLabel*>(QStringLiteral("googleMessage")) != nullptr;
        })) << c.consent;
        const QString message = google->findChild<QLabel*>(QStringLiteral("googleMessage"))->text();
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message)))
            << c.consent << ": " << message.toStdString();
        // An address is recorded even when the browser fails to open it. Only the second case has
        // a failing browser, so it expects one address and the other two expect none.
        EXPECT_EQ(browser.addresses.size(), c.browserWorks ? 0 : 1) << c.consent;
        // After a failure the button is back and enabled, so the user can try again without
        // reopening the page.
        EXPECT_TRUE(shownButton(google, QStringLiteral("Connect Google Calendar"))->isEnabled());
        window->stack().pop();
        settle(20);
    }
}

TEST_F(IntegrationsTest, TokensForBothAnswersAndACancelledChoice) {
    pair();
    // One revoked token and one live token. Only the live one may get a row, though both stay in
    // the server's list and count in the total at the end.
    server.setIntegrationList(
        user, QStringLiteral("apiTokens"),
        Json::array(
            {{{"id", "t1"}, {"name", "old"}, {"readOnly", true}, {"lastUsed", nullptr}, {"revoked", true}},
             {{"id", "t2"},
              {"name", "backup"},
              {"readOnly", true},
              {"lastUsed", nullptr},
              {"revoked", false}}}));
    QWidget* page = openScreen();
    QWidget* tokensPart = section(page, "tokensSection");
    ASSERT_TRUE(waitUntil([&] { return shows(tokensPart, QStringLiteral("backup")); }));
    EXPECT_TRUE(absent(tokensPart, QStringLiteral("old")));
    EXPECT_TRUE(shows(tokensPart, QStringLiteral("Read only · never used")));

    FakePrompts prompts;
    // A cancelled choice creates nothing.
    prompts.text(QStringLiteral("  deploy  "));
    press(tokensPart, QStringLiteral("New token"));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("What may it do?")); }));
    dialog()->dismiss();
    // Nothing visible marks a request that was not sent, so the test gives one time to arrive
    // before counting.
    settle(100);
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/v1/api-tokens")), 0);

    // Goes through both answers with the same name, which also shows that two tokens may share a
    // name and each keep a row.
    for (const bool readOnly : {true, false}) {
        prompts.text(QStringLiteral("  deploy  "));
        press(tokensPart, QStringLiteral("New token"));
        ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("What may it do?")); }));
        press(dialog(), readOnly ? QStringLiteral("Read only") : QStringLiteral("Read and change"));
        ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("Your API token")); }));
        auto* secret = dialog()->findChild<QLabel*>(QStringLiteral("secret"));
        ASSERT_NE(secret, nullptr);
        EXPECT_TRUE(secret->text().startsWith(QStringLiteral("api-")));
        EXPECT_TRUE(
            shows(dialog(), QStringLiteral("Use it as \"Authorization: Bearer <token>\" on ") +
                                server.url().toString() +
                                QStringLiteral("/api/v1/tasks and the other API addresses. It is shown "
                                               "only now.")));
        // Kept to check that "Copy" leaves this same dialog open. The secret is shown only once,
        // so closing on copy would take away the chance to read it.
        Overlay* shown = dialog();
        press(shown, QStringLiteral("Copy"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), secret->text());
        EXPECT_TRUE(barShows(QStringLiteral("Copied")));
        EXPECT_EQ(dialog(), shown);
        press(shown, QStringLiteral("Done"));
        // The next pass looks at the top dialog again, so this one has to be gone first.
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    }
    // Two seeded tokens plus two new ones: index 2 is the read-only one and index 3 the one that
    // may change things. The name is stored as "deploy", without the spaces typed around it.
    const Json list = server.integrations(user)["apiTokens"];
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2]["name"], "deploy");
    EXPECT_EQ(list[2]["readOnly"], true);
    EXPECT_EQ(list[3]["readOnly"], false);
    ASSERT_TRUE(waitUntil([&] { return findAllNamed(tokensPart, QStringLiteral("deploy")).size() == 2; }));
}

TEST_F(IntegrationsTest, AFailingHooksListFailsTheWholeSection) {
    pair();
    // This list loads well, so a missing row below can only come from the failure of the other
    // list.
    server.setIntegrationList(
        user, QStringLiteral("webhooks"),
        Json::array(
            {{{"id", "w1"}, {"url", "https://a.example.com/h"}, {"active", true}, {"lastStatus", nullptr}}}));
    server.addFault({QStringLiteral("GET"), QStringLiteral("/v1/inbound-hooks"), 1, 500,
                     R"({"message":"Hooks are down"})"});
    QWidget* page = openScreen();
    QWidget* hooks = section(page, "webhooksSection");
    // The message in the error body is what the user sees. Waiting for it first makes the checks
    // for absent rows and buttons meaningful.
    ASSERT_TRUE(waitUntil([&] { return shows(hooks, QStringLiteral("Hooks are down")); }));
    EXPECT_TRUE(absent(hooks, QStringLiteral("https://a.example.com/h")));
    EXPECT_TRUE(absent(hooks, QStringLiteral("Send events to…")));
    EXPECT_TRUE(absent(hooks, QStringLiteral("Accept tasks from…")));
}

TEST_F(IntegrationsTest, WebhookRowsAndTheIncomingHookSecret) {
    pair();
    server.setIntegrationList(
        user, QStringLiteral("webhooks"),
        Json::array(
            {{{"id", "w1"}, {"url", "https://a.example.com/h"}, {"active", true}, {"lastStatus", 200}},
             {{"id", "w2"}, {"url", "https://b.example.com/h"}, {"active", false}, {"lastStatus", 500}}}));
    server.setIntegrationList(user, QStringLiteral("hooks"),
                              Json::array({{{"id", "h1"}, {"name", "IFTTT"}, {"lastUsed", 1773144000}}}));
    QWidget* page = openScreen();
    QWidget* hooks = section(page, "webhooksSection");
    ASSERT_TRUE(waitUntil([&] { return shows(hooks, QStringLiteral("Incoming: IFTTT")); }));
    EXPECT_TRUE(shows(hooks, QStringLiteral("Last result: 200")));
    EXPECT_TRUE(shows(hooks, QStringLiteral("Switched off after repeated failures")));
    EXPECT_TRUE(shows(hooks, QStringLiteral("Used")));
    // Only the inactive webhook offers to be turned on, while all three rows, two outgoing and one
    // incoming, can be deleted.
    EXPECT_EQ(findAllNamed(hooks, QStringLiteral("Turn on again")).size(), 1);
    EXPECT_EQ(findAllNamed(hooks, QStringLiteral("Delete")).size(), 3);

    press(hooks, QStringLiteral("Turn on again"));
    // The button goes away once the row is rebuilt as active. Index 1 in the server's list is that
    // same webhook, "w2".
    ASSERT_TRUE(waitUntil([&] { return findAllNamed(hooks, QStringLiteral("Turn on again")).isEmpty(); }));
    EXPECT_EQ(server.integrations(user)["webhooks"][1]["active"], true);

    FakePrompts prompts;
    // A name of spaces alone is empty once trimmed, so no hook may be created. The next name has
    // spaces around it and must lose them.
    prompts.text(QStringLiteral("   "));
    press(hooks, QStringLiteral("Accept tasks from…"));
    settle(100);
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/v1/inbound-hooks")), 0);
    prompts.text(QStringLiteral(" Zapier "));
    press(hooks, QStringLiteral("Accept tasks from…"));
    // The name prompt bears the same title: wait for the dialog that shows the secret.
    ASSERT_TRUE(waitUntil([&] {
        return dialogShows(QStringLiteral("Incoming webhook")) &&
               dialog()->findChild<QLabel*>(QStringLiteral("secret"));
    }));
    // Copied into a string before "Done" closes the dialog and takes the label with it.
    const QString secret = dialog()->findChild<QLabel*>(QStringLiteral("secret"))->text();
    // The address comes before the separator and the secret after it. Exactly two parts are
    // required before either is read by index.
    const QStringList parts = secret.split(QStringLiteral("\n\nSecret: "));
    ASSERT_EQ(parts.size(), 2) << secret.toStdString();
    EXPECT_EQ(QUrl(parts[0]).host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(parts[0].endsWith(QStringLiteral("/hooks/i1")));
    EXPECT_TRUE(parts[1].startsWith(QStringLiteral("hk-")));
    press(dialog(), QStringLiteral("Done"));
    ASSERT_TRUE(waitUntil([&] { return shows(hooks, QStringLiteral("Incoming: Zapier")); }));
}

// Making the first link takes nothing away, so it happens at once. Replacing one has to be
// confirmed, and a refusal must leave the existing link alone.
TEST_F(IntegrationsTest, TheCalendarLinkIsMadeOnceAndReplacedAfterAsking) {
    pair();
    QWidget* page = openScreen();
    QWidget* feed = section(page, "feedSection");
    ASSERT_TRUE(waitUntil([&] { return shows(feed, QStringLiteral("Create a calendar link")); }));
    FakePrompts prompts;
    press(feed, QStringLiteral("Create a calendar link"));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("Your calendar link")); }));
    EXPECT_TRUE(prompts.asked().isEmpty()); // the first link needs no confirmation
    EXPECT_TRUE(
        shows(dialog(), QStringLiteral("Subscribed calendars refresh on their own schedule, often every few "
                                       "hours, and cannot change your tasks.")));
    EXPECT_TRUE(
        dialog()->findChild<QLabel*>(QStringLiteral("secret"))->text().endsWith(QStringLiteral(".ics")));
    press(dialog(), QStringLiteral("Done"));
    // The button changes its text once a link exists, which shows that the section has taken in
    // the new state.
    ASSERT_TRUE(waitUntil([&] { return shows(feed, QStringLiteral("Make a new link")); }));
    // The answer is prepared before the press, so that it is ready when the question comes up.
    prompts.no();
    press(feed, QStringLiteral("Make a new link"));
    settle(100);
    EXPECT_EQ(prompts.asked().last().title, QStringLiteral("Replace the calendar link?"));
    // The one request is from the first link. A second would mean that the link was replaced in
    // spite of the refusal.
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/v1/calendar")), 1);
}

// A widget with calls of its own, for the abort.
TEST_F(IntegrationsTest, ASectionThatGoesAwayAbortsItsCalls) {
    pair();
    server.addFault({QStringLiteral("GET"), QStringLiteral("/v1/google"), 1, 0, {}, 8000});
    // The calls object is a child of this widget, so deleting the widget destroys it too, as
    // happens when a section goes away.
    auto* owner = new QWidget(window.get());
    auto* calls = new ServerCalls(owner);
    calls->setApi(sync->api());
    // A copy held by the test, so it can still be read after the calls object is gone. It then
    // tests as false.
    const Lifeline alive = calls->lifeline();
    bool resumed = false;
    bool cutWhenResumed = false;
    // The coroutine reaches the test's variables through this lambda object, so the lambda must
    // outlive it. A temporary lambda would leave the captures dangling after the first suspension.
    auto flow = [&]() -> QCoro::Task<void> {
        QCoro::Task<Reply<GoogleStatus>> asking =
            calls->call<GoogleStatus>([](ServerApi& api) { return api.googleStatus(); });
        Reply<GoogleStatus> reply = co_await asking;
        resumed = true;
        // Noted at the moment of resuming: the owner has to be gone already, and the reply has to
        // be a failure rather than a late answer.
        cutWhenResumed = !alive && !reply.ok();
    };
    // The task is kept in a variable while the coroutine waits for its reply.
    QCoro::Task<void> running = flow();
    // The request must have reached the server before the delete, so that a call under way is cut
    // and not one that never started.
    ASSERT_TRUE(waitUntil([&] { return googlePolls() == 1; }));
    EXPECT_EQ(calls->running(), 1);
    QElapsedTimer clock;
    clock.start();
    // From here on the calls pointer is dangling. Only the lifeline and the two flags may be used.
    delete owner;
    // The waiting coroutine must be resumed even though its calls object is gone; otherwise code
    // after the co_await would never run. The clock then checks that this happened soon after the
    // delete.
    ASSERT_TRUE(waitUntil([&] { return resumed; }, 3000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(cutWhenResumed);
}

} // namespace
} // namespace kelvarin::test
