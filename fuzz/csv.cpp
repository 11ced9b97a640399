// CSV: rows read from any text are written and read back unchanged; the Todoist form
// refuses only with a FormatException and gives items within their ranges.
#include "core/csv_io.h"
#include "core/format_exception.h"

#include "fuzz_support.h"
#include "import_checks.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    QList<QStringList> rows;
    fuzz::throwsNothing([&] { rows = parseCsvRows(text); });
    const QString written = writeCsvRows(rows);
    FUZZ_CHECK(parseCsvRows(written) == rows, written);

    fuzz::oursOnly([&] {
        try {
            fuzz::checkReport(parseTodoistCsv(text), text);
        } catch (const FormatException&) {
        }
    });
    return 0;
}
