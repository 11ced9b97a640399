// The quick-add line: any typed line reads without an exception, and every recognised
// span lies inside the line, in order and without overlap.
#include "core/quick_add.h"

#include "fuzz_support.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = fuzz::text(data, size);
    static const QStringList members{QStringLiteral("Bo"), QStringLiteral("Bo Li"), QStringLiteral("Ann")};
    const int weekStart = size == 0 ? 1 : 1 + data[0] % 7;
    QuickAddResult r;
    fuzz::throwsNothing([&] { r = parseQuickAdd(line, fuzz::now(), weekStart, members); });

    int previousEnd = 0;
    for (const QuickAddToken& t : r.tokens) {
        FUZZ_CHECK(t.start >= previousEnd && t.start < t.end && t.end <= line.size(), line);
        previousEnd = t.end;
    }
    FUZZ_CHECK(r.title == r.title.simplified(), r.title);
    FUZZ_CHECK(!r.priority || (*r.priority >= 1 && *r.priority <= 4), line);
    FUZZ_CHECK(!r.time || (*r.time >= 0 && *r.time < 24 * 60), line);
    FUZZ_CHECK(!r.date || r.date->isValid(), line);
    FUZZ_CHECK(!r.deadline || r.deadline->isValid(), line);
    FUZZ_CHECK(!(r.recurrence && r.recurrenceError), line);
    FUZZ_CHECK(!r.section || r.project, line);
    FUZZ_CHECK(!r.assignee || members.contains(*r.assignee), line);
    for (const QString& label : r.labels) {
        FUZZ_CHECK(!label.isEmpty() && label == label.toLower() && r.labels.count(label) == 1, label);
    }
    // A second reading of the same line gives the same parts.
    FUZZ_CHECK(parseQuickAdd(line, fuzz::now(), weekStart, members) == r, line);
    return 0;
}
