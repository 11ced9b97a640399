// iCalendar to-dos: any text reads without an exception into items within their ranges;
// a converted repeat rule is "every" words, which the rule reader accepts or refuses
// with its own error (an interval of 0 converts as written and is refused there).
#include "core/import_io.h"

#include "fuzz_support.h"
#include "import_checks.h"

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

    std::optional<QString> words;
    fuzz::throwsNothing([&] { words = detail::icsRepeat(text); });
    if (words) {
        FUZZ_CHECK(words->startsWith(QLatin1String("every ")), text + QStringLiteral(" -> ") + *words);
        fuzz::oursOnly([&] { (void)isReadableRepeat(*words, fuzz::now()); });
    }
    return 0;
}
