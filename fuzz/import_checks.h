// What every import reader promises of its items, whatever the file held.
#pragma once

#include "core/csv_io.h"

#include "fuzz_support.h"

namespace kelvarin::fuzz {

inline void checkReport(const ImportReport& report, const QString& input) {
    FUZZ_CHECK(report.skipped >= 0, input);
    for (const ImportItem& item : report.items) {
        FUZZ_CHECK(item.kind == QLatin1String("task") || item.kind == QLatin1String("section") ||
                       item.kind == QLatin1String("note"),
                   item.toString());
        FUZZ_CHECK(!item.content.isEmpty(), item.toString());
        FUZZ_CHECK(1 <= item.priority && item.priority <= 4, item.toString());
        FUZZ_CHECK(1 <= item.indent && item.indent <= 4, item.toString());
        if (item.kind != QLatin1String("task")) {
            FUZZ_CHECK(item.description.isEmpty() && item.priority == 4 && item.indent == 1 && !item.when &&
                           item.labels.isEmpty() && !item.completed,
                       item.toString());
        }
        // The date text is read later as a quick-add line: it must not throw either.
        if (item.when)
            oursOnly([&] { (void)parseImportedWhen(*item.when, now(), 1); });
    }
}

} // namespace kelvarin::fuzz
