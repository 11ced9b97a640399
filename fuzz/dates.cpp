// Dates and times in words and in their stored forms: readers never throw (the backup
// date-time only with a FormatException), found spans lie inside the text, stored forms
// read back to the value they were written from, and a date phrase built from the input
// reads as the date a day-by-day reference gives for it.
#include "core/backup.h"
#include "core/date_parser.h"

#include "fuzz_support.h"
#include "oracles.h"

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

    // The same bytes as choices: a day, a week start and a phrase, alone or inside words.
    fuzz::Choices in(data, size);
    const QDateTime now(fuzz::now().date().addDays(in.below(256) * 3 - 380), QTime(12, 0));
    const int start = 1 + in.below(7);
    const fuzz::DatePhrase phrase = fuzz::datePhrase(in, now.date(), start);
    const QString before = in.flip() ? QStringLiteral("call the plumber ") : QString();
    const QString line = before + phrase.text + (in.flip() ? QStringLiteral(" please") : QString());
    const auto found = parseDate(line, now, start);
    const QString detail = line + QStringLiteral(" on ") + now.toString(Qt::ISODate) +
                           QStringLiteral(", week start ") + QString::number(start) + QStringLiteral(": ") +
                           (found ? found->value.toString(Qt::ISODate) : QStringLiteral("nothing")) +
                           QStringLiteral(", expected ") + phrase.date.toString(Qt::ISODate);
    FUZZ_CHECK(found && found->value == phrase.date, detail);
    FUZZ_CHECK(found->start == before.size() && found->end == before.size() + phrase.text.size(), detail);
    return 0;
}
