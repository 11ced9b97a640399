/*
 * Drives the repository's comments, project notes, reactions and attachments through their public
 * calls, then checks both the lists a watcher receives and the rows left in the database. The
 * write calls give back futures: await takes the value, while failure gives the error message, or
 * nullopt when there was none. Recorders are opened before the writes they observe, so the first
 * list is the state before them. Tests that need rows the repository would refuse to write plant
 * them with plain SQL.
 */
#include "repo_fixture.h"

#include <QUuid>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Decodes as UTF-8, which the emoji literals in the reaction test need; Latin-1 would split each
// of them into several characters.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Compared word for word with the error from the repository, so a change of wording there has to
// be made here too.
const QString readOnly =
    QStringLiteral("You can only look at this shared project: your role is \"Read only\".");
const QString empty = QStringLiteral("A comment cannot be empty");

// Keeps the order of the rows, so a comparison with it checks the order as well as the text.
QStringList bodies(const QList<Comment>& rows) {
    QStringList out;
    for (const Comment& c : rows)
        out.append(c.body);
    return out;
}

// Sorts because many ids are random and the order of the rows can't be predicted. An expected list
// with more than one id has to be sorted the same way.
template <class Row> QStringList idsOf(const QList<Row>& rows) {
    QStringList out;
    for (const Row& r : rows)
        out.append(r.id);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class Discussion : public RepoTest {
protected:
    // Task t can be written to, while v sits in a project shared with the viewer role, so each
    // write aimed at v should be refused.
    Discussion() {
        insert({.id = s("t")});
        insert({.id = s("v"), .projectId = s("viewed")});
        share(s("viewed"), s("viewer"));
    }
    // Writes the row straight into the table, past the trimming and role checks of addComment.
    // That is how a test gets a comment onto v, or one that is in the trash from the start.
    void comment(const QString& id, const QString& taskId, const QString& body,
                 std::optional<qint64> deletedAt = std::nullopt) {
        exec(s("INSERT INTO comments (created_at, updated_at, deleted_at, id, task_id, body) VALUES (1, 1, "
               "?, ?, ?, ?)"),
             {sqlValue(deletedAt), id, taskId, body});
    }
};

TEST_F(Discussion, CommentsAreTrimmedAndNeverBlank) {
    await(m_repo->setMe(s("u-1")));
    // Opened before the comment is added: the first next() takes the empty list and the second the
    // list with the new row.
    Recorder<QList<Comment>> list(m_repo->watchComments(s("t")));
    EXPECT_TRUE(list.next().isEmpty());

    const QString id = await(m_repo->addComment(s("t"), s("  Call Bo \n")));
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    const QList<Comment> rows = list.next();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].body, s("Call Bo"));
    EXPECT_EQ(rows[0].authorId, s("u-1"));
    EXPECT_EQ(rows[0].createdAt, Clock::now());

    // The calls are lambdas so that each one starts inside its own loop pass, under its own trace.
    // Wrapping in QFuture<void> drops the id that the add calls return, which lets adds and edits
    // share one column.
    struct Row {
        const char* name;
        std::function<QFuture<void>()> call;
        std::optional<QString> message;
    } rows2[] = {
        {"blank comment", [&] { return QFuture<void>(m_repo->addComment(s("t"), s(" \t "))); }, empty},
        {"blank edit would wipe the text", [&] { return m_repo->editComment(id, s("  ")); }, empty},
        {"blank note", [&] { return QFuture<void>(m_repo->addProjectComment(s("inbox"), s(" "))); }, empty},
        {"viewer comment", [&] { return QFuture<void>(m_repo->addComment(s("v"), s("Hi"))); }, readOnly},
        {"viewer note", [&] { return QFuture<void>(m_repo->addProjectComment(s("viewed"), s("Hi"))); },
         readOnly},
    };
    for (const Row& row : rows2) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure(row.call()), row.message);
    }
    // The one comment is the valid one from above, so none of the refused calls left a row behind.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM comments")), 1);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM project_comments")), 0);

    await(m_repo->editComment(id, s(" Call Bo at 5 ")));
    // Passes over lists that still carry the old text, so an extra emission before the edit does
    // no harm.
    EXPECT_EQ(bodies(list.until([](const auto& l) { return l.value(0).body != s("Call Bo"); })),
              QStringList{s("Call Bo at 5")});
}

TEST_F(Discussion, ViewersCannotChangeExistingComments) {
    // Planted by SQL, since addComment would refuse a viewer before there was anything to edit or
    // delete.
    comment(s("c"), s("v"), s("Theirs"));
    EXPECT_EQ(failure(m_repo->editComment(s("c"), s("Mine"))), readOnly);
    EXPECT_EQ(failure(m_repo->deleteComment(s("c"))), readOnly);
    EXPECT_EQ(text(s("SELECT body FROM comments WHERE id = 'c'")), s("Theirs"));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM comments WHERE deleted_at IS NOT NULL")), 0);
}

TEST_F(Discussion, ReactionsToggle) {
    comment(s("c"), s("t"), s("Hi"));
    // The heart is two code points, U+2764 and the variation selector U+FE0F. The bare U+2764 is
    // refused below, so an emoji must match an offered one exactly.
    const QString heart = s("\u2764\uFE0F");
    // Has to run before setMe: with no user id set, the toggle stops at this message.
    EXPECT_EQ(failure(m_repo->toggleReaction(s("c"), heart)),
              s("Reactions need a sync server: set up sync first."));
    await(m_repo->setMe(s("u-1")));
    EXPECT_EQ(failure(m_repo->toggleReaction(s("c"), s("\u2764"))), s("Pick one of the offered emoji."));
    // An unknown comment is not an error; the call finishes without a message.
    EXPECT_EQ(failure(m_repo->toggleReaction(s("no-such-comment"), heart)), std::nullopt);

    Recorder<QList<Reaction>> reactions(m_repo->watchTaskReactions(s("t")));
    EXPECT_TRUE(reactions.next().isEmpty());
    await(m_repo->toggleReaction(s("c"), heart));
    // The id is built from comment, user and emoji, so the same user toggling the same emoji meets
    // the same row again.
    EXPECT_EQ(idsOf(reactions.next()), QStringList{s("c:u-1:") + heart});
    // Relies on the first offered emoji not being the heart; otherwise this call would take the
    // reaction back instead of adding a second.
    await(m_repo->toggleReaction(s("c"), offeredReactions().first()));
    EXPECT_EQ(reactions.next().size(), 2);
    await(m_repo->toggleReaction(s("c"), heart));
    EXPECT_EQ(idsOf(reactions.next()), QStringList{s("c:u-1:") + offeredReactions().first()});
    // Counts without a deleted_at condition: taking a reaction back removes its row, whereas a
    // deleted comment keeps its row with a mark.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM reactions")), 1);

    // Reactions on a trashed comment still show.
    await(m_repo->deleteComment(s("c")));
    EXPECT_EQ(reactions.latest().size(), 1);

    comment(s("cv"), s("v"), s("Theirs"));
    EXPECT_EQ(failure(m_repo->toggleReaction(s("cv"), heart)), readOnly);
}

TEST_F(Discussion, AttachmentComments) {
    // The size limit is inclusive: kMaxAttachmentBytes itself passes and one byte more fails. The
    // failing row can hold a null storedBody because the loop moves on before reading it.
    struct Row {
        const char* name;
        std::optional<QString> body;
        qint64 size;
        std::optional<QString> message;
        const char* storedBody;
    } rows[] = {
        {"a body of its own", s(" Scan "), 10, std::nullopt, "Scan"},
        {"no body: the file name", std::nullopt, 10, std::nullopt, "scan.pdf"},
        {"blank body: the file name", s("  "), kMaxAttachmentBytes, std::nullopt, "scan.pdf"},
        {"one byte too many", std::nullopt, kMaxAttachmentBytes + 1, s("Files are limited to 100 MB"),
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both tables are emptied for each row, so the count of 0 after a refusal can't be upset
        // by the row before.
        exec(s("DELETE FROM comments"));
        exec(s("DELETE FROM attachments"));
        // The future is kept in a variable because it is read twice: first for its error, then for
        // the ids, which exist only if it succeeded.
        QFuture<AttachmentComment> f = m_repo->addAttachmentComment(s("t"), row.body, s("scan.pdf"), s("abc"),
                                                                    s("application/pdf"), row.size);
        EXPECT_EQ(failure(f), row.message);
        if (row.message) {
            EXPECT_EQ(count(s("SELECT COUNT(*) FROM comments")), 0);
            continue;
        }
        const AttachmentComment ids = f.result();
        EXPECT_EQ(text(s("SELECT body FROM comments WHERE id = ?"), {ids.commentId}), s(row.storedBody));
        const auto a = await(m_repo->getAttachment(ids.attachmentId));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->commentId, ids.commentId);
        EXPECT_EQ(a->sizeBytes, row.size);
        EXPECT_EQ(a->mimeType, s("application/pdf"));
        EXPECT_EQ(a->hash, s("abc"));
        EXPECT_FALSE(a->uploaded);
    }
    // A file name that is blank leaves no body: neither the comment nor the row stays.
    exec(s("DELETE FROM comments"));
    exec(s("DELETE FROM attachments"));
    EXPECT_EQ(failure(m_repo->addAttachmentComment(s("t"), std::nullopt, s(" "), s("h"), s("x/y"), 1)),
              empty);
    EXPECT_EQ(failure(m_repo->addAttachmentComment(s("v"), s("Mine"), s("f"), s("h"), s("x/y"), 1)),
              readOnly);
    // The sum is 0 only if both tables are empty, so neither half of a refused call was stored.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM comments")) + count(s("SELECT COUNT(*) FROM attachments")), 0);
}

TEST_F(Discussion, AttachmentListsFollowCommentsAndTrash) {
    const auto kept =
        await(m_repo->addAttachmentComment(s("t"), std::nullopt, s("a.txt"), s("h1"), s("text/plain"), 1));
    const auto binned =
        await(m_repo->addAttachmentComment(s("t"), std::nullopt, s("b.txt"), s("h2"), s("text/plain"), 1));
    // The task is in the trash but its comment is not, which sets this attachment apart from
    // binned, whose own comment is deleted below.
    insert({.id = s("trashed-task"), .deletedAt = 5});
    const auto onTrashedTask = await(m_repo->addAttachmentComment(s("trashed-task"), std::nullopt, s("c.txt"),
                                                                  s("h3"), s("text/plain"), 1));
    Recorder<QList<Attachment>> onTask(m_repo->watchTaskAttachments(s("t")));
    EXPECT_EQ(onTask.next().size(), 2);

    // Clears what the adds may have queued, so the 0 below shows that markUploaded itself puts
    // nothing in the outbox.
    exec(s("DELETE FROM outbox"));
    await(m_repo->markUploaded(kept.attachmentId));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM outbox")), 0);
    // count returns the integer the query selects, here a time in epoch seconds, hence the
    // conversion of the clock.
    EXPECT_EQ(count(s("SELECT updated_at FROM attachments WHERE id = ?"), {kept.attachmentId}),
              toEpochSeconds(Clock::now()));

    await(m_repo->deleteComment(binned.commentId));
    EXPECT_EQ(idsOf(onTask.until([](const auto& l) { return l.size() < 2; })),
              QStringList{kept.attachmentId});
    // An attachment stays live as long as its comment does, even if the task is in the trash.
    QStringList live{kept.attachmentId, onTrashedTask.attachmentId};
    std::sort(live.begin(), live.end());
    EXPECT_EQ(idsOf(await(m_repo->liveAttachments())), live);
    // kept is left out as already uploaded and binned as deleted, which leaves the one on the
    // trashed task still to send.
    EXPECT_EQ(idsOf(await(m_repo->attachmentsToUpload())), QStringList{onTrashedTask.attachmentId});
    // Still there in any state.
    EXPECT_TRUE(await(m_repo->getAttachment(binned.attachmentId))->deletedAt);
}

TEST_F(Discussion, CommentSearchTakesTheTextLiterally) {
    // The test inserts no tasks with the ids a to g, so the search has to work from the comments
    // alone.
    comment(s("c1"), s("a"), s("100% done"));
    comment(s("c2"), s("b"), s("100 percent done"));
    comment(s("c3"), s("c"), s("file_name.txt"));
    comment(s("c4"), s("d"), s("filename.txt"));
    comment(s("c5"), s("e"), s("C:\\Temp"));
    comment(s("c6"), s("f"), s("C:Temp"));
    comment(s("c7"), s("g"), s("100% DONE, trashed"), 5);
    comment(s("c8"), s("a"), s("also 100% DONE"));
    // With % as a wildcard, "0% d" would also find "100 percent done" on b; with the backslash
    // swallowed, "\T" would also find "C:Temp" on f. "DONE" ignores case, names a once although
    // two of its comments match, and skips g, whose comment is in the trash.
    struct Row {
        const char* search;
        QSet<QString> tasks;
    } rows[] = {
        {"0% d", {s("a")}},
        {"e_n", {s("c")}},
        {"\\T", {s("e")}},
        {"DONE", {s("a"), s("b")}},
        {"", {s("a"), s("b"), s("c"), s("d"), s("e"), s("f")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.search);
        EXPECT_EQ(await(m_repo->taskIdsWithCommentText(s(row.search))), row.tasks);
    }
}

TEST_F(Discussion, ProjectNotes) {
    // Notes follow the same rules as task comments: trimmed on add and edit, refused when blank,
    // and marked rather than removed on delete.
    Recorder<QList<ProjectComment>> notes(m_repo->watchProjectComments(s("inbox")));
    EXPECT_TRUE(notes.next().isEmpty());
    const QString id = await(m_repo->addProjectComment(s("inbox"), s("  Ideas ")));
    EXPECT_EQ(notes.next().value(0).body, s("Ideas"));
    await(m_repo->editProjectComment(id, s(" More ideas ")));
    EXPECT_EQ(notes.next().value(0).body, s("More ideas"));
    EXPECT_EQ(failure(m_repo->editProjectComment(id, s(" "))), empty);
    await(m_repo->deleteProjectComment(id));
    EXPECT_TRUE(notes.until([](const auto& l) { return l.isEmpty(); }).isEmpty());
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM project_comments WHERE deleted_at IS NOT NULL")), 1);

    // Planted by SQL because a viewer can't add a note to this project.
    exec(s("INSERT INTO project_comments (created_at, updated_at, id, project_id, body) VALUES (1, 1, 'n', "
           "'viewed', "
           "'Theirs')"));
    EXPECT_EQ(failure(m_repo->editProjectComment(s("n"), s("Mine"))), readOnly);
    EXPECT_EQ(failure(m_repo->deleteProjectComment(s("n"))), readOnly);
    // The deleted_at condition makes one query cover both refusals: the text is unchanged and the
    // note is not in the trash.
    EXPECT_EQ(text(s("SELECT body FROM project_comments WHERE id = 'n' AND deleted_at IS NULL")),
              s("Theirs"));
}
