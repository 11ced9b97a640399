#include "ui/settings/import_files.h"

#include "core/errors.h"
#include "core/format_exception.h"
#include "platform/module_library.h"
#include "ui/settings/zip_archive.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace kelvarin {

namespace {

constexpr qint64 kChunk = 1 << 16;

FormatException tooLarge() {
    return FormatException(QStringLiteral("That file is too large (over 50 MB)"));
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
    // Stateless: the whole file is one call, so a sequence still open at its end is
    // malformed rather than kept back for input that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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
    std::unique_ptr<zip::Archive> archive;
};

namespace {

// Loaded once: beside the program, else where the build put it.
zip::OpenArchive openArchive() {
    static const zip::OpenArchive open = []() -> zip::OpenArchive {
        QString reasons;
        if (auto found = reinterpret_cast<zip::OpenArchive>(resolveModule(
                KELVARIN_ZIP_MODULE_NAME, KELVARIN_ZIP_MODULE_BUILT, zip::kOpenArchiveSymbol, reasons)))
            return found;
        qWarning().noquote() << "kelvarin: the ZIP reader module did not load:" << reasons;
        return nullptr;
    }();
    if (!open)
        throw std::runtime_error("the ZIP reader module (" KELVARIN_ZIP_MODULE_NAME ") did not load");
    return open;
}

} // namespace

ZipCsvEntries::ZipCsvEntries(QByteArray archive)
    : m(std::make_unique<State>()) {
    m->archive.reset(openArchive()(std::move(archive)));
}

ZipCsvEntries::~ZipCsvEntries() = default;

std::optional<ZipCsvEntries::Entry> ZipCsvEntries::next() {
    std::optional<zip::RawEntry> raw = m->archive->next();
    if (!raw)
        return std::nullopt;
    return Entry{importBaseName(raw->name), std::move(raw->bytes)};
}

} // namespace kelvarin
