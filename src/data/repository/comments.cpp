/*
 * Stores and reads comments on tasks and projects, with the reactions and attachments that hang on
 * task comments. A write by a user first finds the task or project behind the comment and asks
 * requireEditTask or requireEdit, which throw to refuse; the text is then trimmed and must not be
 * blank. Comments and attachments are deleted by setting deleted_at, and the lists shown leave
 * such rows out. Reactions are the exception: taking one off removes its row.
 */
#include "core/rule_exception.h"
#include "data/repository/internal.h"

#include "core/clock.h"
#include "core/text.h"

#include <QUuid>

namespace kelvarin {

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The trimmed body; a blank one is refused, since it would leave (or make) an empty comment.
QString requireBody(const QString& body) {
    QString text = trimmed(body);
    if (text.isEmpty())
        throw RuleException(QStringLiteral("A comment cannot be empty"));
    return text;
}

// Gives nullopt for an unknown id. The edit and delete below then skip the permission check, which
// does no harm since their UPDATE matches no row either.
std::optional<QString> commentTask(Connection& c, const QString& commentId) {
    auto q = c.select(QStringLiteral("SELECT task_id FROM comments WHERE id = ?"), commentId);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

std::optional<QString> noteProject(Connection& c, const QString& noteId) {
    auto q = c.select(QStringLiteral("SELECT project_id FROM project_comments WHERE id = ?"), noteId);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

// Makes a "contains" pattern in which the user's text stands for itself; the query must name the
// backslash as its ESCAPE character. The text 50% becomes %50\%%. An empty text gives %%, which
// matches every body.
QString likePattern(const QString& text) {
    QString escaped = text;
    // Backslashes go first: done later, this would double the ones put in front of % and _.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

} // namespace

namespace repo_detail {

// Only builds the row, so the caller has to check the edit right and insert it. Both dates come
// from one reading of the clock and are therefore equal.
CommentsCompanion newComment(const QString& id, const QString& taskId, const QString& body,
                             const std::optional<QString>& me) {
    const QString text = requireBody(body);
    const QDateTime now = Clock::now();
    CommentsCompanion row = CommentsCompanion::insert(now, now, id, taskId, text);
    row.authorId = me;
    return row;
}

QString insertComment(Connection& c, const QString& taskId, const QString& body,
                      const std::optional<QString>& me) {
    // The right to edit is checked before the text, so a user without it gets that refusal even
    // for a blank comment.
    requireEditTask(c, taskId);
    const QString id = newId();
    insertRow(c, newComment(id, taskId, body, me));
    return id;
}

// Like insertComment, but for a project, and no author is recorded.
QString insertProjectComment(Connection& c, const QString& projectId, const QString& body) {
    requireEdit(c, projectId);
    const QString text = requireBody(body);
    const QString id = newId();
    const QDateTime now = Clock::now();
    insertRow(c, ProjectCommentsCompanion::insert(now, now, id, projectId, text));
    return id;
}

} // namespace repo_detail

// Also the list toggleReaction accepts. The heart includes the variation selector U+FE0F, and the
// comparison is exact, so a heart sent without it is refused.
const QList<QString>& offeredReactions() {
    static const QList<QString> emoji = {
        QString::fromUtf8("\U0001F44D"), QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\U0001F602"),
        QString::fromUtf8("\U0001F389"), QString::fromUtf8("\U0001F64F"),   QString::fromUtf8("\U0001F440"),
    };
    return emoji;
}

QFuture<QString> Repo::addComment(const QString& taskId, const QString& body) {
    return db.run(
        [taskId, body, me = me](Connection& c) { return repo_detail::insertComment(c, taskId, body, me); });
}

QFuture<void> Repo::editComment(const QString& id, const QString& body) {
    return db.run([id, body](Connection& c) {
        if (const auto taskId = commentTask(c, id))
            repo_detail::requireEditTask(c, *taskId);
        // Checked even when the id is unknown, so a blank text is refused in any case. Otherwise
        // an unknown id changes nothing and raises no error.
        const QString text = requireBody(body);
        c.execute(QStringLiteral("UPDATE comments SET body = ?, updated_at = ? WHERE id = ?"), text,
                  Clock::now(), id);
    });
}

QFuture<void> Repo::deleteComment(const QString& id) {
    return db.run([id](Connection& c) {
        if (const auto taskId = commentTask(c, id))
            repo_detail::requireEditTask(c, *taskId);
        // The comment and its attachments are marked together and with the same time, so an
        // attachment is not left live under a deleted comment.
        c.transaction([&] {
            const QDateTime now = Clock::now();
            c.execute(
                QStringLiteral("UPDATE attachments SET deleted_at = ?, updated_at = ? WHERE comment_id = ?"),
                now, now, id);
            c.execute(QStringLiteral("UPDATE comments SET deleted_at = ?, updated_at = ? WHERE id = ?"), now,
                      now, id);
        });
    });
}

Stream<QList<Comment>> Repo::watchComments(const QString& taskId) {
    return db.watch([taskId](Connection& c) {
        return selectRows<Comment>(
            c,
            QStringLiteral(
                "SELECT * FROM comments WHERE task_id = ? AND deleted_at IS NULL ORDER BY created_at"),
            taskId);
    });
}

QFuture<void> Repo::toggleReaction(const QString& commentId, const QString& emoji) {
    return db.run([commentId, emoji, me = me](Connection& c) {
        // Without an identity there is no one to record the reaction for, and the id below could
        // not be formed.
        if (!me)
            throw RuleException(QStringLiteral("Reactions need a sync server: set up sync first."));
        if (!offeredReactions().contains(emoji))
            throw RuleException(QStringLiteral("Pick one of the offered emoji."));
        // An unknown comment ends the call quietly, before a reaction could be stored for it.
        const auto taskId = commentTask(c, commentId);
        if (!taskId)
            return;
        repo_detail::requireEditTask(c, *taskId);
        // The id is made from the comment, the user and the emoji, so a user can hold each emoji
        // once per comment. The same three parts always find the same row.
        const QString id = commentId + u':' + *me + u':' + emoji;
        // Read and write in one transaction, so two quick toggles cannot both insert.
        c.transaction([&] {
            // The DELETE reports how many rows it removed. One means the reaction was there and is
            // now off; zero means it was not, so it is added.
            if (c.execute(QStringLiteral("DELETE FROM reactions WHERE id = ?"), id) == 0)
                insertRow(c, ReactionsCompanion::insert(id, commentId, *me, emoji, Clock::now()));
        });
    });
}

// A reaction knows only its comment, so the task is reached through the join.
Stream<QList<Reaction>> Repo::watchTaskReactions(const QString& taskId) {
    return db.watch([taskId](Connection& c) {
        return selectRows<Reaction>(
            c,
            QStringLiteral("SELECT reactions.* FROM reactions INNER JOIN comments ON "
                           "comments.id = reactions.comment_id WHERE comments.task_id = ? "
                           "ORDER BY reactions.created_at"),
            taskId);
    });
}

QFuture<AttachmentComment> Repo::addAttachmentComment(const QString& taskId,
                                                      const std::optional<QString>& body,
                                                      const QString& fileName, const QString& hash,
                                                      const QString& mimeType, qint64 sizeBytes) {
    // `me` is copied by name because a plain [=] would capture only the Repo pointer and read the
    // member when the job runs.
    return db.run([=, me = me](Connection& c) {
        if (sizeBytes > kMaxAttachmentBytes)
            throw RuleException(QStringLiteral("Files are limited to 100 MB"));
        // Comment and attachment go in together: if the second insert fails, no comment is left
        // without its file.
        return c.transaction([&] {
            // insertComment refuses a blank text, so a file sent without words gets its name as
            // the comment. A body of three spaces counts as blank here.
            const QString text = body && !trimmed(*body).isEmpty() ? *body : fileName;
            AttachmentComment out;
            out.commentId = repo_detail::insertComment(c, taskId, text, me);
            out.attachmentId = newId();
            const QDateTime now = Clock::now();
            // Stores the file's name and hash, not its contents. The row needs the comment's id,
            // so the comment comes first.
            AttachmentsCompanion row =
                AttachmentsCompanion::insert(now, now, out.attachmentId, out.commentId, fileName, hash);
            row.mimeType = mimeType;
            row.sizeBytes = sizeBytes;
            insertRow(c, row);
            return out;
        });
    });
}

// Has no condition on deleted_at, so a deleted attachment can still be looked up by its id.
QFuture<std::optional<Attachment>> Repo::getAttachment(const QString& id) {
    return db.run([id](Connection& c) {
        auto q = c.select(QStringLiteral("SELECT * FROM attachments WHERE id = ?"), id);
        return readRow<Attachment>(q);
    });
}

QFuture<QList<Attachment>> Repo::liveAttachments() {
    return db.run([](Connection& c) {
        return selectRows<Attachment>(c,
                                      QStringLiteral("SELECT * FROM attachments WHERE deleted_at IS NULL"));
    });
}

QFuture<QList<Attachment>> Repo::attachmentsToUpload() {
    return db.run([](Connection& c) {
        return selectRows<Attachment>(
            c, QStringLiteral("SELECT * FROM attachments WHERE deleted_at IS NULL AND uploaded = 0"));
    });
}

// Sets the flag that takes the attachment out of attachmentsToUpload. It runs without capture and
// leaves updated_at alone, unlike an edit by the user.
QFuture<void> Repo::markUploaded(const QString& id) {
    return db.run([id](Connection& c) {
        withoutCapture(
            c, [&] { c.execute(QStringLiteral("UPDATE attachments SET uploaded = 1 WHERE id = ?"), id); });
    });
}

// Both the attachment and its comment must be live for the file to be listed.
Stream<QList<Attachment>> Repo::watchTaskAttachments(const QString& taskId) {
    return db.watch([taskId](Connection& c) {
        return selectRows<Attachment>(
            c,
            QStringLiteral(
                "SELECT attachments.* FROM attachments INNER JOIN comments ON comments.id = "
                "attachments.comment_id WHERE comments.task_id = ? AND attachments.deleted_at IS NULL "
                "AND comments.deleted_at IS NULL ORDER BY attachments.created_at"),
            taskId);
    });
}

QFuture<QSet<QString>> Repo::taskIdsWithCommentText(const QString& text) {
    // LIKE ignores case for ASCII letters only: "milk" finds "Milk", but accented letters have to
    // match exactly.
    return db.run([pattern = likePattern(text)](Connection& c) {
        QSet<QString> ids;
        auto q =
            c.select(QStringLiteral("SELECT DISTINCT task_id FROM comments WHERE deleted_at IS NULL AND body "
                                    "LIKE ? ESCAPE '\\'"),
                     pattern);
        while (q.step())
            ids.insert(q.text(0));
        return ids;
    });
}

QFuture<QString> Repo::addProjectComment(const QString& projectId, const QString& body) {
    return db.run(
        [projectId, body](Connection& c) { return repo_detail::insertProjectComment(c, projectId, body); });
}

// Follows editComment, with the project's edit right in place of the task's.
QFuture<void> Repo::editProjectComment(const QString& id, const QString& body) {
    return db.run([id, body](Connection& c) {
        if (const auto projectId = noteProject(c, id))
            repo_detail::requireEdit(c, *projectId);
        const QString text = requireBody(body);
        c.execute(QStringLiteral("UPDATE project_comments SET body = ?, updated_at = ? WHERE id = ?"), text,
                  Clock::now(), id);
    });
}

QFuture<void> Repo::deleteProjectComment(const QString& id) {
    return db.run([id](Connection& c) {
        if (const auto projectId = noteProject(c, id))
            repo_detail::requireEdit(c, *projectId);
        // Project comments have no attachments to mark, so a single UPDATE is enough and no
        // transaction is opened. One clock reading keeps both dates equal.
        const QDateTime now = Clock::now();
        c.execute(QStringLiteral("UPDATE project_comments SET deleted_at = ?, updated_at = ? WHERE id = ?"),
                  now, now, id);
    });
}

Stream<QList<ProjectComment>> Repo::watchProjectComments(const QString& projectId) {
    return db.watch([projectId](Connection& c) {
        return selectRows<ProjectComment>(
            c,
            QStringLiteral("SELECT * FROM project_comments WHERE project_id = ? "
                           "AND deleted_at IS NULL ORDER BY created_at"),
            projectId);
    });
}

} // namespace kelvarin
