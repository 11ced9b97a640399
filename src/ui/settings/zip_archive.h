// The reader of ZIP archives behind an interface of core types only: its implementation over
// QuaZip is a module of its own (src/zip), loaded at the first ZIP import, so that a start
// loads neither QuaZip nor the libraries beneath it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvarin::zip {

struct RawEntry {
    // As the archive names it, folders included.
    QString name;
    QByteArray bytes;
};

// The usable CSV entries of one archive, as ZipCsvEntries describes them; a damaged archive
// or entry throws FormatException.
class Archive {
public:
    virtual ~Archive() = default;
    [[nodiscard]] virtual std::optional<RawEntry> next() = 0;
};

// The module's entry point: the archive opened, or FormatException.
inline constexpr char kOpenArchiveSymbol[] = "kelvarinOpenZipArchive";
using OpenArchive = Archive* (*)(QByteArray archive);

} // namespace kelvarin::zip
