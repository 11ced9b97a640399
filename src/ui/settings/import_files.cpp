#include "ui/settings/import_files.h"

#include "core/errors.h"
#include "core/format_exception.h"
#include "platform/module_library.h"
#include "ui/settings/zip_archive.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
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

namespace {

// What the reader takes at a time: small enough that one piece of short lines makes a few
// thousand items, not hundreds of thousands.
constexpr qsizetype kFeedBytes = 1 << 16;

FormatException unreadable() {
    return FormatException(QStringLiteral("Could not read that file."));
}

FormatException tooManyTasks() {
    return FormatException(QStringLiteral("That file holds more than 100,000 tasks"));
}

// The tasks the file's rows make, read until the count passes `room` (or the run is stopped):
// the parse alone, without a write, so it costs little next to the import it may save. A
// Todoist CSV's header is checked on the way.
qint64 countTasks(QByteArrayView bytes, ImportFormat format, qint64 room, const ImportProgress& progress) {
    ImportReader reader(format);
    qint64 tasks = 0;
    const auto take = [&] {
        for (const ImportItem& item : reader.takeItems())
            tasks += item.kind == u"task" ? 1 : 0;
    };
    for (qsizetype at = 0; at < bytes.size() && tasks <= room; at += kFeedBytes) {
        if (progress.stop)
            return tasks;
        reader.feed(bytes.sliced(at, std::min(kFeedBytes, bytes.size() - at)));
        take();
    }
    if (tasks <= room) {
        reader.finish();
        take();
    }
    return tasks;
}

class Run {
public:
    Run(Repo& repo, int weekStart, std::optional<QString> target, ImportProgress& progress)
        : m_writer(repo, weekStart)
        , m_target(std::move(target))
        , m_progress(progress) {}

    [[nodiscard]] bool stopping() const { return m_progress.stop.load(); }

    // One file; false when the run stopped inside it.
    bool file(const QString& name, QByteArrayView bytes, ImportFormat format) {
        ImportReader reader(format);
        // The first file goes into the target; the file's header is read before anything is
        // written for it, so that a file the parser refuses leaves nothing.
        m_writer.startFile(m_files == 0 ? m_target : std::nullopt, name);
        ++m_files;
        for (qsizetype at = 0; at < bytes.size(); at += kFeedBytes) {
            reader.feed(bytes.sliced(at, std::min(kFeedBytes, bytes.size() - at)));
            if (reader.waiting() >= ImportWriter::kPieceItems) {
                m_writer.add(reader.takeItems());
                commitIfDue();
            }
            if (stopping()) {
                m_writer.add(reader.takeItems());
                commit();
                return false;
            }
        }
        reader.finish();
        m_writer.add(reader.takeItems());
        m_writer.endFile(reader.skipped());
        commitIfDue();
        return true;
    }

    ImportRun end(bool stopped) {
        commit();
        return ImportRun{m_writer.committed(), stopped};
    }

private:
    void published() {
        const QList<ImportWriter::File> files = m_writer.committed();
        m_progress.files =
            std::count_if(files.cbegin(), files.cend(), [](const ImportWriter::File& f) { return f.ended; });
        m_progress.tasks = m_writer.committedTasks();
    }
    void commitIfDue() {
        if (m_writer.commitIfDue())
            published();
    }
    void commit() {
        m_writer.commit();
        published();
    }

    ImportWriter m_writer;
    std::optional<QString> m_target;
    ImportProgress& m_progress;
    qsizetype m_files = 0;
};

} // namespace

ImportRun runImport(const QString& path, ImportFormat format, const std::optional<QString>& target,
                    Repo& repo, int weekStart, ImportProgress& progress) {
    const QString fileName = QFileInfo(path).fileName();
    const QByteArray bytes = readImportFile(path);
    Run run(repo, weekStart, target, progress);
    if (format == ImportFormat::todoist && fileName.toLower().endsWith(QStringLiteral(".zip"))) {
        // Every entry is read once before anything is written, so that an archive past a
        // bound, or with an entry that cannot be read, is refused as a whole.
        {
            ZipCsvEntries survey(bytes);
            qsizetype usable = 0;
            qint64 tasks = 0;
            while (std::optional<ZipCsvEntries::Entry> entry = survey.next()) {
                if (progress.stop)
                    return run.end(true);
                if (!isImportText(entry->bytes))
                    throw unreadable();
                tasks += countTasks(entry->bytes, ImportFormat::todoist, kMaxImportTasks - tasks, progress);
                if (tasks > kMaxImportTasks)
                    throw tooManyTasks();
                ++usable;
            }
            if (usable == 0)
                throw FormatException(QStringLiteral("There are no CSV files in that ZIP"));
        }
        ZipCsvEntries entries(bytes);
        while (true) {
            if (run.stopping())
                return run.end(true);
            std::optional<ZipCsvEntries::Entry> entry = entries.next();
            if (!entry)
                break;
            if (!run.file(entry->baseName, entry->bytes, ImportFormat::todoist))
                return run.end(true);
        }
        return run.end(false);
    }
    if (!isImportText(bytes))
        throw unreadable();
    if (countTasks(bytes, format, kMaxImportTasks, progress) > kMaxImportTasks)
        throw tooManyTasks();
    if (run.stopping())
        return run.end(true);
    const bool whole = run.file(importBaseName(fileName), bytes, format);
    return run.end(!whole);
}

} // namespace kelvarin
