// Attachments on the task detail page: picking files and attaching each one as a comment,
// a comment's attachments as thumbnails or chips, opening one (fetching a missing content
// from the sync server first), the full-page image viewer, and byte counts for people.
//
// The desktop's side (the open-files dialog, opening a file with its registered app) is
// behind `DesktopFiles`, so that tests put a fake in its place.
#pragma once

#include "data/tables/discussion_tables.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kelvarin {

class DesktopFiles {
public:
    virtual ~DesktopFiles() = default;
    // Several files of any type; the chosen paths in the dialog's order, none when cancelled.
    [[nodiscard]] virtual QFuture<QStringList> pickFiles(QWidget* context, const QString& title) = 0;
    // Opens the content file with the application registered for `mimeType`; `fileName` is
    // the attachment's own name (text from other devices). False when nothing opened it.
    [[nodiscard]] virtual QFuture<bool> openWithApp(const QString& contentPath, const QString& mimeType,
                                                    const QString& fileName) = 0;

    // The one in use: the desktop's own unless a test installed another.
    [[nodiscard]] static DesktopFiles& current();
    // Installs `files` (not owned; nullptr puts the desktop's own back).
    static void setCurrent(DesktopFiles* files);
};

// "1023 B", "1.0 KB", "10 KB", "1.3 KB" for 1280 (ties round up), "1.0 MB", "10 MB", "1.0 GB".
[[nodiscard]] QString formatBytes(qint64 bytes);

// A name from another device reduced to a plain base name that is safe as one path segment:
// no directory part, no control characters, no leading dots; "attachment" when nothing is
// left. With `suffix` (no dot) the name ends in it.
[[nodiscard]] QString safeFileName(const QString& name, const QString& suffix = {});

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
