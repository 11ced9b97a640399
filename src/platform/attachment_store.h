// `AttachmentStore`: the bytes of attached files, one file per content in the attachment
// folder, named by the 64 lower-case hexadecimal digits of its SHA-256. Rows refer to a
// content by that hash, so equal bytes share one file and a file's name checks its content.
//
// The `hash` column is synced text that other members of a shared project can write: a
// hash that is not exactly 64 lower-case hexadecimal digits never becomes a path here (it
// is skipped, or refused where a caller asks for it by name). A file name is only a label.
// Contents are written to a temporary file while hashed and renamed into place, so a
// content file is always whole.
#pragma once

#include "core/errors.h"
#include "data/repository/repo.h"
#include "data/tables.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvarin {

// A file of the store could not be read, written or removed.
class FileStoreException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// A download brought more bytes than its attachment may hold; nothing of it was kept.
class DownloadTooLargeException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// A stream of byte chunks: each call gives the next chunk, null at the end. A call may
// throw; the copy then stops and passes the failure on.
using ByteChunks = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// The chunks of a file on disk (opened on the first call; a file that cannot be opened
// fails that call with FileStoreException).
[[nodiscard]] ByteChunks fileChunks(const QString& path);

struct StorageStats {
    qint64 files = 0;    // live attachment rows
    qint64 bytes = 0;    // the sizes those rows record
    qint64 onDisk = 0;   // every plain file in the folder
    qint64 leftover = 0; // plain files that are temporary or hold no live content
    friend bool operator==(const StorageStats&, const StorageStats&) = default;
};

// Exactly 64 lower-case hexadecimal digits.
[[nodiscard]] bool isContentHash(const QString& text);

class AttachmentStore {
public:
    // One attached file may hold at most this many bytes.
    static constexpr qint64 maxBytes = 104857600;
    // "Files are limited to 100 MB": the refusal of content past maxBytes.
    [[nodiscard]] static QString tooLargeMessage();
    // A temporary file untouched this long is a leftover, even when another process made it.
    static constexpr qint64 staleTemporarySeconds = 3600;

    // `repo` must outlive the store. The folder is made by the first write.
    AttachmentStore(Repo& repo, QString folder);
    virtual ~AttachmentStore() = default;
    // Kelvarin/attachments in the user's documents folder.
    [[nodiscard]] static QString defaultFolder();
    [[nodiscard]] const QString& folder() const { return m_folder; }

    // Stores the content (RuleException "Files are limited to 100 MB" past the limit, with
    // nothing left behind) and adds a comment carrying it to the task; gives the new row.
    // `stream` is read to its end before the future finishes. Virtual so that tests can
    // refuse or fail chosen files.
    virtual QFuture<Attachment> attachStream(const QString& taskId, ByteChunks stream,
                                             const QString& fileName,
                                             const std::optional<QString>& body = std::nullopt,
                                             const std::optional<QString>& mimeType = std::nullopt);
    QFuture<Attachment> attachFile(const QString& taskId, const QString& path, const QString& fileName,
                                   const std::optional<QString>& mimeType,
                                   const std::optional<QString>& body = std::nullopt);
    // True when the bytes hash to `hash` and are now stored under it; false (and no file
    // left) otherwise. A `hash` that is no content hash is refused (RuleException) before
    // anything is read. At the first byte past `limit` (and never past maxBytes) the copy
    // stops, its file goes and DownloadTooLargeException is thrown.
    QFuture<bool> saveDownloaded(const QString& hash, ByteChunks stream, qint64 limit = maxBytes);

    // Whether the content file of the row's hash is in the folder.
    [[nodiscard]] bool exists(const Attachment& attachment) const;
    // The folder joined with the hash, whether or not the file exists; null for a text
    // that is no content hash.
    [[nodiscard]] std::optional<QString> fileFor(const QString& hash) const;

    [[nodiscard]] QFuture<StorageStats> stats();
    // Deletes the local files of uploaded live attachments; gives the bytes freed.
    QFuture<qint64> offloadUploaded();
    // Deletes every plain file that holds no live attachment's content, except those an
    // attach or download is still writing; gives the bytes freed.
    QFuture<qint64> cleanUp();

    // Deletes every file the store wrote (content files and its temporary files) and the
    // folder when nothing else is left in it; any other file stays. Gives the files that
    // could not be removed.
    [[nodiscard]] QStringList removeAll();
    // By the extension of the name's last path segment, lower-cased.
    [[nodiscard]] static QString guessMimeType(const QString& fileName);
    // image/*, except image/heic.
    [[nodiscard]] static bool isImage(const Attachment& attachment);
    // Whether the desktop's handler of the file would run code from it (programs, installers,
    // launchers, scripts), by the MIME type another device sent or by the name's suffix.
    [[nodiscard]] static bool runsPrograms(const Attachment& attachment);

private:
    struct Copied {
        QByteArray digest;
        qint64 size = 0;
    };
    QCoro::Task<Copied> copyHashing(ByteChunks stream, QString target, std::optional<qint64> max);
    QCoro::Task<Attachment> attachTask(QString taskId, ByteChunks stream, QString fileName,
                                       std::optional<QString> body, std::optional<QString> mimeType);
    QCoro::Task<bool> saveDownloadedTask(QString hash, ByteChunks stream, qint64 limit);
    QCoro::Task<StorageStats> statsTask();
    QCoro::Task<qint64> offloadTask();
    QCoro::Task<qint64> cleanUpTask();
    void makeFolder() const;
    [[nodiscard]] QString temporaryPath(const char* prefix) const;

    Repo& m_repo;
    QString m_folder;
};

} // namespace kelvarin
