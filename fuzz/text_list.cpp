// Plain and Markdown lists: any text reads without an exception into items within their
// ranges; a heading's text is a non-empty part of its line.
#include "core/import_io.h"

#include "fuzz_support.h"
#include "import_checks.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    ImportReport report;
    fuzz::throwsNothing([&] { report = parseTextTasks(text); });
    fuzz::checkReport(report, text);
    for (const ImportItem& item : report.items) {
        FUZZ_CHECK(item.kind != QLatin1String("task") || item.content.size() <= 500, item.toString());
    }

    std::optional<QString> heading;
    fuzz::throwsNothing([&] { heading = detail::markdownHeading(text); });
    FUZZ_CHECK(!heading || (!heading->isEmpty() && text.contains(*heading)), text);
    return 0;
}
