// What the import page reads from a chosen file, kept apart from the page so that it runs
// off the interface thread and is tested without widgets: the size-limited read, the text
// decoding, base names, the CSV entries of a ZIP archive, and the export file name.
//
// Limits count bytes actually read or inflated, never the sizes a file system or an
// archive claims: a file or entry that turns out larger is treated as too large.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QIODevice;

namespace kelvarin {

inline constexpr qint64 kMaxImportBytes = 52428800;   // 50 MiB: a chosen file
inline constexpr qint64 kMaxZipEntryBytes = 20971520; // 20 MiB: one CSV inside a ZIP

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
// entry throws FormatException.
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

} // namespace kelvarin
