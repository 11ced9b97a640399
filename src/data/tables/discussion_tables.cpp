/*
 * Defines the table specs of the four discussion tables and the insert() factories of their
 * companions. Each factory takes exactly the columns marked NotNull and NoDefault in the header's
 * lists and moves them into a fresh companion. The specs receive those lists directly, but the
 * factories are written by hand, so a new required column needs a parameter and an assignment here
 * too.
 */
#include "data/tables/discussion_tables.h"

namespace kelvarin {

KELVARIN_DEFINE_TABLE_SPEC(Comment, "comments", "CommentsCompanion", KELVARIN_COMMENTS_COLUMNS, {"id"})
KELVARIN_DEFINE_TABLE_SPEC(ProjectComment, "project_comments", "ProjectCommentsCompanion",
                           KELVARIN_PROJECT_COMMENTS_COLUMNS, {"id"})
KELVARIN_DEFINE_TABLE_SPEC(Attachment, "attachments", "AttachmentsCompanion", KELVARIN_ATTACHMENTS_COLUMNS,
                           {"id"})
KELVARIN_DEFINE_TABLE_SPEC(Reaction, "reactions", "ReactionsCompanion", KELVARIN_REACTIONS_COLUMNS, {"id"})

CommentsCompanion CommentsCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                            QString taskId, QString body) {
    // deletedAt and authorId are left unassigned; a caller that knows the author sets it on the
    // result.
    CommentsCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.taskId = std::move(taskId);
    c.body = std::move(body);
    return c;
}

ProjectCommentsCompanion ProjectCommentsCompanion::insert(QDateTime createdAt, QDateTime updatedAt,
                                                          QString id, QString projectId, QString body) {
    ProjectCommentsCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.projectId = std::move(projectId);
    c.body = std::move(body);
    return c;
}

AttachmentsCompanion AttachmentsCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                  QString commentId, QString fileName, QString hash) {
    // mimeType, sizeBytes, uploaded and deletedAt stay unassigned, being nullable or having a
    // default in the column list.
    AttachmentsCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.commentId = std::move(commentId);
    c.fileName = std::move(fileName);
    c.hash = std::move(hash);
    return c;
}

ReactionsCompanion ReactionsCompanion::insert(QString id, QString commentId, QString userId, QString emoji,
                                              QDateTime createdAt) {
    // The id is stored as given; building it from the comment, user and emoji is up to the caller.
    ReactionsCompanion c;
    c.id = std::move(id);
    c.commentId = std::move(commentId);
    c.userId = std::move(userId);
    c.emoji = std::move(emoji);
    c.createdAt = std::move(createdAt);
    return c;
}

} // namespace kelvarin
