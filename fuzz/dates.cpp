// Dates and times in words and in their stored forms: readers never throw (the backup
// date-time only with a FormatException), found spans lie inside the text, and stored
// forms read back to the value they were written from.
#include "core/backup.h"
#include "core/date_parser.h"

#include "fuzz_support.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    const int weekStart = size == 0 ? 1 : 1 + data[0] % 7;
    fuzz::throwsNothing([&] {
        if (const auto d = parseDate(text, fuzz::now(), weekStart)) {
            FUZZ_CHECK(d->value.isValid(), text);
            FUZZ_CHECK(0 <= d->start && d->start < d->end && d->end <= text.size(), text);
        }
        if (const auto t = parseTime(text)) {
            FUZZ_CHECK(0 <= t->minutes && t->minutes < 24 * 60, text);
            FUZZ_CHECK(0 <= t->start && t->start < t->end && t->end <= text.size(), text);
        }
        if (const auto d = parseIsoDate(text)) {
            FUZZ_CHECK(d->isValid() && formatDate(*d) == text, text);
        }
        if (const auto m = parseClock(text)) {
            FUZZ_CHECK(0 <= *m && *m < 24 * 60 && formatTime(*m) == text, text);
        }
        (void)dueMoment(text, text);
    });

    fuzz::oursOnly([&] {
        const QDateTime moment = parseBackupDateTime(text);
        FUZZ_CHECK(moment.isValid(), text);
        const QString written = formatBackupDateTime(moment);
        FUZZ_CHECK(parseBackupDateTime(written) == moment, text + QStringLiteral(" / ") + written);
    });
    return 0;
}
