// Import files read in pieces: whatever the bytes and wherever they are cut, the reader gives
// the items, skipped count and refusal that the whole-text parser gives for the same bytes
// decoded at once.
#include "core/csv_io.h"
#include "core/format_exception.h"
#include "core/import_io.h"
#include "core/import_reader.h"

#include "fuzz_support.h"

#include <QStringDecoder>

using namespace kelvarin;

KELVARIN_FUZZ_INIT

namespace {

struct Read {
    ImportReport report;
    QString refusal;
};

template <class F> Read readWith(F read) {
    Read out;
    try {
        out.report = read();
    } catch (const FormatException& e) {
        out.refusal = e.message();
        out.report = {};
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks the format and the length of the pieces.
    const auto format = ImportFormat(data[0] % 3);
    const qsizetype step = 1 + data[0] / 3 % 17;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);

    const Read whole = readWith([&] {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        switch (format) {
        case ImportFormat::todoist:
            return parseTodoistCsv(text);
        case ImportFormat::text:
            return parseTextTasks(text);
        case ImportFormat::ics:
            break;
        }
        return parseIcsTasks(bytes);
    });
    Read pieces;
    fuzz::oursOnly([&] {
        pieces = readWith([&] {
            ImportReader reader(format);
            ImportReport report;
            for (qsizetype at = 0; at < bytes.size(); at += step) {
                reader.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
                report.items += reader.takeItems();
            }
            reader.finish();
            report.items += reader.takeItems();
            report.skipped = reader.skipped();
            return report;
        });
    });
    FUZZ_CHECK(pieces.refusal == whole.refusal, pieces.refusal + QStringLiteral(" / ") + whole.refusal);
    FUZZ_CHECK(pieces.report.skipped == whole.report.skipped, QString::number(step));
    FUZZ_CHECK(pieces.report.items == whole.report.items, QString::number(step));
    return 0;
}
