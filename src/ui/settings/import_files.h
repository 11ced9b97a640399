// What the import page reads from a chosen file, kept apart from the page so that it runs
// off the interface thread and is tested without widgets: the size-limited read, the text
// decoding, base names, the CSV entries of a ZIP archive, and the export file name.
//
// Limits count bytes actually read or inflated, never the sizes a file system or an
// archive claims: a file or entry that turns out larger is treated as too large.
#pragma once

#include "core/import_reader.h"
#include "data/repository/import_writer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QIODevice;

namespace kelvarin {

class Repo;

inline constexpr qint64 kMaxImportBytes = 52428800;   // 50 MiB: a chosen file
inline constexpr qint64 kMaxZipEntryBytes = 20971520; // 20 MiB: one CSV inside a ZIP
// A whole ZIP: its entries of any kind, and all that its CSV entries inflate to (entries left
// out as too large included), so that a small archive cannot stand for hours of work.
inline constexpr qint64 kMaxZipEntries = 10000;
inline constexpr qint64 kMaxZipTotalBytes = 104857600; // 100 MiB
// The tasks (sub-tasks included) of one run, all files of an archive together: a byte can be
// a task, so the byte bounds alone let a small file stand for millions of them. The lists are
// made and measured to stay fast at this many tasks.
inline constexpr qint64 kMaxImportTasks = 100000;

// The whole file; FormatException "That file is too large (over 50 MB)" when its length
// or what is read exceeds the limit; any other failure (it cannot be opened or read) as a
// plain exception with the system's reason.
[[nodiscard]] QByteArray readImportFile(const QString& path);
// The same for an open device, whose size may be unknown.
[[nodiscard]] QByteArray readImportBytes(QIODevice& device);

// UTF-8, malformed sequences becoming U+FFFD.
[[nodiscard]] QString decodeImportText(const QByteArray& bytes);

// The name without folders (either slash) and without its extension: the part from the
// last "." on, unless that "." is the first character.
[[nodiscard]] QString importBaseName(const QString& name);

// The project's name with every UTF-16 unit other than A-Z, a-z, 0-9, "_", "-" and space
// replaced by "_", followed by ".csv".
[[nodiscard]] QString exportFileName(const QString& projectName);

// The usable CSV entries of a ZIP archive held in memory, in the archive's order, read one
// at a time. Folders, names not ending in ".csv" (any case), the "__MACOSX/" twins macOS
// adds, and entries over 20 MiB, recorded or inflated, are passed over. A damaged archive or
// entry, and an archive past one of the bounds above once next() reaches it, throw
// FormatException.
class ZipCsvEntries {
public:
    struct Entry {
        QString baseName;
        QByteArray bytes;
    };

    explicit ZipCsvEntries(QByteArray archive);
    ~ZipCsvEntries();
    ZipCsvEntries(const ZipCsvEntries&) = delete;
    ZipCsvEntries& operator=(const ZipCsvEntries&) = delete;

    // The next usable entry, none after the last.
    [[nodiscard]] std::optional<Entry> next();

private:
    struct State;
    std::unique_ptr<State> m;
};

// What a run shows while it goes, and the switch that stops it; any thread may read or set them.
struct ImportProgress {
    std::atomic<qint64> files{0}; // files (entries of an archive) whose import was committed
    std::atomic<qint64> tasks{0}; // tasks committed so far
    std::atomic<bool> stop{false};
};

struct ImportRun {
    QList<ImportWriter::File> files; // as far as they were committed, in order
    bool stopped = false;            // by ImportProgress::stop before the end
};

// One import of the file at `path`: a Todoist file whose name ends in ".zip" (any case) is read
// as an archive of CSVs. The first file goes into `target` when there is one, every other into a
// new project named after it. A file that is no text is refused as a whole with "Could not read
// that file.", and so is an archive that breaks a bound, holds such an entry or a CSV the parser
// refuses, before anything is written; so is a run of more than 100,000 tasks, with
// "That file holds more than 100,000 tasks", counted in a pass over the rows first. With `progress.stop` set
// the run ends before the next file, or within a long one after the piece being read, keeping what was
// committed. Other failures are thrown; files committed before one stay. Runs on the calling thread, which
// must not be the interface thread (each commit waits for the database worker).
[[nodiscard]] ImportRun runImport(const QString& path, ImportFormat format,
                                  const std::optional<QString>& target, Repo& repo, int weekStart,
                                  ImportProgress& progress);

} // namespace kelvarin
