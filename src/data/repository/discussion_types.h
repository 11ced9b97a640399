// The discussion values of `Repo`: the ids an attachment comment made, the reactions
// offered and the attachment size limit.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace kelvarin {

// The ids addAttachmentComment created.
struct AttachmentComment {
    QString commentId;
    QString attachmentId;
    friend bool operator==(const AttachmentComment&, const AttachmentComment&) = default;
};

// The six reaction emoji offered, in the order they are shown.
[[nodiscard]] const QList<QString>& offeredReactions();
// The largest attachment in bytes (100 MiB).
inline constexpr qint64 kMaxAttachmentBytes = 104857600;

} // namespace kelvarin
