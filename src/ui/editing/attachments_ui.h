// Attachments on the task detail page: picking files and attaching each one as a comment,
// a comment's attachments as thumbnails or chips, opening one (fetching a missing content
// from the sync server first), the full-page image viewer, and byte counts for people.
//
// The desktop's side (the open-files dialog, opening a file with its registered app) goes
// through the kit's `DesktopFiles` seam, so that tests put a fake in its place.
#pragma once

#include "data/tables/discussion_tables.h"
#include "ui/kit/desktop_files.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kelvarin {

// Asks for files and attaches each one to the task as its own comment, then tells how many.
QFuture<void> pickAndAttach(QWidget* context, const QString& taskId);

// Opens the attachment: in the image viewer for pictures, else with the registered app.
QFuture<void> openAttachment(QWidget* context, const Attachment& attachment);

// The attachments of one comment, wrapping: thumbnails of pictures on this device, chips for
// the rest. Empty (and hidden) for no attachments or without an attachment store.
class CommentAttachments : public QWidget {
    Q_OBJECT
public:
    // Thumbnails are decoded at twice their size, however large the picture.
    static constexpr int kThumbSize = 96;
    static constexpr int kDecodeWidth = 192;

    CommentAttachments(const QList<Attachment>& attachments, QWidget* parent);
};

// The full-page view of one picture: its name in the app bar, the picture in a pan and zoom
// view, or "This image cannot be shown." when it does not decode.
class ImageViewerPage : public QWidget {
    Q_OBJECT
public:
    ImageViewerPage(const Attachment& attachment, const QString& file, QWidget* parent);
    [[nodiscard]] bool decoded() const { return m_decoded; }

private:
    bool m_decoded = false;
};

} // namespace kelvarin
