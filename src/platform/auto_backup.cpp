/*
 * Writes the account's bundle to a dated file, prunes older ones and records the outcome in
 * settings. The timer and resumed() lead to Private::runIfDue, which checks the setting and
 * today's file and then hands over to Private::backupNow; a caller can also start backupNow
 * directly. The work runs in coroutines that hold the AutoBackup by QPointer, because it may be
 * destroyed during a wait, while the Repo is held by reference and must outlive them. Rows are
 * written out during the export, but the target changes only at the commit, and pruning follows
 * that commit.
 */
#include "platform/auto_backup.h"

#include "core/backup.h"
#include "core/clock.h"
#include "core/date_parser.h"
#include "core/errors.h"
#include "core/job_pool.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "platform/coro.h"
#include "platform/coro_future.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>

namespace kelvarin {

namespace {

// Prefix and suffix both build a name in fileName and recognise it in backupNames. If either
// changes, files written under the former pattern are no longer pruned or listed by ownFiles.
const QString kPrefix = QStringLiteral("Kelvarin-auto-");
const QString kSuffix = QStringLiteral(".json");

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

// Exactly one of the two fields is filled: commitBackup leaves path empty on failure and error
// empty on success.
struct Written {
    QString path;
    // Empty on success. Kept as text: an exception from a pool thread would lose it.
    QString error;
};

// A backup being written: opened first, filled on the database worker as the rows are read
// (the text of a large account is never whole in memory), and committed on a pool thread;
// the rename makes the file appear whole. Dropped unfinished, it leaves nothing behind.
struct BackupFile {
    QString path;
    QSaveFile file;
    explicit BackupFile(const QString& p)
        : path(p)
        , file(p) {
        // With the fallback on, QSaveFile would write straight into the target when it cannot
        // create its temporary file, and a broken export could then destroy the earlier backup.
        file.setDirectWriteFallback(false);
    }
    [[nodiscard]] QString saveError() const {
        return QStringLiteral("Could not save ") + path + QStringLiteral(": ") + file.errorString();
    }
};

// The opened file, or the failure's text.
std::variant<std::shared_ptr<BackupFile>, QString> openBundleFile(const QString& path) {
    auto out = std::make_shared<BackupFile>(path);
    if (!out->file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not open ") + out->path + QStringLiteral(": ") + out->file.errorString();
    return out;
}

Written commitBackup(const std::shared_ptr<BackupFile>& backup) {
    if (!backup->file.commit())
        return {{}, backup->saveError()};
    return {backup->path, {}};
}

// The account's bundle text streamed into `path` as the rows are read, so that the text of a
// large account is never whole in memory; the file appears whole or not at all.
// Nothing is committed once `wanted` says no.
QCoro::Task<> writeBundle(Repo& repo, QString path, std::function<bool()> wanted) {
    // The file is opened before the export starts, so a path that cannot be written fails without
    // reading any rows.
    auto opened = openBundleFile(path);
    if (const QString* failed = std::get_if<QString>(&opened))
        fail(*failed);
    const std::shared_ptr<BackupFile> backup = std::get<std::shared_ptr<BackupFile>>(opened);
    // The lambda shares ownership of the file, so it stays open for as long as the export can
    // still call it, even if this coroutine's frame is gone.
    QFuture<void> exported = repo.exportBundleTo([backup](const QString& piece) {
        const QByteArray bytes = piece.toUtf8();
        // The count is compared with the encoded bytes, not with the length of the piece: "é" is
        // one QChar but two UTF-8 bytes. A short write, as on a full disk, throws and so ends the
        // export before a commit.
        if (backup->file.write(bytes) != bytes.size())
            fail(backup->saveError());
    });
    co_await exported;
    exported.waitForFinished(); // rethrows the export's failure
    // Asked after the export, the long part, and before the commit. Returning here drops the last
    // reference to the uncommitted QSaveFile, which discards its temporary file and leaves an
    // earlier backup at this path as it was.
    if (!wanted())
        co_return;
    QFuture<Written> writing = QtConcurrent::run(&jobPool(), commitBackup, backup);
    const Written written = co_await writing;
    if (!written.error.isEmpty())
        fail(written.error);
}

// The names of the automatic backups in `folder`.
QStringList backupNames(const QString& folder) {
    QStringList names;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QString name = info.fileName();
        if (name.startsWith(kPrefix) && name.endsWith(kSuffix))
            names.append(name);
    }
    return names;
}

// Deletes the oldest automatic backups beyond `keep`; other files are never touched.
void prune(const QString& folder, int keep) {
    const QDir dir(folder);
    QStringList names = backupNames(folder);
    // Descending by name, so the date text decides the age and not the file's modification time.
    // With keep = 3 and five backups, indexes 3 and 4, the two smallest names, are deleted; with
    // three or fewer the loop does nothing.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (qsizetype i = keep; i < names.size(); ++i)
        QFile::remove(dir.filePath(names[i])); // a file that stays is tried again next time
}

QString failureText(std::exception_ptr error) {
    return failureMessage(error, QStringLiteral("unknown failure"));
}

} // namespace

// g++ 12 may destroy a temporary of a full expression that holds a co_await twice, so every
// awaited future is a named variable and no temporary shares its expression.
class AutoBackup::Private {
public:
    static QCoro::Task<std::optional<QString>> readSetting(Repo& repo, QLatin1StringView key) {
        const QString name = key;
        QFuture<std::optional<QString>> value = repo.getSetting(name);
        const std::optional<QString> text = co_await value;
        co_return text;
    }

    static QCoro::Task<> writeSetting(Repo& repo, QLatin1StringView key, QString value) {
        const QString name = key;
        QFuture<void> done = repo.setSetting(name, value);
        co_await done;
    }

    static QCoro::Task<QString> target(AutoBackup& self) {
        // Copied before the wait: afterwards `self` may be destroyed, and the fallback below must
        // not touch it.
        DefaultDir defaultDir = self.m_defaultDir;
        QCoro::Task<std::optional<QString>> read = readSetting(self.m_repo, settings::keys::backupFolder);
        const std::optional<QString> stored = co_await read;
        if (std::optional<QString> chosen = settings::readBackupFolder(stored))
            co_return *chosen;
        co_return defaultDir();
    }

    static QCoro::Task<QStringList> ownFiles(QPointer<AutoBackup> self) {
        QStringList folders{self->m_defaultDir()};
        QCoro::Task<QString> findFolder = target(*self);
        const QString chosen = co_await findFolder;
        // Canonical paths make two spellings of one folder, or a link to it, count once, so no
        // file is listed twice. A missing folder has an empty canonical path; if both are missing
        // they compare equal and the chosen one is skipped, which loses nothing since neither
        // holds files.
        if (QFileInfo(chosen).canonicalFilePath() != QFileInfo(folders.first()).canonicalFilePath())
            folders.append(chosen);
        QStringList files;
        for (const QString& folder : folders) {
            for (const QString& name : backupNames(folder))
                files.append(QDir(folder).filePath(name));
        }
        co_return files;
    }

    static QCoro::Task<std::optional<QString>> runIfDue(QPointer<AutoBackup> self) {
        if (self->m_running)
            co_return std::nullopt;
        // Set before the first wait, so that a check arriving meanwhile answers null.
        self->m_running = true;
        // Resets the flag on every way out, including an exception, as otherwise no later check
        // would run. It refers to the coroutine's own QPointer, which outlives this local and
        // turns null when the object is destroyed, so the flag is not written after that.
        struct Clear {
            QPointer<AutoBackup>& self;
            ~Clear() {
                if (self)
                    self->m_running = false;
            }
        } clear{self};

        QCoro::Task<std::optional<QString>> readAuto = readSetting(self->m_repo, settings::keys::backupAuto);
        const std::optional<QString> autoText = co_await readAuto;
        if (!self || !settings::readFlagDefaultOn(autoText))
            co_return std::nullopt;
        QCoro::Task<QString> findFolder = target(*self);
        const QString folder = co_await findFolder;
        if (!self)
            co_return std::nullopt;
        const QString today = QDir(folder).filePath(fileName(Clock::now().date()));
        // The file itself marks the day as done, not the `backup.last` setting. A manual backup
        // into the same folder uses the same name and so also satisfies the check, while deleting
        // the file makes the next check write it again.
        if (QFileInfo::exists(today))
            co_return std::nullopt;
        // The folder just checked is passed on, so a setting changed in between cannot send the
        // backup elsewhere.
        QCoro::Task<std::optional<QString>> write = backupNow(self, folder);
        const std::optional<QString> written = co_await write;
        co_return written;
    }

    static QCoro::Task<std::optional<QString>> backupNow(QPointer<AutoBackup> self,
                                                         std::optional<QString> dir) {
        // Each wait may outlive the object when the app closes: stop then, without writing.
        Repo& repo = self->m_repo;
        // A handler may not contain co_await, so the exception is carried out of the catch block
        // and recorded below it.
        std::exception_ptr error;
        try {
            QString folder;
            if (dir) {
                folder = *dir;
            } else {
                QCoro::Task<QString> findFolder = target(*self);
                folder = co_await findFolder;
                if (!self)
                    co_return std::nullopt;
            }
            if (!QDir().mkpath(folder))
                fail(QStringLiteral("Could not create the folder ") + folder);
            // The name holds only the day, so a second backup on the same day replaces the first.
            const QString path = QDir(folder).filePath(fileName(Clock::now().date()));
            QCoro::Task<> write = writeBundle(repo, path, [self] { return !self.isNull(); });
            co_await write;
            if (!self)
                co_return std::nullopt;
            QCoro::Task<std::optional<QString>> readKeep = readSetting(repo, settings::keys::backupKeep);
            const std::optional<QString> keepText = co_await readKeep;
            if (!self)
                co_return std::nullopt;
            // Runs after the commit, so the new file counts towards the number kept. It works on
            // the folder just written, which is the caller's own when `dir` was given.
            QFuture<void> pruned =
                QtConcurrent::run(&jobPool(), prune, folder, settings::readBackupKeep(keepText));
            co_await pruned;
            if (!self)
                co_return std::nullopt;
            QCoro::Task<> setLast =
                writeSetting(repo, settings::keys::backupLast, settings::backupLastText(Clock::now()));
            co_await setLast;
            if (!self)
                co_return std::nullopt;
            // Cleared last: an earlier failure text stays until writing, pruning and recording the
            // time have all succeeded.
            QCoro::Task<> clearError = writeSetting(repo, settings::keys::backupError, QString());
            co_await clearError;
            co_return path;
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return std::nullopt;
        // Recording can fail as well, for instance when the database caused the first failure.
        // That second failure is only logged, so the caller still gets null and no exception.
        try {
            QCoro::Task<> record = writeSetting(repo, settings::keys::backupError,
                                                settings::backupErrorText(failureText(error)));
            co_await record;
        } catch (...) {
            qWarning().noquote() << "Could not record the backup failure:"
                                 << failureText(std::current_exception());
        }
        co_return std::nullopt;
    }
};

// Unlike backupNow, this passes the failure to the caller through the future, and it neither
// prunes nor touches the settings. No object's lifetime limits it, so the commit always goes ahead
// once the export succeeds.
QFuture<void> writeBundleFile(Repo& repo, const QString& path) {
    return toFuture(writeBundle(repo, path, [] { return true; }));
}

QString AutoBackup::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Kelvarin/backups");
}

QString AutoBackup::fileName(const QDate& day) {
    return kPrefix + formatDate(day) + kSuffix;
}

AutoBackup::AutoBackup(Repo& repo, DefaultDir defaultDir, std::chrono::milliseconds period, QObject* parent)
    : QObject(parent)
    , m_repo(repo)
    , m_defaultDir(std::move(defaultDir)) {
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, [this] { resumed(); });
}

AutoBackup::~AutoBackup() = default;

// The first check does not wait for a period to pass. Later ticks repeat it, so an app left
// running past midnight gets the new day's backup at the next tick.
void AutoBackup::start() {
    resumed();
    m_timer.start();
}

// Safe to call at any time, also between ticks: a check already running, or today's existing file,
// ends the new one without a write.
void AutoBackup::resumed() {
    detach(Private::runIfDue(this), "Automatic backup check failed:");
}

QFuture<std::optional<QString>> AutoBackup::runIfDue() {
    return toFuture(Private::runIfDue(this));
}

QFuture<std::optional<QString>> AutoBackup::backupNow(const std::optional<QString>& dir) {
    return toFuture(Private::backupNow(this, dir));
}

QFuture<QStringList> AutoBackup::ownFiles() {
    return toFuture(Private::ownFiles(this));
}

// Uses the same reader as runIfDue, so an unset value means the same here as in the check itself.
QFuture<bool> AutoBackup::enabled() {
    return m_repo.getSetting(settings::keys::backupAuto).then([](const std::optional<QString>& v) {
        return settings::readFlagDefaultOn(v);
    });
}

QFuture<int> AutoBackup::keep() {
    return m_repo.getSetting(settings::keys::backupKeep).then([](const std::optional<QString>& v) {
        return settings::readBackupKeep(v);
    });
}

// Gives the stored setting as it is, without the fallback to the default folder that
// Private::target applies.
QFuture<std::optional<QString>> AutoBackup::folder() {
    return m_repo.getSetting(settings::keys::backupFolder);
}

QFuture<std::optional<QDateTime>> AutoBackup::lastRun() {
    return m_repo.getSetting(settings::keys::backupLast).then([](const std::optional<QString>& v) {
        return settings::readBackupLast(v);
    });
}

QFuture<std::optional<QString>> AutoBackup::lastError() {
    return m_repo.getSetting(settings::keys::backupError);
}

} // namespace kelvarin
