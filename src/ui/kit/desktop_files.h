// The desktop's side of files and addresses, behind one seam so that tests put a fake in
// its place: the file dialogs (several files, one file, a folder, where to save), opening
// a file with its registered app, opening a web address and the documents folder. Every dialog answers
// through a future (no nested event loop); cancelling answers none. The dialogs name files
// by their names only and never open them (see NameOnlyIcons in the source).
//
// Also the file-name and byte-count texts that the screens share.
#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace kelvarin {

// A file could not be written; the message says which and why.
class FileWriteException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

class DesktopFiles {
public:
    virtual ~DesktopFiles() = default;
    // Several files of any type; the chosen paths in the dialog's order, none when cancelled.
    [[nodiscard]] virtual QFuture<QStringList> pickFiles(QWidget* context, const QString& title) = 0;
    // One file of any type; none when cancelled.
    [[nodiscard]] virtual QFuture<std::optional<QString>> pickFile(QWidget* context,
                                                                   const QString& title) = 0;
    // A folder; none when cancelled.
    [[nodiscard]] virtual QFuture<std::optional<QString>> chooseFolder(QWidget* context,
                                                                       const QString& title) = 0;
    // Asks where to save, proposing `proposedName`, and writes `bytes` to the chosen file,
    // creating or replacing it as a whole (`writeFileAtomically`). Answers the path, none when
    // cancelled; a failed write fails the future (FileWriteException).
    [[nodiscard]] virtual QFuture<std::optional<QString>> saveBytes(QWidget* context, const QString& title,
                                                                    const QString& proposedName,
                                                                    const QByteArray& bytes) = 0;
    // Opens the content file with the application registered for `mimeType`; `fileName` is
    // the file's own name (text from other devices). False when nothing opened it.
    [[nodiscard]] virtual QFuture<bool> openWithApp(const QString& contentPath, const QString& mimeType,
                                                    const QString& fileName) = 0;
    // Opens a web address in the browser; false when nothing opened it. Only http and https
    // addresses are handed on.
    [[nodiscard]] virtual QFuture<bool> openAddress(const QUrl& address) = 0;

    // The user's documents folder (the home folder when the desktop names none).
    [[nodiscard]] virtual QString documentsFolder() = 0;

    // The one in use: the desktop's own unless a test installed another.
    [[nodiscard]] static DesktopFiles& current();
    // Installs `files` (not owned; nullptr puts the desktop's own back).
    static void setCurrent(DesktopFiles* files);
    // Runs after each of the desktop's own dialogs closed, accepted or not (start-up has the
    // database look at its file locks there).
    static void setAfterDialog(std::function<void()> hook);
};

// Writes `bytes` to `path` through a temporary file in the same folder that replaces the
// file only once it is complete: a failure leaves an earlier file as it was. Throws
// FileWriteException.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// "1023 B", "1.0 KB", "10 KB", "1.3 KB" for 1280 (ties round up), "1.0 MB", "10 MB", "1.0 GB".
[[nodiscard]] QString formatBytes(qint64 bytes);

// A name from another device reduced to a plain base name that is safe as one path segment:
// no directory part, no control characters, no leading dots; "attachment" when nothing is
// left. With `suffix` (no dot) the name ends in it. At most 255 bytes in the file system's
// encoding, cut between characters and keeping the extension.
[[nodiscard]] QString safeFileName(const QString& name, const QString& suffix = {});

} // namespace kelvarin
