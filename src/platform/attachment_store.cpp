/*
 * Stores attachment contents in one folder as files named by the SHA-256 of their bytes, so equal
 * contents share one file, while the rows describing them live in the repo. Attaching and
 * downloading both stream into a dot-named temporary file, hashing on the way, and rename it to
 * its hash once it is complete. The public calls wrap coroutines that return futures. Statistics
 * and clean-up compare the folder with the live rows, and the process-wide InProgress register
 * keeps clean-up away from files still being worked on.
 */
#include "platform/attachment_store.h"

#include "core/rule_exception.h"
#include "platform/coro_future.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace kelvarin {

namespace {

// Files are read in pieces of this size, so a large attachment is not held in memory whole.
constexpr qint64 kChunkBytes = 64 * 1024;

// A copy went past its limit; the callers tell the user what limit it was.
struct OverLimit {};

// Paths an attach or download of this process is writing or has just put in place without
// its row yet; cleanUp leaves them alone. Shared by every store of the process.
class InProgress {
public:
    // Registers the path for the lifetime of the object, so the registration also ends when a
    // coroutine leaves by an exception.
    explicit InProgress(QString path)
        : m_path(std::move(path)) {
        QMutexLocker lock(&mutex());
        // A count, not a flag: two attaches of the same content hold the same path, and when the
        // first ends the count falls from 2 to 1 and the path stays protected.
        ++paths()[m_path];
    }
    ~InProgress() {
        QMutexLocker lock(&mutex());
        // The entry has to go at zero, because contains() looks for the key and not for its count.
        if (--paths()[m_path] <= 0)
            paths().remove(m_path);
    }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

    static bool contains(const QString& path) {
        QMutexLocker lock(&mutex());
        return paths().contains(path);
    }

private:
    static QMutex& mutex() {
        // A function-local static is built at first use, and C++ makes that initialisation
        // thread-safe.
        static QMutex m;
        return m;
    }
    static QHash<QString, int>& paths() {
        static QHash<QString, int> p;
        return p;
    }
    QString m_path;
};

FileStoreException fileFailure(const QString& what, const QFile& file) {
    return FileStoreException(what + QStringLiteral(": ") + file.errorString());
}

// Moves `from` over `to` in one step: a reader sees the old file or the new one, never part.
void replaceFile(const QString& from, const QString& to) {
    // With an error_code the rename reports failure without throwing, which leaves room to delete
    // the temporary file before the exception. Both callers pass two paths in the same folder, as
    // a rename cannot cross file systems.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (ec) {
        QFile::remove(from);
        throw FileStoreException(QStringLiteral("Could not store the attachment: ") +
                                 QString::fromLocal8Bit(ec.message().c_str()));
    }
}

// Opens the file at the first call, so a missing or unreadable file shows up while copying and not
// when the stream is made. The shared pointer is taken by value, so the coroutine keeps the file
// alive by itself.
QCoro::Task<std::optional<QByteArray>> nextChunk(std::shared_ptr<QFile> file) {
    if (!file->isOpen() && !file->open(QIODevice::ReadOnly))
        throw fileFailure(QStringLiteral("Could not read the file"), *file);
    const QByteArray chunk = file->read(kChunkBytes);
    if (chunk.isEmpty()) {
        // An empty read means either the end or an error; without this test a failed read would
        // pass for a complete, shorter file.
        if (file->error() != QFileDevice::NoError)
            throw fileFailure(QStringLiteral("Could not read the file"), *file);
        co_return std::nullopt;
    }
    co_return chunk;
}

// Rows whose hash is malformed are left out, since no content file can carry such a name.
QSet<QString> contentHashes(const QList<Attachment>& rows) {
    QSet<QString> out;
    for (const auto& row : rows)
        if (isContentHash(row.hash))
            out.insert(row.hash);
    return out;
}

// Plain files only: folders and links are not the store's.
QFileInfoList plainFiles(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks |
                                      QDir::NoDotAndDotDot);
}

} // namespace

// The rule that lets a hash serve as a file name: with 64 characters from 0-9 and a-f there can be
// no slash or dot in it. Upper case is refused because the digests computed here are written in
// lower case, and names are compared exactly.
bool isContentHash(const QString& text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// Each call of the returned function gives the next piece, and an empty optional ends the stream.
// Copies of the function share one file and its position, so the stream can be read through once.
ByteChunks fileChunks(const QString& path) {
    auto file = std::make_shared<QFile>(path);
    return [file] { return nextChunk(file); };
}

AttachmentStore::AttachmentStore(Repo& repo, QString folder)
    : m_repo(repo)
    , m_folder(std::move(folder)) {}

QString AttachmentStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Kelvarin/attachments");
}

// Gives the path a hash would have, whether or not a file is there; a malformed hash gives none.
std::optional<QString> AttachmentStore::fileFor(const QString& hash) const {
    if (!isContentHash(hash))
        return std::nullopt;
    return m_folder + QLatin1Char('/') + hash;
}

// Tests presence alone; the contents are not hashed again.
bool AttachmentStore::exists(const Attachment& attachment) const {
    const auto path = fileFor(attachment.hash);
    return path && QFileInfo(*path).isFile();
}

void AttachmentStore::makeFolder() const {
    // mkpath also succeeds when the folder already exists, so this can run before every write.
    if (!QDir().mkpath(m_folder))
        throw FileStoreException(QStringLiteral("Could not create the attachment folder ") + m_folder);
}

// Starts from the clock in microseconds and counts up past names that exist on disk or are
// registered here: if 1000 is taken, 1001 is tried. The name is not reserved until the caller
// builds its InProgress, which must therefore follow at once, with no co_await between.
QString AttachmentStore::temporaryPath(const char* prefix) const {
    using namespace std::chrono;
    qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    QString path;
    do {
        path = m_folder + QLatin1Char('/') + QLatin1String(prefix) + QString::number(micros++);
    } while (QFileInfo::exists(path) || InProgress::contains(path));
    return path;
}

// Writes the stream to a new file while hashing it, so the digest describes the very bytes written
// and no second read is needed. On failure the target is removed and the exception passed on.
QCoro::Task<AttachmentStore::Copied> AttachmentStore::copyHashing(ByteChunks stream, QString target,
                                                                  std::optional<qint64> max) {
    QFile file(target);
    // NewOnly makes opening fail if the file has appeared meanwhile, for instance from another
    // process, instead of overwriting it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw fileFailure(QStringLiteral("Could not store the attachment"), file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    try {
        while (true) {
            const std::optional<QByteArray> chunk = co_await stream();
            if (!chunk)
                break;
            size += chunk->size();
            // Tested before writing, so the piece that crosses the limit is not stored, while a
            // size equal to the limit passes. With a limit of 100000 and pieces of 65536, the
            // second brings the total to 131072 and stops the copy.
            if (max && size > *max)
                throw OverLimit{};
            hash.addData(*chunk);
            if (file.write(*chunk) != chunk->size())
                throw fileFailure(QStringLiteral("Could not store the attachment"), file);
        }
        // On disk before the rename, so a crash never leaves a short file under a hash.
        if (!file.flush() || ::fsync(file.handle()) != 0)
            throw fileFailure(QStringLiteral("Could not store the attachment"), file);
    } catch (...) {
        // Rethrowing keeps the exception's type, which lets the callers recognise OverLimit and
        // word their own message.
        file.close();
        file.remove();
        throw;
    }
    file.close();
    co_return Copied{hash.result(), size};
}

QFuture<Attachment> AttachmentStore::attachStream(const QString& taskId, ByteChunks stream,
                                                  const QString& fileName, const std::optional<QString>& body,
                                                  const std::optional<QString>& mimeType) {
    // attachTask takes its arguments by value: a coroutine may resume after the caller's
    // references are gone.
    return toFuture(attachTask(taskId, std::move(stream), fileName, body, mimeType));
}

QString AttachmentStore::tooLargeMessage() {
    // Integer division, so a limit that is not a whole number of mebibytes is shown rounded down.
    return QStringLiteral("Files are limited to ") + QString::number(maxBytes / 1048576) +
           QStringLiteral(" MB");
}

QFuture<Attachment> AttachmentStore::attachFile(const QString& taskId, const QString& path,
                                                const QString& fileName,
                                                const std::optional<QString>& mimeType,
                                                const std::optional<QString>& body) {
    return attachStream(taskId, fileChunks(path), fileName, body, mimeType);
}

// Puts the content in place first and adds the row afterwards, so a row is not added for content
// that failed to store. If adding the row fails, the content file stays behind without one, and
// cleanUp can remove it once the guard is gone.
QCoro::Task<Attachment> AttachmentStore::attachTask(QString taskId, ByteChunks stream, QString fileName,
                                                    std::optional<QString> body,
                                                    std::optional<QString> mimeType) {
    makeFolder();
    const QString temp = temporaryPath(".incoming-");
    InProgress tempGuard(temp);
    Copied copied;
    try {
        copied = co_await copyHashing(std::move(stream), temp, maxBytes);
    } catch (const OverLimit&) {
        throw RuleException(tooLargeMessage());
    }
    const QString hash = QString::fromLatin1(copied.digest.toHex());
    // Dereferenced without a test, as a SHA-256 digest in hex is always 64 lower-case digits and
    // passes isContentHash.
    const QString content = *fileFor(hash);
    // Until its row exists, nothing but this attach knows the content file is wanted.
    InProgress contentGuard(content);
    // A file of the same name and size is taken as the same content, and the new copy is dropped.
    // If it is absent or its size differs, as with a file cut short, the fresh copy takes its
    // place.
    const QFileInfo existing(content);
    if (existing.isFile() && existing.size() == copied.size)
        QFile::remove(temp);
    else
        replaceFile(temp, content);
    // A blank type counts as none given, and the type is then guessed from the file name.
    const QString mime = mimeType && !mimeType->trimmed().isEmpty() ? *mimeType : guessMimeType(fileName);
    const AttachmentComment ids =
        co_await m_repo.addAttachmentComment(taskId, body, fileName, hash, mime, copied.size);
    // Read back so that the caller gets the row as the repo holds it, not one assembled here.
    const std::optional<Attachment> row = co_await m_repo.getAttachment(ids.attachmentId);
    if (!row)
        throw FileStoreException(QStringLiteral("The attachment was stored but its row is missing"));
    co_return *row;
}

QFuture<bool> AttachmentStore::saveDownloaded(const QString& hash, ByteChunks stream, qint64 limit) {
    return toFuture(saveDownloadedTask(hash, std::move(stream), limit));
}

QCoro::Task<bool> AttachmentStore::saveDownloadedTask(QString hash, ByteChunks stream, qint64 limit) {
    // Checked before the folder is touched, as the hash names the file to be written; it also
    // makes the dereference of fileFor() further down valid.
    if (!isContentHash(hash))
        throw RuleException(QStringLiteral("Refused an attachment hash that is not 64 lower-case hexadecimal "
                                           "digits"));
    makeFolder();
    const QString temp = temporaryPath(".download-");
    InProgress tempGuard(temp);
    Copied copied;
    try {
        // The tighter bound wins: a limit above maxBytes does not raise it, and one below it stops
        // the copy sooner.
        copied = co_await copyHashing(std::move(stream), temp, std::min(limit, maxBytes));
    } catch (const OverLimit&) {
        throw DownloadTooLargeException(
            QStringLiteral("A file from the server was larger than its attachment and was discarded"));
    }
    // Content that does not match its hash is reported as false and not as an exception, and a
    // file already stored under that hash stays as it was.
    if (QString::fromLatin1(copied.digest.toHex()) != hash) {
        QFile::remove(temp);
        co_return false;
    }
    // Unlike attaching, this replaces an existing file without comparing sizes, so a download also
    // renews a damaged copy.
    replaceFile(temp, *fileFor(hash));
    co_return true;
}

QFuture<StorageStats> AttachmentStore::stats() {
    return toFuture(statsTask());
}

// Takes files and bytes from the rows, but onDisk and leftover from the folder, so the two need
// not agree. Two rows of 1000 bytes with the same hash give files 2 and bytes 2000, but onDisk
// 1000; a row whose file was offloaded still counts towards bytes.
QCoro::Task<StorageStats> AttachmentStore::statsTask() {
    const QList<Attachment> live = co_await m_repo.liveAttachments();
    StorageStats stats;
    stats.files = live.size();
    for (const auto& row : live)
        stats.bytes += row.sizeBytes;
    const QSet<QString> hashes = contentHashes(live);
    for (const QFileInfo& file : plainFiles(m_folder)) {
        stats.onDisk += file.size();
        // Leftover is the part of onDisk that no live row names, which includes temporary files of
        // copies still running.
        if (file.fileName().startsWith(QLatin1Char('.')) || !hashes.contains(file.fileName()))
            stats.leftover += file.size();
    }
    co_return stats;
}

QFuture<qint64> AttachmentStore::offloadUploaded() {
    return toFuture(offloadTask());
}

// Deletes local files of rows marked uploaded and returns the bytes freed; the rows themselves are
// not changed here.
QCoro::Task<qint64> AttachmentStore::offloadTask() {
    const QList<Attachment> live = co_await m_repo.liveAttachments();
    qint64 freed = 0;
    for (const auto& row : live) {
        const auto path = fileFor(row.hash);
        if (!row.uploaded || !path)
            continue;
        const QFileInfo info(*path);
        // Also covers rows sharing a hash: the first removes the file, the second finds none and
        // adds nothing to the total.
        if (!info.isFile() || info.isSymLink())
            continue;
        // Taken before the removal, when there is still a file to measure.
        const qint64 size = info.size();
        QFile file(*path);
        // A failure ends the run with an exception; files removed before it stay removed and their
        // total is not returned.
        if (!file.remove())
            throw fileFailure(QStringLiteral("Could not remove ") + *path, file);
        freed += size;
    }
    co_return freed;
}

QFuture<qint64> AttachmentStore::cleanUp() {
    return toFuture(cleanUpTask());
}

// Removes files that no live row names and returns the bytes freed. A missing folder gives 0
// without asking the repo.
QCoro::Task<qint64> AttachmentStore::cleanUpTask() {
    if (!QFileInfo(m_folder).isDir())
        co_return 0;
    const QList<Attachment> live = co_await m_repo.liveAttachments();
    const QSet<QString> hashes = contentHashes(live);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 freed = 0;
    for (const QFileInfo& file : plainFiles(m_folder)) {
        // The register is matched by path text, so guards must hold paths in the form this listing
        // gives: folder, slash, name.
        if (hashes.contains(file.fileName()) || InProgress::contains(file.filePath()))
            continue;
        // Another process may be writing a young temporary file.
        if (file.fileName().startsWith(QLatin1Char('.')) &&
            file.lastModified().toUTC().secsTo(now) < staleTemporarySeconds)
            continue;
        // What gets here is either content without a live row, whatever its age, or a temporary
        // file at least staleTemporarySeconds old.
        const qint64 size = file.size();
        // A file that cannot be removed is passed over and not counted, so one failure does not
        // stop the rest, unlike in offloadTask.
        if (QFile::remove(file.filePath()))
            freed += size;
    }
    co_return freed;
}

// Works without the repo and regardless of rows or running copies, and returns the paths it could
// not delete; an empty list means none failed.
QStringList AttachmentStore::removeAll() {
    QStringList left;
    for (const QFileInfo& file : plainFiles(m_folder)) {
        const QString name = file.fileName();
        // Goes by the store's own naming. A file called notes.txt is neither deleted nor reported,
        // and it keeps the folder from being removed below. A new temporary prefix would have to
        // be added here too.
        if (!isContentHash(name) && !name.startsWith(QStringLiteral(".incoming-")) &&
            !name.startsWith(QStringLiteral(".download-")))
            continue;
        if (!QFile::remove(file.filePath()))
            left.append(file.filePath());
    }
    QDir().rmdir(m_folder); // only when empty
    return left;
}

// Goes by the extension alone: "C:\docs\Report.PDF" becomes "Report.PDF", then "pdf", and gives
// application/pdf. For "a.tar.gz" just "gz" is looked up, which the table lacks, so the general
// binary type is returned.
QString AttachmentStore::guessMimeType(const QString& fileName) {
    static const QHash<QString, QString> types = {
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/markdown")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("opus"), QStringLiteral("audio/opus")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("ics"), QStringLiteral("text/calendar")},
    };
    // Both separators count, since a name may come from another system. With neither, both
    // searches give -1 and mid(0) keeps the whole name.
    const qsizetype slash =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const QString segment = fileName.mid(slash + 1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    // Covers a name without a dot (-1) and one whose sole dot leads (0): ".txt" is a hidden file
    // here, not a text file.
    if (dot <= 0)
        return QStringLiteral("application/octet-stream");
    return types.value(segment.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

// Tells whether opening the attachment could start a program. One sign is enough: the suffix, the
// type sent with it, or a type that the desktop's table derives from one in the list. The file's
// contents are not read.
bool AttachmentStore::runsPrograms(const Attachment& attachment) {
    // Also where the desktop's own table of types is missing or older than these.
    static const QStringList programTypes{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-bat"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-deb"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/x-redhat-package-manager"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/vnd.snap"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-sh"),
        QStringLiteral("application/x-csh"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-powershell"),
    };
    // Lower case and without the dot, as the suffix is brought to that form before the lookup.
    static const QStringList programSuffixes{
        QStringLiteral("exe"),     QStringLiteral("msi"),        QStringLiteral("com"),
        QStringLiteral("bat"),     QStringLiteral("cmd"),        QStringLiteral("scr"),
        QStringLiteral("lnk"),     QStringLiteral("jar"),        QStringLiteral("jnlp"),
        QStringLiteral("deb"),     QStringLiteral("rpm"),        QStringLiteral("appimage"),
        QStringLiteral("flatpak"), QStringLiteral("flatpakref"), QStringLiteral("snap"),
        QStringLiteral("desktop"), QStringLiteral("sh"),         QStringLiteral("bash"),
        QStringLiteral("zsh"),     QStringLiteral("csh"),        QStringLiteral("ksh"),
        QStringLiteral("run"),     QStringLiteral("bin"),        QStringLiteral("py"),
        QStringLiteral("pl"),      QStringLiteral("rb"),         QStringLiteral("ps1"),
        QStringLiteral("vbs"),
    };
    const QString name = attachment.fileName.section(u'/', -1).section(u'\\', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot counts here, unlike in guessMimeType: ".sh" gives the suffix "sh" and is
    // caught.
    if (dot >= 0 && programSuffixes.contains(name.mid(dot + 1).toLower()))
        return true;
    // The types the desktop's table names for the sent type and for the name, with what they
    // come from (a script is an executable there).
    const QMimeDatabase types;
    // A name can match several types, and each becomes a candidate, so an ambiguous suffix is
    // judged by all its readings.
    QList<QMimeType> candidates = types.mimeTypesForFileName(name);
    // A type unknown to the table yields an invalid entry, which the isValid() test below skips.
    candidates.append(types.mimeTypeForName(attachment.mimeType.trimmed().toLower()));
    const QString sent = attachment.mimeType.trimmed().toLower();
    // The sent type is also compared as text, which works without any table: " Application/X-SH "
    // is trimmed and lowered, then found in the list.
    return programTypes.contains(sent) ||
           std::any_of(candidates.begin(), candidates.end(), [](const QMimeType& type) {
               // inherits() is true for the type itself, its aliases and its ancestors, so listing
               // a general type also covers those derived from it.
               return type.isValid() && std::any_of(programTypes.begin(), programTypes.end(),
                                                    [&](const QString& t) { return type.inherits(t); });
           });
}

// Goes by the recorded type and not the file name, and the comparison is case-sensitive:
// "Image/PNG" is not taken as an image. HEIC is left out although guessMimeType can assign it.
bool AttachmentStore::isImage(const Attachment& attachment) {
    return attachment.mimeType.startsWith(QStringLiteral("image/")) &&
           attachment.mimeType != QStringLiteral("image/heic");
}

} // namespace kelvarin
