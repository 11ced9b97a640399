// The reader of ZIP archives held in memory, over QuaZip, built as a module that the first
// ZIP import loads (see ui/settings/zip_archive.h).
#include "ui/settings/zip_archive.h"

#include "core/format_exception.h"
#include "ui/settings/import_files.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <zlib.h>

#include <QBuffer>

namespace kelvarin::zip {

namespace {

constexpr qint64 kChunk = 1 << 16;

FormatException damaged() {
    return FormatException(QStringLiteral("That ZIP file is damaged and cannot be read"));
}

FormatException tooManyEntries() {
    return FormatException(QStringLiteral("That ZIP file holds too many files (over 10,000)"));
}

FormatException inflatesTooMuch() {
    return FormatException(QStringLiteral("That ZIP file unpacks to more than 100 MB"));
}

// The entry's content, inflated here from its raw bytes so that what comes out is counted
// (the reader would stop at the recorded size and call the rest damage); none past the
// limit. The content must match the recorded checksum.
// `budget` is what the archive may still inflate to: every byte that comes out counts, also
// of an entry left out as too large, so that many such entries cannot cost unbounded work.
std::optional<QByteArray> inflateEntry(QuaZip& zip, const QuaZipFileInfo64& info, qint64& budget) {
    QuaZipFile file(&zip);
    int method = 0;
    int level = 0;
    if (!file.open(QIODevice::ReadOnly, &method, &level, true))
        throw damaged();
    QByteArray out;
    bool over = false;
    bool ended = false;
    if (method == 0) {
        while (!over) {
            const QByteArray chunk = file.read(kChunk);
            if (chunk.isEmpty())
                break;
            out.append(chunk);
            over = out.size() > kMaxZipEntryBytes;
            if ((budget -= chunk.size()) < 0)
                throw inflatesTooMuch();
        }
        ended = true;
    } else if (method == Z_DEFLATED) {
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            throw damaged();
        QByteArray buffer(int(kChunk), Qt::Uninitialized);
        bool broken = false;
        while (!ended && !over && !broken) {
            QByteArray in = file.read(kChunk);
            if (in.isEmpty())
                break;
            zs.next_in = reinterpret_cast<Bytef*>(in.data());
            zs.avail_in = uInt(in.size());
            while (!ended && !over) {
                zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
                zs.avail_out = uInt(buffer.size());
                const int r = inflate(&zs, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                    broken = true;
                    break;
                }
                const qsizetype made = buffer.size() - qsizetype(zs.avail_out);
                out.append(buffer.constData(), made);
                if ((budget -= made) < 0) {
                    inflateEnd(&zs);
                    throw inflatesTooMuch();
                }
                ended = r == Z_STREAM_END;
                over = out.size() > kMaxZipEntryBytes;
                if (zs.avail_out != 0)
                    break; // the input is used up
            }
        }
        inflateEnd(&zs);
        if (broken)
            throw damaged();
    } else {
        throw damaged();
    }
    const bool readFailed = file.getZipError() != UNZ_OK;
    file.close();
    if (over)
        return std::nullopt;
    if (readFailed || !ended)
        throw damaged();
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.constData()), uInt(out.size()));
    if (crc != info.crc)
        throw damaged();
    return out;
}

class QuaZipArchive : public Archive {
public:
    explicit QuaZipArchive(QByteArray archive)
        : m_archive(std::move(archive)) {
        if (!m_zip.open(QuaZip::mdUnzip))
            throw damaged();
    }
    ~QuaZipArchive() override { m_zip.close(); }

    std::optional<RawEntry> next() override {
        while (!m_done) {
            const bool moved = m_started ? m_zip.goToNextFile() : m_zip.goToFirstFile();
            m_started = true;
            if (!moved) {
                m_done = true;
                if (m_zip.getZipError() != UNZ_OK)
                    throw damaged();
                break;
            }
            if (++m_entries > kMaxZipEntries)
                throw tooManyEntries();
            QuaZipFileInfo64 info;
            if (!m_zip.getCurrentFileInfo(&info))
                throw damaged();
            const bool folder = info.name.endsWith(u'/') || info.name.endsWith(u'\\');
            // macOS adds a binary "._" twin of each file under this folder when it makes an
            // archive: the twin of a CSV is no CSV, and reading it ended the import.
            const bool macTwin = info.name.startsWith(QStringLiteral("__MACOSX/"));
            if (folder || macTwin || !info.name.toLower().endsWith(QStringLiteral(".csv")) ||
                info.uncompressedSize > quint64(kMaxZipEntryBytes))
                continue;
            std::optional<QByteArray> bytes = inflateEntry(m_zip, info, m_budget);
            if (!bytes)
                continue; // more than 20 MiB came out: left out like an entry recorded as too large
            return RawEntry{info.name, std::move(*bytes)};
        }
        return std::nullopt;
    }

private:
    QByteArray m_archive;
    QBuffer m_buffer{&m_archive};
    QuaZip m_zip{&m_buffer};
    bool m_started = false;
    bool m_done = false;
    qint64 m_entries = 0;
    qint64 m_budget = kMaxZipTotalBytes;
};

} // namespace

} // namespace kelvarin::zip

extern "C" Q_DECL_EXPORT kelvarin::zip::Archive* kelvarinOpenZipArchive(QByteArray archive) {
    return new kelvarin::zip::QuaZipArchive(std::move(archive));
}
