/*
 * Sends messages to an IntentRouter and checks what the user is told, what is written and what is
 * opened. RouterTest sets up the catalog, a window and recording destinations, with FakeStore in
 * the place of the attachment store, so results can be read back from the repository or from the
 * recorded lists. Cases that fit one pattern (add tasks, send one message, compare) are rows of a
 * table run by a single parameterised test. The plain tests after it cover what needs several
 * messages or control over timing: navigation, waiting for the root stack, two messages at once,
 * and which shared copies are deleted.
 */
#include "ui/shell/intent_router.h"

#include "core/errors.h"
#include "core/rule_exception.h"
#include "platform/attachment_store.h"
#include "ui/kit/first_of.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"

#include "ui/state/catalog_fixture.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The real store, except for the files it is told to refuse (as over the size limit) or
// to fail on (a fault that is not ours). Every call is recorded as "name|MIME type".
class FakeStore : public AttachmentStore {
public:
    using AttachmentStore::AttachmentStore;

    QFuture<Attachment> attachStream(const QString& taskId, ByteChunks stream, const QString& fileName,
                                     const std::optional<QString>& body,
                                     const std::optional<QString>& mimeType) override {
        // Recorded before either list is consulted, so a refused or failing file shows up in the
        // calls too. A missing MIME type is written as "none", which keeps it apart from an empty
        // string.
        calls.append(fileName + QLatin1Char('|') + mimeType.value_or(QStringLiteral("none")));
        // Failures come back inside the future rather than being thrown from the call, so the
        // router meets them where it waits for the result. The stream is left unread in both
        // cases.
        if (refused.contains(fileName))
            return QtFuture::makeExceptionalFuture<Attachment>(
                std::make_exception_ptr(RuleException(QStringLiteral("Files are limited to 100 MB"))));
        // The text has two lines on purpose: the case that uses it expects the message bar to show
        // just "disk failed", the first of them.
        if (broken.contains(fileName))
            return QtFuture::makeExceptionalFuture<Attachment>(
                std::make_exception_ptr(std::runtime_error("disk failed\nat block 7")));
        return AttachmentStore::attachStream(taskId, std::move(stream), fileName, body, mimeType);
    }

    // Both sets are matched against the exact file name and start empty, so without further setup
    // each file goes to the real store.
    QSet<QString> refused;
    QSet<QString> broken;
    QStringList calls;
};

// A window with an app scope, a navigation stack and a message bar whose every text is
// recorded; destinations that record what they open; the router over them.
class RouterTest : public CatalogFixture {
public:
    using CatalogFixture::catalog;
    using CatalogFixture::m_repo;

    RouterTest() {
        waitForCatalog();
        // Two levels below the temporary folder, which leaves room for files outside the share
        // folder and makes "/../../" from here land in the temporary folder itself.
        m_shares = m_dir.filePath(QStringLiteral("Kelvarin/incoming"));
        QDir().mkpath(m_shares);
        // The attachments folder lies apart from the share folder, so stored attachments do not
        // disturb the checks on which shared copies are left.
        m_store = std::make_unique<FakeStore>(*m_repo, m_dir.filePath(QStringLiteral("attachments")));
        catalog().attachments = m_store.get();
        m_window = std::make_unique<KitWindow>();
        Destinations d;
        d.showQuickAdd = [this](QWidget*, const QuickAddDefaults& defaults) {
            sheets.append(defaults.initialText);
            // The promise is shared because the list must keep it after this lambda returns.
            // Destroying a started QPromise before it is finished would cancel its future, and a
            // held sheet would then look closed.
            auto closed = std::make_shared<QPromise<void>>();
            closed->start();
            if (!holdSheets)
                closed->finish();
            openSheets.append(closed);
            return closed->future();
        };
        d.search = [this](QWidget* parent) {
            ++searches;
            return titledPage(parent, QStringLiteral("Search"));
        };
        d.taskDetail = [this](QWidget* parent, const QString& id) {
            opened.append(id);
            return titledPage(parent, QStringLiteral("Task"));
        };
        new AppScope(m_window.get(), catalog(), *m_repo, d);
        // The window serves as the context object, so the connection ends with it and nothing is
        // appended to the list after the window is destroyed.
        QObject::connect(&m_window->host(), &OverlayHost::barShown, m_window.get(),
                         [this](const QString& text) { said.append(text); });
        m_router = std::make_unique<IntentRouter>(
            catalog(),
            [this]() -> NavStack* {
                // The count goes up before the comparison: with stackAfterChecks at 0 the first
                // check already gets the stack, with 2 the first two get null and the third gets
                // it.
                ++checks;
                return checks > stackAfterChecks ? &m_window->stack() : nullptr;
            },
            m_shares);
    }
    ~RouterTest() override {
        // The router goes first because its stack callback dereferences the window. Doing this
        // here, not in the implicit member destruction, lets settle run while the store and the
        // recording lists still exist.
        m_router.reset();
        m_window.reset();
        settle(0);
    }

    // Blocks until the router's future has finished. An add whose sheet is held open would not
    // return from here, so the test that holds sheets calls the router directly.
    void handle(const IntentMessage& message) { await(m_router->handle(message)); }

    // A file with `bytes` at `relative` (under the share folder unless `outside`).
    SharedFile file(const QString& relative, const QString& mimeType = {}, bool outside = false,
                    const QByteArray& bytes = "some bytes") {
        // The path is joined as plain text and missing parent folders are created, so `relative`
        // may name a sub-folder. The display name is just its last part: "deep/b.txt" gives
        // "b.txt".
        const QString path = (outside ? m_dir.path() : m_shares) + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A non-fatal check, since an ASSERT macro needs a function returning void. The QFile
        // closes, and so flushes, as the function returns, so the caller gets a completely written
        // file.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return SharedFile{path, QFileInfo(relative).fileName(), mimeType};
    }

    // Starts a new watch on each call and takes its first value, so a test sees the state at that
    // moment and not an earlier list.
    TaskList openTasks() { return await(firstOf(m_repo->watchAllOpen())); }
    QStringList openTitles() {
        QStringList titles;
        for (const Task& t : openTasks())
            titles.append(t.title);
        return titles;
    }
    // Compares the whole title, case included. With duplicate titles the first in list order is
    // returned, and with none the result is empty, so callers assert on it before dereferencing.
    std::optional<Task> openTask(const QString& title) {
        for (const Task& t : openTasks()) {
            if (t.title == title)
                return t;
        }
        return std::nullopt;
    }
    // "name MIME type" of each attachment of the task.
    QStringList attached(const QString& taskId) {
        QStringList out;
        for (const Attachment& a : await(firstOf(m_repo->watchTaskAttachments(taskId))))
            out.append(a.fileName + QLatin1Char(' ') + a.mimeType);
        return out;
    }
    QStringList commentBodies(const QString& taskId) {
        QStringList out;
        for (const Comment& c : await(firstOf(m_repo->watchComments(taskId))))
            out.append(c.body);
        return out;
    }

    // The folder handed to the router as its share folder; copies inside it are the ones it may
    // delete.
    QString m_shares;
    std::unique_ptr<FakeStore> m_store;
    std::unique_ptr<KitWindow> m_window;
    std::unique_ptr<IntentRouter> m_router;

    // What the user saw, and what the destinations were asked to open.
    QStringList said;
    QStringList sheets;
    QStringList opened;
    int searches = 0;
    // Sheets stay open until the test finishes their promises.
    bool holdSheets = false;
    // One promise per sheet in the order they were opened, including those already finished, so an
    // index here matches the same index in `sheets`.
    QList<std::shared_ptr<QPromise<void>>> openSheets;
    // The key answers the stack from check number stackAfterChecks + 1 on.
    int checks = 0;
    int stackAfterChecks = 0;
};

// Leaves `direct`, `files` and `unreadable` at their defaults; cases that need them set them on
// the returned message. An omitted text stays nullopt, which differs from an empty one.
IntentMessage message(const QString& kind, std::optional<QString> text = std::nullopt,
                      std::optional<QString> subject = std::nullopt) {
    IntentMessage m;
    m.kind = kind;
    m.text = std::move(text);
    m.subject = std::move(subject);
    return m;
}

// Longer than the 200 units a title may have, so a cut is visible in the result.
const QString kLongLine = QString(250, QLatin1Char('a'));
// A line whose 200th unit would be the first half of an emoji.
const QString kPairAtCut =
    QString(199, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x8E\x89") + QStringLiteral("tail");

// One row of the table. `said` and `sheets` are compared as whole lists, so an unexpected extra
// message or sheet fails the case just as a missing one does.
struct Case {
    const char* name;
    QStringList tasks; // open tasks added first, in this order
    // A function, not a finished message, because some cases must first write files into the
    // fixture's folder or change its store, and the fixture exists only while the test runs.
    std::function<IntentMessage(RouterTest&)> message;
    QStringList said;
    QStringList sheets;
    // May be left empty when the two lists already say all there is to check.
    std::function<void(RouterTest&)> check;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is reported by its name
// instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class RouterCases : public RouterTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RouterCases, SaysAndWritesWhatTheMessageAsks) {
    const Case& c = GetParam();
    for (const QString& title : c.tasks)
        addTask(title);
    // The message is built after the tasks were added and just before it is sent, so setup done
    // inside the builder is in force for this one call.
    handle(c.message(*this));
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(sheets, c.sheets);
    if (c.check)
        c.check(*this);
}

// Must stay below kLongLine and kPairAtCut: the rows copy them while the table is initialised, and
// within one source file such initialisation runs from top to bottom.
const Case kCases[] = {
    {"CompleteTakesTheExactTitleBeforeAnEarlierContainingOne",
     {"Call mom about the party", "Call Mom", "Buy milk"},
     [](RouterTest&) { return message("complete", "call MOM"); },
     {"Completed: Call Mom"},
     {},
     [](RouterTest& t) {
         // "call MOM" is contained in the first title as well, ignoring case, yet the second one
         // goes: a full match beats list order.
         EXPECT_EQ(t.openTitles(), (QStringList{"Call mom about the party", "Buy milk"}));
     }},
    {"CompleteFallsBackToTheFirstContainingTitle",
     {"Water the plants", "Plant seeds", "Plan the week"},
     [](RouterTest&) { return message("complete", "PLANT"); },
     {"Completed: Water the plants"},
     {},
     [](RouterTest& t) {
         // "PLANT" is found inside "Water the plants" and at the start of "Plant seeds". The
         // earlier task wins, so a match at the start counts for nothing extra.
         EXPECT_EQ(t.openTitles(), (QStringList{"Plant seeds", "Plan the week"}));
     }},
    {"CompleteWithoutAMatchQuotesTheNameAsGiven",
     {"Buy milk"},
     [](RouterTest&) { return message("complete", "Pay Rent"); },
     {"No open task called \"Pay Rent\""},
     {},
     [](RouterTest& t) { EXPECT_EQ(t.openTitles(), QStringList{"Buy milk"}); }},
    {"CompleteWithAnEmptyNameCompletesNothing",
     {"Buy milk"},
     [](RouterTest&) { return message("complete", ""); },
     {"Say which task to complete"},
     {},
     [](RouterTest& t) { EXPECT_EQ(t.openTitles(), QStringList{"Buy milk"}); }},
    {"CompleteWithoutANameCompletesNothing",
     {"Buy milk"},
     [](RouterTest&) { return message("complete"); },
     {"Say which task to complete"},
     {},
     [](RouterTest& t) { EXPECT_EQ(t.openTitles(), QStringList{"Buy milk"}); }},
    {"DirectAddCreatesTheMissingProject",
     {},
     [](RouterTest&) {
         // The line is parsed: "#Errands" becomes the project and "p2" the priority, which leaves
         // "Buy stamps" as the title and in the message.
         IntentMessage m = message("add", "Buy stamps #Errands p2");
         m.direct = true;
         return m;
     },
     {"Added: Buy stamps"},
     {},
     [](RouterTest& t) {
         const std::optional<Task> task = t.openTask(QStringLiteral("Buy stamps"));
         ASSERT_TRUE(task);
         EXPECT_EQ(task->priority, 2);
         // The new project's id is not known beforehand, so it is looked up by name and then
         // compared with the task's.
         std::optional<QString> errands;
         for (const Project& p : await(firstOf(t.m_repo->watchProjects())))
             if (p.name == QLatin1String("Errands"))
                 errands = p.id;
         ASSERT_TRUE(errands) << "the project the line names was created";
         EXPECT_EQ(task->projectId, *errands);
     }},
    {"DirectAddOfAPriorityAloneAddsNothing",
     {},
     [](RouterTest&) {
         // "p1" is taken as a priority, so no title remains and the add is turned down with a
         // message.
         IntentMessage m = message("add", "p1");
         m.direct = true;
         return m;
     },
     {"A task needs a title"},
     {},
     [](RouterTest& t) { EXPECT_TRUE(t.openTitles().isEmpty()); }},
    {"AddWithoutDirectOpensTheSheetWithTheText",
     {},
     [](RouterTest&) { return message("add", "Buy stamps tomorrow"); },
     {},
     {"Buy stamps tomorrow"},
     [](RouterTest& t) { EXPECT_TRUE(t.openTitles().isEmpty()); }},
    {"ShareOfALongTextWithoutFilesOpensTheSheetWithAllOfIt",
     {},
     [](RouterTest&) { return message("share", QString(kLongLine + "\nsecond line")); },
     {},
     {QString(kLongLine + "\nsecond line")},
     [](RouterTest& t) { EXPECT_TRUE(t.openTitles().isEmpty()); }},
    {"ShareOfSubjectAndTextWithoutFilesJoinsThem",
     {},
     [](RouterTest&) { return message("share", "see the link", "Article"); },
     {},
     {"Article see the link"},
     {}},
    {"ShareLeavesOutASubjectTheTextHolds",
     {},
     [](RouterTest&) { return message("share", "Article: see the link", "Article"); },
     {},
     {"Article: see the link"},
     {}},
    {"ShareOfALongLineWithAFileCutsTheTitleTo200",
     {},
     [](RouterTest& t) {
         // With a file attached the share becomes a task at once instead of opening the sheet. The
         // title is taken from the first line, 250 units cut to 200, and the second line stays out
         // of it.
         IntentMessage m = message("share", QString(kLongLine + "\nsecond line"));
         m.files = {t.file("note.txt", "text/plain")};
         return m;
     },
     {"Added to Inbox with 1 file"},
     {},
     [](RouterTest& t) {
         EXPECT_EQ(t.openTitles(), QStringList{QString(200, QLatin1Char('a'))});
         EXPECT_EQ(t.attached(t.openTasks().first().id), QStringList{"note.txt text/plain"});
     }},
    {"TheTitleCutNeverSplitsASurrogatePair",
     {},
     [](RouterTest& t) {
         // Units 0 to 198 are "b" and the emoji takes units 199 and 200. A cut at 200 would keep
         // half of it, so the title ends one unit earlier, at 199.
         IntentMessage m = message("share", kPairAtCut);
         m.files = {t.file("note.txt")};
         return m;
     },
     {"Added to Inbox with 1 file"},
     {},
     [](RouterTest& t) { EXPECT_EQ(t.openTitles(), QStringList{QString(199, QLatin1Char('b'))}); }},
    {"ShareTitledBySubjectKeepsTheTextAsAComment",
     {},
     [](RouterTest& t) {
         // The subject wins over the text as the title source, and just its first line is used.
         // The text would otherwise be lost, so it is kept as a comment.
         IntentMessage m = message("share", "Bring the passport", "Trip notes\nfrom Anna");
         m.files = {t.file("ticket.pdf", "application/pdf")};
         return m;
     },
     {"Added to Inbox with 1 file"},
     {},
     [](RouterTest& t) {
         const std::optional<Task> task = t.openTask(QStringLiteral("Trip notes"));
         ASSERT_TRUE(task);
         EXPECT_EQ(task->projectId, QStringLiteral("inbox"));
         EXPECT_TRUE(t.commentBodies(task->id).contains(QStringLiteral("Bring the passport")));
     }},
    {"ShareOfFilesAloneIsTitledByTheFirstName",
     {},
     [](RouterTest& t) {
         IntentMessage m = message("share");
         m.files = {t.file("scan.png"), t.file("scan-2.png")};
         return m;
     },
     {"Added to Inbox with 2 files"},
     {},
     [](RouterTest& t) {
         EXPECT_EQ(t.openTitles(), QStringList{"scan.png"});
         EXPECT_EQ(t.m_store->calls, (QStringList{"scan.png|none", "scan-2.png|none"}))
             << "an empty MIME type is passed as none";
     }},
    {"ARefusedFileIsNamedAndEveryCopyIsDeleted",
     {},
     [](RouterTest& t) {
         // A refusal is a RuleException, which is reported under the file's name while the loop
         // goes on. Of three files two are attached, hence "2 files" in the closing message, which
         // comes after the refusal.
         t.m_store->refused = {QStringLiteral("big.bin")};
         IntentMessage m = message("share", "Papers");
         m.files = {t.file("a.txt", "text/plain"), t.file("big.bin"), t.file("c.pdf", "application/pdf")};
         return m;
     },
     {"big.bin: Files are limited to 100 MB", "Added to Inbox with 2 files"},
     {},
     [](RouterTest& t) {
         const std::optional<Task> task = t.openTask(QStringLiteral("Papers"));
         ASSERT_TRUE(task);
         EXPECT_EQ(t.attached(task->id), (QStringList{"a.txt text/plain", "c.pdf application/pdf"}));
         EXPECT_TRUE(QDir(t.m_shares).isEmpty()) << "all three local copies are deleted";
     }},
    {"TwoUnreadableFilesAndNoTextDoNothingElse",
     {},
     [](RouterTest&) {
         IntentMessage m = message("share");
         // The count stands for files that never reached the message, so `files` is empty. With no
         // text either, there is nothing to offer and no sheet opens.
         m.unreadable = 2;
         return m;
     },
     {"Could not read the 2 shared files."},
     {},
     [](RouterTest& t) { EXPECT_TRUE(t.openTitles().isEmpty()); }},
    {"OneUnreadableFileWithTextStillOffersTheText",
     {},
     [](RouterTest&) {
         IntentMessage m = message("share", "Look at this");
         m.unreadable = 1;
         return m;
     },
     {"Could not read the shared file (files over 100 MB are not accepted)."},
     {"Look at this"},
     {}},
    {"WithoutAnAttachmentStoreNoTaskIsMade",
     {},
     [](RouterTest& t) {
         // Taken away before the message is handled. The router has to notice this before it
         // creates the task, or an Inbox task without its file would be left behind.
         t.catalog().attachments = nullptr;
         IntentMessage m = message("share", "Papers");
         m.files = {t.file("a.txt")};
         return m;
     },
     {"Files cannot be attached in this build"},
     {},
     [](RouterTest& t) { EXPECT_TRUE(t.openTitles().isEmpty()); }},
    {"AFailureThatIsNotARuleEndsTheFilesAndKeepsTheTask",
     {},
     [](RouterTest& t) {
         // The order matters: "a.txt" is attached before the failure, "b.txt" fails, and "c.txt"
         // is not reached. No "Added to Inbox" message follows.
         t.m_store->broken = {QStringLiteral("b.txt")};
         IntentMessage m = message("share", "Papers");
         m.files = {t.file("a.txt"), t.file("b.txt"), t.file("c.txt")};
         return m;
     },
     {"Could not do that: disk failed"},
     {},
     [](RouterTest& t) {
         const std::optional<Task> task = t.openTask(QStringLiteral("Papers"));
         ASSERT_TRUE(task) << "the task stays";
         // The file was shared without a MIME type, yet the record reads text/plain: the real
         // store fills one in when it is passed none.
         EXPECT_EQ(t.attached(task->id), QStringList{"a.txt text/plain"});
         EXPECT_EQ(QDir(t.m_shares).entryList(QDir::Files), QStringList{"c.txt"})
             << "the failed file's copy is deleted too; the loop ends before the last";
     }},
    {"AFileThatCannotBeOpenedIsAFailureThatIsNotARule",
     {},
     [](RouterTest& t) {
         IntentMessage m = message("share", "Papers");
         // Built by hand because the helper would create the file. The path lies inside the share
         // folder but nothing is there, so opening it fails, and the task remains all the same.
         m.files = {SharedFile{t.m_shares + "/gone.txt", "gone.txt", {}}};
         return m;
     },
     {"Could not do that: Could not read the file: No such file or directory"},
     {},
     [](RouterTest& t) { EXPECT_EQ(t.openTitles(), QStringList{"Papers"}); }},
};

INSTANTIATE_TEST_SUITE_P(IntentRouter, RouterCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest uses this as part of the test's name, so case names must
                             // be unique and hold just letters, digits and underscores.
                             return std::string(info.param.name);
                         });

using RouterPlaces = RouterTest;

// The steps share one window and nothing is popped between them, so the depth adds up: 1 after the
// search, 2 after the open, and still 2 after the messages that do nothing.
TEST_F(RouterPlaces, TodaySearchAndOpenGoWhereTheyAsk) {
    handle(message("today"));
    EXPECT_EQ(catalog().navRequest(), std::optional<QString>(QStringLiteral("today")));

    handle(message("search"));
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(m_window->stack().depth(), 1) << "search is a page on the root stack";

    handle(message("open", "task-7"));
    EXPECT_EQ(opened, QStringList{"task-7"});
    EXPECT_EQ(m_window->stack().depth(), 2);

    handle(message("open"));
    handle(message("dance", "task-7"));
    EXPECT_EQ(opened, QStringList{"task-7"}) << "open without an id and unknown kinds do nothing";
    EXPECT_EQ(m_window->stack().depth(), 2);
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(RouterPlaces, AMessageWaitsForTheRootStackAndIsDroppedAfterTheLastCheck) {
    struct Row {
        const char* name;
        int stackAfterChecks;
        bool handled;
    };
    // One check at once, then `tries` more.
    const Row rows[] = {
        {"there at once", 0, true},
        {"there at the third check", 2, true},
        {"there at the last check", 4, true},
        {"one check too late", 5, false},
    };
    // Four further tries after the immediate one make five checks at most; the short pause keeps
    // the test quick.
    m_router->setRootWait(std::chrono::milliseconds(5), 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so the previous row's request and count must be cleared, or
        // a dropped message would look handled.
        catalog().setNavRequest(std::nullopt);
        checks = 0;
        stackAfterChecks = row.stackAfterChecks;
        handle(message("today"));
        EXPECT_EQ(catalog().navRequest().has_value(), row.handled);
        // Gives 1, 3 and 5 checks for the handled rows. For the last row the stack would come at
        // check 6, but the router stops after 5.
        EXPECT_EQ(checks, std::min(row.stackAfterChecks + 1, 5)) << "waits no longer than it must";
    }
}

TEST_F(RouterPlaces, TwoMessagesAreHandledAtOnceEachAtItsOwnWait) {
    addTask(QStringLiteral("Buy milk"));
    holdSheets = true;
    // Higher than the 401 checks the next line allows, so no check can find the stack until the
    // value is lowered below.
    stackAfterChecks = 1000; // neither finds the stack yet
    m_router->setRootWait(std::chrono::milliseconds(5), 400);

    // Neither future is awaited here, so both messages are waiting for the stack at the same time.
    QFuture<void> adding = m_router->handle(message("add", "Water plants"));
    QFuture<void> completing = m_router->handle(message("complete", "milk"));
    settle(30);
    EXPECT_FALSE(adding.isFinished());
    EXPECT_FALSE(completing.isFinished());

    // The counter is already past 0, so the next check made for either message gets the stack.
    stackAfterChecks = 0; // the root window is up
    await(completing);
    EXPECT_EQ(said, QStringList{"Completed: Buy milk"});
    EXPECT_EQ(sheets, QStringList{"Water plants"});
    EXPECT_FALSE(adding.isFinished()) << "the add waits for its sheet to close";

    // Stands for the user closing the sheet, which is what the add was still waiting for.
    openSheets.first()->finish();
    await(adding);
    // The milk task was completed, and the fake sheet merely recorded its text, so "Water plants"
    // was not saved.
    EXPECT_TRUE(openTitles().isEmpty());
}

TEST_F(RouterPlaces, OnlyCopiesInsideTheShareFolderAreDeleted) {
    // Each file is read and attached; only a plain file whose canonical path lies inside the
    // share folder goes.
    const SharedFile inside = file(QStringLiteral("a.txt"));
    const SharedFile nested = file(QStringLiteral("deep/b.txt"));
    const SharedFile outside = file(QStringLiteral("c.txt"), {}, true);
    // The path begins with the same characters as the share folder's, so a comparison that ignored
    // the folder boundary would delete this file.
    const SharedFile sibling = file(QStringLiteral("Kelvarin/incoming-old/d.txt"), {}, true);
    SharedFile climbing = file(QStringLiteral("e.txt"), {}, true);
    // The file is really in the temporary folder. As text this path starts with the share folder,
    // and the climb shows only once it is resolved.
    climbing.path = m_shares + QStringLiteral("/../../e.txt");
    const QString linkPath = m_shares + QStringLiteral("/link.txt");
    // The link itself lies in the share folder but resolves to the outside file, so reading it
    // attaches that file's content a second time.
    ASSERT_TRUE(QFile::link(outside.path, linkPath));
    const SharedFile link{linkPath, QStringLiteral("link.txt"), {}};

    IntentMessage m = message("share", "Files");
    m.files = {inside, nested, outside, sibling, climbing, link};
    handle(m);

    EXPECT_EQ(said, QStringList{"Added to Inbox with 6 files"});
    struct Row {
        const char* name;
        QString path;
        bool kept;
    };
    const Row rows[] = {
        {"a plain copy in the folder", inside.path, false},
        {"a copy in a sub-folder", nested.path, false},
        {"a file elsewhere", outside.path, true},
        {"a folder whose name only starts alike", sibling.path, true},
        {"a path that climbs out", m_dir.filePath(QStringLiteral("e.txt")), true},
        {"a link inside pointing out", linkPath, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // exists() follows links and would be false for a link whose target is gone. Testing
        // isSymLink() as well makes the last row speak about the link itself; its target has its
        // own row.
        EXPECT_EQ(QFileInfo::exists(row.path) || QFileInfo(row.path).isSymLink(), row.kept);
    }
}

} // namespace
