#include "ui/settings/import_files.h"

#include "core/errors.h"
#include "core/format_exception.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

namespace kelvarin {

namespace {

constexpr qint64 kChunk = 1 << 16;

FormatException tooLarge() {
    return FormatException(QStringLiteral("That file is too large (over 50 MB)"));
}

FormatException damaged() {
    return FormatException(QStringLiteral("That ZIP file is damaged and cannot be read"));
}

// The entry's content, inflated here from its raw bytes so that what comes out is counted
// (the reader would stop at the recorded size and call the rest damage); none past the
// limit. The content must match the recorded checksum.
std::optional<QByteArray> inflateEntry(QuaZip& zip, const QuaZipFileInfo64& info) {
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
                out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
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

} // namespace

QByteArray readImportBytes(QIODevice& device) {
    QByteArray bytes;
    // One byte past the limit tells a file that is too large, whatever its size claims.
    while (bytes.size() <= kMaxImportBytes) {
        const QByteArray chunk = device.read(std::min<qint64>(kChunk, kMaxImportBytes + 1 - bytes.size()));
        if (chunk.isEmpty()) {
            if (device.atEnd() || !device.waitForReadyRead(-1))
                break;
            continue;
        }
        bytes.append(chunk);
    }
    if (bytes.size() > kMaxImportBytes)
        throw tooLarge();
    return bytes;
}

QByteArray readImportFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // A length that cannot be read counts as 0; the read below still stops at the limit.
    if (!file.isSequential() && file.size() > kMaxImportBytes)
        throw tooLarge();
    QByteArray bytes = readImportBytes(file);
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

QString decodeImportText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(bytes);
}

QString importBaseName(const QString& name) {
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString base = name.mid(slash + 1);
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
        base.truncate(dot);
    return base;
}

QString exportFileName(const QString& projectName) {
    QString name = projectName;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                          u == u'_' || u == u'-' || u == u' ';
        if (!kept)
            c = u'_';
    }
    return name + QStringLiteral(".csv");
}

struct ZipCsvEntries::State {
    QByteArray archive;
    QBuffer buffer{&archive};
    QuaZip zip{&buffer};
    bool started = false;
    bool done = false;
};

ZipCsvEntries::ZipCsvEntries(QByteArray archive)
    : m(std::make_unique<State>()) {
    m->archive = std::move(archive);
    if (!m->zip.open(QuaZip::mdUnzip))
        throw damaged();
}

ZipCsvEntries::~ZipCsvEntries() {
    if (m)
        m->zip.close();
}

std::optional<ZipCsvEntries::Entry> ZipCsvEntries::next() {
    while (!m->done) {
        const bool moved = m->started ? m->zip.goToNextFile() : m->zip.goToFirstFile();
        m->started = true;
        if (!moved) {
            m->done = true;
            if (m->zip.getZipError() != UNZ_OK)
                throw damaged();
            break;
        }
        QuaZipFileInfo64 info;
        if (!m->zip.getCurrentFileInfo(&info))
            throw damaged();
        const bool folder = info.name.endsWith(u'/') || info.name.endsWith(u'\\');
        if (folder || !info.name.toLower().endsWith(QStringLiteral(".csv")) ||
            info.uncompressedSize > quint64(kMaxZipEntryBytes))
            continue;
        std::optional<QByteArray> bytes = inflateEntry(m->zip, info);
        if (!bytes)
            continue; // more than 20 MiB came out: left out like an entry recorded as too large
        return Entry{importBaseName(info.name), std::move(*bytes)};
    }
    return std::nullopt;
}

} // namespace kelvarin
