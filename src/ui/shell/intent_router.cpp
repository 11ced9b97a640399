/*
 * Runs a coroutine for each message: handleFlow waits for the root stack, dispatch picks a branch
 * by the message's kind, and that branch's flow awaits the repository, the attachment store or a
 * sheet. The flows are static and carry the router as a QPointer, which they test again after a
 * wait before using the router, because it can be destroyed meanwhile. An exception that a flow
 * lets out travels up to handleFlow, which turns it into one message. The helpers at the top
 * derive titles, match task names and limit which files may be deleted.
 */
#include "ui/shell/intent_router.h"

#include "core/errors.h"
#include "core/rule_exception.h"
#include "data/repository/repo.h"
#include "platform/attachment_store.h"
#include "platform/coro_future.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/first_of.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/catalog.h"
#include "ui/views/task_actions.h"

#include <QCoro/QCoroFuture>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <exception>

namespace kelvarin {

namespace {

constexpr qsizetype kShareTitleUnits = 200;

// Either character ends the line, so text with "\r\n" breaks leaves no stray "\r" behind; text
// that starts with a break gives an empty line.
QString upToLineBreak(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') || text.at(i) == QLatin1Char('\r'))
            return text.left(i);
    }
    return text;
}

// The first line of the subject, else of the text, else of the first file's name; at most
// 200 UTF-16 units, one fewer rather than half a surrogate pair.
QString shareTitle(const IntentMessage& message) {
    // With neither subject nor text this reads the first file, so the list must not be empty then;
    // shareFlow calls it only after its branch for no files has returned.
    const QString source = message.subject ? *message.subject
                           : message.text  ? *message.text
                                           : message.files.first().name;
    QString line = upToLineBreak(source);
    // A line of 250 units is cut to 200, but when unit 199 (counted from 0) is a high surrogate
    // its partner would be lost, so the cut falls at 199.
    if (line.size() > kShareTitleUnits)
        line.truncate(line.at(kShareTitleUnits - 1).isHighSurrogate() ? kShareTitleUnits - 1
                                                                      : kShareTitleUnits);
    return line;
}

// The quick-add line of shared text: the subject (unless the text holds it already), then
// the text, joined by one blank.
QString shareLine(const IntentMessage& message) {
    QStringList parts;
    // Subject "Report" with text "Report due Friday" gives just the text, so the words do not
    // appear twice. With neither, the result is empty and the sheet opens blank.
    if (message.subject && (!message.text || !message.text->contains(*message.subject)))
        parts.append(*message.subject);
    if (message.text)
        parts.append(*message.text);
    return parts.join(QLatin1Char(' '));
}

// The first open task whose title equals `name` ignoring case, else the first whose title
// contains it.
std::optional<Task> taskNamed(const TaskList& open, const QString& name) {
    const QString wanted = name.toLower();
    // Two passes, so that an exact title wins over an earlier partial one: for "buy milk", the
    // list "Buy milk today", "Buy milk" gives the second task.
    for (const Task& t : open) {
        if (t.title.toLower() == wanted)
            return t;
    }
    for (const Task& t : open) {
        if (t.title.toLower().contains(wanted))
            return t;
    }
    return std::nullopt;
}

// Deletes the file at `path` when it is a plain file (no link) whose canonical path lies
// inside `folder`; any other path stays. A failure to delete is ignored.
void deleteIfIncoming(const QString& path, const QString& folder) {
    if (folder.isEmpty())
        return;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(path);
    // canonicalFilePath is empty for a folder that does not exist; the prefix below would then be
    // a bare "/" and match every absolute path. isFile follows links, hence the separate test for
    // a link.
    if (root.isEmpty() || !info.isFile() || info.isSymLink())
        return;
    const QString file = info.canonicalFilePath();
    // The added slash keeps a sibling out: "/a/shares" must not match "/a/shares-old/x". Both
    // paths are canonical, so ".." and linked folders are already resolved.
    if (!file.startsWith(root + QLatin1Char('/')))
        return;
    QFile::remove(file);
}

// A RuleException speaks for itself and is shown without a prefix. Anything else falls through the
// empty handler to the general text, cut to its first line for the message bar.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RuleException& e) {
        return e.message();
    } catch (...) {
    }
    const QString text = failureMessage(error, QStringLiteral("unknown error"));
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Could not do that: ") + (end < 0 ? text : text.left(end));
}

} // namespace

IntentRouter::IntentRouter(Catalog& catalog, NavigatorKey navigatorKey, QString sharesFolder, QObject* parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_navigatorKey(std::move(navigatorKey))
    , m_sharesFolder(std::move(sharesFolder)) {}

void IntentRouter::start() {
    // The listener may still hold this callback after the router is gone, so it captures a guarded
    // pointer instead of `this`.
    Self self(this);
    listenForIntents([self](const IntentMessage& message) {
        if (self)
            self->handle(message);
    });
}

QFuture<void> IntentRouter::handle(const IntentMessage& message) {
    return toFuture(handleFlow(Self(this), message));
}

void IntentRouter::setRootWait(std::chrono::milliseconds step, int tries) {
    m_waitStep = step;
    m_waitTries = tries;
}

NavStack* IntentRouter::root() const {
    return m_navigatorKey ? m_navigatorKey() : nullptr;
}

void IntentRouter::say(const QString& text) const {
    NavStack* stack = root();
    if (stack && OverlayHost::of(stack))
        showMessage(stack, text);
}

// g++ 12: every awaited task or future is a named local, never a temporary inside the
// co_await. After each wait the router may be gone; the flow then stops.
QCoro::Task<void> IntentRouter::handleFlow(Self self, IntentMessage message) {
    // Copied once, so a later setRootWait does not alter a wait under way. The defaults give one
    // check at once and up to 40 more, 50 ms apart: about two seconds.
    const std::chrono::milliseconds step = self->m_waitStep;
    const int tries = self->m_waitTries;
    QPointer<NavStack> stack = self->root();
    for (int i = 0; !stack && i < tries; ++i) {
        QCoro::Task<> pause = QCoro::sleepFor(step);
        co_await pause;
        if (!self)
            co_return;
        stack = self->root();
    }
    if (!stack)
        co_return;

    // Catching here keeps the future from handle free of exceptions. If the router has gone
    // meanwhile, the failure is dropped, as there is nothing left to say it with.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> acting = dispatch(self, stack, std::move(message));
        co_await acting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        self->say(failureText(failure));
}

// Runs straight after handleFlow's checks with no wait between, so router and stack are used
// untested here. An unknown kind does nothing.
QCoro::Task<void> IntentRouter::dispatch(Self self, QPointer<NavStack> stack, IntentMessage message) {
    const QString kind = message.kind;
    if (kind == QLatin1String("today")) {
        self->m_catalog.setNavRequest(QStringLiteral("today"));
    } else if (kind == QLatin1String("search")) {
        if (const Destinations::Page page = Destinations::of(stack).search)
            stack->push(page);
    } else if (kind == QLatin1String("add")) {
        if (!message.text || !message.direct) {
            QCoro::Task<void> sheet = quickAddSheet(stack, message.text.value_or(QString()));
            co_await sheet;
        } else {
            QCoro::Task<void> adding = quickAddFlow(self, *message.text);
            co_await adding;
        }
    } else if (kind == QLatin1String("complete")) {
        QCoro::Task<void> completing = completeFlow(self, message.text);
        co_await completing;
    } else if (kind == QLatin1String("open")) {
        if (message.text)
            openTask(stack, *message.text);
    } else if (kind == QLatin1String("share")) {
        QCoro::Task<void> sharing = shareFlow(self, stack, std::move(message));
        co_await sharing;
    }
}

QCoro::Task<void> IntentRouter::quickAddSheet(QPointer<NavStack> stack, QString line) {
    if (!stack)
        co_return;
    const auto show = Destinations::of(stack).showQuickAdd;
    if (!show)
        co_return;
    QuickAddDefaults defaults;
    defaults.initialText = line;
    QFuture<void> closed = show(stack, defaults);
    co_await closed;
}

QCoro::Task<void> IntentRouter::completeFlow(Self self, std::optional<QString> name) {
    // An empty name must stop here: every title contains the empty string, so taskNamed would pick
    // a task nobody named.
    if (!name || name->isEmpty()) {
        self->say(QStringLiteral("Say which task to complete"));
        co_return;
    }
    Repo* repo = &self->m_catalog.repo();
    QFuture<TaskList> reading = firstOf(repo->watchAllOpen());
    const TaskList open = co_await reading;
    if (!self)
        co_return;
    const std::optional<Task> task = taskNamed(open, *name);
    if (!task) {
        self->say(QStringLiteral("No open task called \"") + *name + QLatin1Char('"'));
        co_return;
    }
    QFuture<CompletionOutcome> completing = repo->completeTask(task->id);
    co_await completing;
    if (self)
        self->say(QStringLiteral("Completed: ") + task->title);
}

QCoro::Task<void> IntentRouter::quickAddFlow(Self self, QString text) {
    Repo* repo = &self->m_catalog.repo();
    QFuture<QuickAddPlan> planning =
        repo->planQuickAdd(text, self->m_catalog.weekStart(), QStringLiteral("inbox"));
    const QuickAddPlan plan = co_await planning;
    if (!self)
        co_return;
    // Tested between planning and adding, so a line that yields no title stores nothing.
    if (plan.result.title.isEmpty()) {
        self->say(QStringLiteral("A task needs a title"));
        co_return;
    }
    QFuture<QString> adding = repo->addFromPlan(plan, true);
    co_await adding;
    if (self)
        self->say(QStringLiteral("Added: ") + plan.result.title);
}

QCoro::Task<void> IntentRouter::shareFlow(Self self, QPointer<NavStack> stack, IntentMessage message) {
    // Text or a subject can still be used without the files, so the flow then goes on to the
    // quick-add sheet after this message.
    if (message.files.isEmpty() && message.unreadable > 0) {
        self->say(message.unreadable == 1
                      ? QStringLiteral("Could not read the shared file (files over 100 MB are not accepted).")
                      : QStringLiteral("Could not read the %1 shared files.").arg(message.unreadable));
        if (!message.text && !message.subject)
            co_return;
    }
    if (message.files.isEmpty()) {
        QCoro::Task<void> sheet = quickAddSheet(stack, shareLine(message));
        co_await sheet;
        co_return;
    }
    // Checked before the task is created, so a build without a store leaves no task lacking its
    // files.
    AttachmentStore* store = self->m_catalog.attachments;
    if (!store) {
        self->say(QStringLiteral("Files cannot be attached in this build"));
        co_return;
    }

    Repo* repo = &self->m_catalog.repo();
    // A copy, because the deletion in the loop follows a wait and must not reach into a router
    // that may be gone.
    const QString folder = self->m_sharesFolder;
    QFuture<QString> creating = repo->addTask(shareTitle(message));
    const QString taskId = co_await creating;
    int count = 0;
    for (const SharedFile& file : std::as_const(message.files)) {
        if (!self)
            co_return; // the store went with the app
        // Held back until the incoming copy has been deleted, then thrown again, which ends the
        // share. A RuleException only skips its own file, and the loop goes on.
        std::exception_ptr failure;
        try {
            const std::optional<QString> mimeType =
                file.mimeType.isEmpty() ? std::nullopt : std::optional<QString>(file.mimeType);
            QFuture<Attachment> attaching =
                store->attachStream(taskId, fileChunks(file.path), file.name, std::nullopt, mimeType);
            co_await attaching;
            // Counted only once the attachment has succeeded: three files with one refused end in
            // "Added to Inbox with 2 files".
            ++count;
        } catch (const RuleException& e) {
            if (self)
                self->say(file.name + QStringLiteral(": ") + e.message());
        } catch (...) {
            failure = std::current_exception();
        }
        deleteIfIncoming(file.path, folder);
        if (failure)
            std::rethrow_exception(failure);
    }
    // With a subject present the title came from it, so the text is kept as a comment on the task.
    if (message.text && message.subject) {
        QFuture<QString> commenting = repo->addComment(taskId, *message.text);
        co_await commenting;
    }
    if (self)
        self->say(QStringLiteral("Added to Inbox with %1 %2")
                      .arg(count)
                      .arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files")));
}

} // namespace kelvarin
