// The discussion tables: task comments, project notes, attachments and reactions.
#pragma once

#include "data/schema.h"

namespace kelvarin {

// Each entry gives the C++ field, the SQL column, the type, the nullability and the default. The
// list is expanded several times with a different macro as C: for the row's fields, the
// companion's fields and the table spec, so one edit here reaches them together and entry order
// becomes field order. Keep line comments out of the list: the trailing backslash would join the
// following entries to the comment.
#define KELVARIN_COMMENTS_COLUMNS(C)                                                                         \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(taskId, task_id, Text, NotNull, NoDefault)                                                             \
    C(body, body, Text, NotNull, NoDefault)                                                                  \
    C(authorId, author_id, Text, Nullable, NoDefault)

// Matches the task comment columns except that projectId replaces taskId and there is no authorId,
// so a note does not record who wrote it.
#define KELVARIN_PROJECT_COMMENTS_COLUMNS(C)                                                                 \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(projectId, project_id, Text, NotNull, NoDefault)                                                       \
    C(body, body, Text, NotNull, NoDefault)

// Defaults are SQL text inside a C++ string, which is why the MIME type carries its own single
// quotes while the numeric and boolean zeros do not. A column with a default is not a parameter of
// insert(); removing the default here means adding one there.
#define KELVARIN_ATTACHMENTS_COLUMNS(C)                                                                      \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(commentId, comment_id, Text, NotNull, NoDefault)                                                       \
    C(fileName, file_name, Text, NotNull, NoDefault)                                                         \
    C(mimeType, mime_type, Text, NotNull, Default("'application/octet-stream'"))                             \
    C(sizeBytes, size_bytes, Integer, NotNull, Default("0"))                                                 \
    C(hash, hash, Text, NotNull, NoDefault)                                                                  \
    C(uploaded, uploaded, Boolean, NotNull, Default("0"))

// Has no updatedAt or deletedAt, unlike the other three lists, so code that handles those columns
// for discussion tables cannot treat reactions the same way. Nothing is nullable or defaulted,
// hence insert() takes the whole list.
#define KELVARIN_REACTIONS_COLUMNS(C)                                                                        \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(commentId, comment_id, Text, NotNull, NoDefault)                                                       \
    C(userId, user_id, Text, NotNull, NoDefault)                                                             \
    C(emoji, emoji, Text, NotNull, NoDefault)                                                                \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)

// Rows and companions name each other in their record macros, so one side has to be declared
// first. Until the definitions further down, the companions are incomplete types.
struct CommentsCompanion;
struct ProjectCommentsCompanion;
struct AttachmentsCompanion;
struct ReactionsCompanion;

// A comment on a task; authorId is the sync user who wrote it, when one was set.
struct Comment {
    // Expands to one field per list entry; taskId holds the id of the task the comment belongs to.
    KELVARIN_COMMENTS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Comment, CommentsCompanion, KELVARIN_COMMENTS_COLUMNS)
};

// A note of a project.
struct ProjectComment {
    KELVARIN_PROJECT_COMMENTS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(ProjectComment, ProjectCommentsCompanion, KELVARIN_PROJECT_COMMENTS_COLUMNS)
};

// A file carried by a comment; hash is the SHA-256 of the content, uploaded is device-local.
struct Attachment {
    // The row describes the file but has no column for its content; hash is what identifies that
    // content.
    KELVARIN_ATTACHMENTS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Attachment, AttachmentsCompanion, KELVARIN_ATTACHMENTS_COLUMNS)
};

// An emoji reaction; its id is "<comment id>:<user id>:<emoji>".
struct Reaction {
    // Since the id is made of its parts, comment c1, user u1 and the same emoji give the same id
    // again, so a repeated reaction maps to the same row id.
    KELVARIN_REACTIONS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Reaction, ReactionsCompanion, KELVARIN_REACTIONS_COLUMNS)
};

// Built from the same list as Comment but with the companion field macro, so field names match
// between the two. insert() covers the required columns; optional ones such as authorId are
// assigned on the returned object.
struct CommentsCompanion {
    KELVARIN_COMMENTS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(CommentsCompanion, Comment, KELVARIN_COMMENTS_COLUMNS)
    [[nodiscard]] static CommentsCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                  QString taskId, QString body);
};

// The three text arguments of insert() share one type, so swapping id, projectId or body still
// compiles; keep to the declared order.
struct ProjectCommentsCompanion {
    KELVARIN_PROJECT_COMMENTS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(ProjectCommentsCompanion, ProjectComment, KELVARIN_PROJECT_COMMENTS_COLUMNS)
    [[nodiscard]] static ProjectCommentsCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                         QString projectId, QString body);
};

// Start from insert() and then set mimeType and sizeBytes when they are known; otherwise the
// column defaults describe an empty octet stream.
struct AttachmentsCompanion {
    KELVARIN_ATTACHMENTS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(AttachmentsCompanion, Attachment, KELVARIN_ATTACHMENTS_COLUMNS)
    [[nodiscard]] static AttachmentsCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                     QString commentId, QString fileName, QString hash);
};

// createdAt comes last in insert() here, while the other companions take their times first.
struct ReactionsCompanion {
    KELVARIN_REACTIONS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(ReactionsCompanion, Reaction, KELVARIN_REACTIONS_COLUMNS)
    [[nodiscard]] static ReactionsCompanion insert(QString id, QString commentId, QString userId,
                                                   QString emoji, QDateTime createdAt);
};

using CommentsTable = Table<Comment>;
using ProjectCommentsTable = Table<ProjectComment>;
using AttachmentsTable = Table<Attachment>;
using ReactionsTable = Table<Reaction>;

} // namespace kelvarin
