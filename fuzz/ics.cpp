// iCalendar to-dos: any text reads without an exception into items within their ranges;
// a converted repeat rule is "every" words, which the rule reader accepts or refuses
// with its own error (an interval of 0 converts as written and is refused there).
#include "core/import_io.h"

#include "fuzz_support.h"
#include "import_checks.h"

#include <QStringDecoder>

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    ImportReport report;
    fuzz::throwsNothing([&] { report = parseIcsTasks(text); });
    fuzz::checkReport(report, text);
    for (const ImportItem& item : report.items) {
        FUZZ_CHECK(item.indent == 1 && item.labels.isEmpty(), item.toString());
    }

    // The file's bytes are unfolded before decoding; on valid UTF-8 that changes nothing.
    const QByteArray bytes = fuzz::bytes(data, size);
    ImportReport fromBytes;
    fuzz::throwsNothing([&] { fromBytes = parseIcsTasks(bytes); });
    fuzz::checkReport(fromBytes, text);
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = strict.decode(bytes); // the conversion runs the decoder
    if (!strict.hasError() && decoded == text)
        FUZZ_CHECK(fromBytes.items == report.items && fromBytes.skipped == report.skipped, text);

    std::optional<QString> words;
    fuzz::throwsNothing([&] { words = detail::icsRepeat(text); });
    if (words) {
        FUZZ_CHECK(words->startsWith(QLatin1String("every ")), text + QStringLiteral(" -> ") + *words);
        fuzz::oursOnly([&] { (void)isReadableRepeat(*words, fuzz::now()); });
    }
    return 0;
}
