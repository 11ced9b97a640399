// Automatic backups: one file "Kelvarin-auto-<local date>.json" a day in the backup folder
// (the setting `backup.folder`, or the default folder), the newest `backup.keep` kept, and
// backups on demand. A failed write never throws: its text lands in `backup.error` and
// the result is null. Files are replaced atomically, so a finished file is always one
// whole backup, also when a manual and an automatic write overlap.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvarin {

class Repo;

// Writes a fresh export of the whole account into `path` as a backup file (the bundle's JSON text
// as UTF-8), streamed as the rows are read and replacing the file atomically; fails with the
// reason when it cannot be written, leaving any file that was there as it was.
[[nodiscard]] QFuture<void> writeBundleFile(Repo& repo, const QString& path);

class AutoBackup : public QObject {
    Q_OBJECT
public:
    using DefaultDir = std::function<QString()>;

    // Documents/Kelvarin/backups.
    [[nodiscard]] static QString defaultFolder();
    // The file name of a day's automatic backup.
    [[nodiscard]] static QString fileName(const QDate& day);

    AutoBackup(Repo& repo, DefaultDir defaultDir, std::chrono::milliseconds period = std::chrono::hours(1),
               QObject* parent = nullptr);
    ~AutoBackup() override;

    // Checks now, then every period; failures of these checks go to the log.
    void start();
    [[nodiscard]] bool started() const { return m_timer.isActive(); }
    // Lifecycle: the app was shown again.
    void resumed();

    // Writes today's backup unless its file exists or backups are off; the written file,
    // else null. Null at once while another check runs. Fails (without recording it) only
    // when the folder setting cannot be read or the existence check fails.
    [[nodiscard]] QFuture<std::optional<QString>> runIfDue();
    // Writes a backup now into `dir` (default: the backup folder); the file, or null
    // after recording the failure in `backup.error`.
    [[nodiscard]] QFuture<std::optional<QString>> backupNow(const std::optional<QString>& dir = std::nullopt);

    // The automatic backups now in the backup folder and in the default folder (files of
    // this app's own name pattern only, never a file the user put there).
    [[nodiscard]] QFuture<QStringList> ownFiles();

    [[nodiscard]] QFuture<bool> enabled();
    [[nodiscard]] QFuture<int> keep();
    [[nodiscard]] QFuture<std::optional<QString>> folder();
    [[nodiscard]] QFuture<std::optional<QDateTime>> lastRun();
    [[nodiscard]] QFuture<std::optional<QString>> lastError();

private:
    class Private;
    friend class Private;

    Repo& m_repo;
    DefaultDir m_defaultDir;
    QTimer m_timer;
    bool m_running = false;
};

} // namespace kelvarin
