// Filter queries: a refusal is a FilterException whose span lies inside the query; a
// compiled filter has branches, agrees with looksLikeFilter and evaluates any task; and a
// query built from the input matches a task built from the input exactly when a slow
// reference evaluation of the same conditions says it does.
#include "core/filter.h"

#include "core/filter_exception.h"
#include "fuzz_support.h"
#include "oracles.h"

using namespace kelvarin;

// Uses each input twice. checkAgainstReference() reads the bytes as choices, builds a valid query
// with matching tasks, and compares the compiled filter with the slow evaluation; the entry point
// then reads the same bytes as raw query text and checks how it is refused or accepted. Both
// compile against env(), whose clock is fuzz::now(). What is kept between runs is constant, so one
// input does not affect the next.
KELVARIN_FUZZ_INIT

namespace {

const FilterEnv& env() {
    static const FilterEnv e = [] {
        FilterEnv env;
        env.now = fuzz::now();
        env.myUserId = QStringLiteral("u-1");
        // Only u-1 and u-2 have names here. taskFrom() also hands out u-3, so tasks can belong to
        // someone the environment does not know.
        env.memberNames = {{QStringLiteral("u-1"), QStringLiteral("Me")},
                           {QStringLiteral("u-2"), QStringLiteral("Bo")}};
        env.sharedProjectIds = {QStringLiteral("team")};
        env.projects = {{QStringLiteral("inbox"), QStringLiteral("Inbox"), std::nullopt},
                        {QStringLiteral("work"), QStringLiteral("Work"), std::nullopt},
                        {QStringLiteral("team"), QStringLiteral("Team work"), QStringLiteral("work")}};
        env.sections = {{QStringLiteral("s1"), QStringLiteral("Next")}};
        return env;
    }();
    return e;
}

QList<FilterTask> tasks() {
    // Three extremes: a task with its optional fields left unset, one with them filled in, and one
    // whose stored dates and time cannot be read.
    FilterTask plain;
    plain.title = QStringLiteral("Plain");
    plain.projectId = QStringLiteral("inbox");
    plain.createdAt = fuzz::now();
    FilterTask full = plain;
    full.title = QStringLiteral("Full");
    full.description = QStringLiteral("notes");
    full.projectId = QStringLiteral("team");
    full.sectionId = QStringLiteral("s1");
    full.parentId = QStringLiteral("t-0");
    full.priority = 1;
    full.dueDate = QStringLiteral("2026-03-29");
    // Where Central European time applies, clocks jump from 02:00 to 03:00 on 2026-03-29, so this
    // local time does not exist there.
    full.dueTime = QStringLiteral("02:30");
    full.recurrence = QStringLiteral("every day");
    full.deadline = QStringLiteral("2026-03-30");
    full.labels = {QStringLiteral("home")};
    full.assigneeId = QStringLiteral("u-2");
    full.assignedBy = QStringLiteral("u-1");
    FilterTask broken = plain;
    // February has no 30th, 25:00 is past the end of the day and "soon" is no date. Evaluating
    // such a task may give either answer but must not throw.
    broken.dueDate = QStringLiteral("2026-02-30");
    broken.dueTime = QStringLiteral("25:00");
    broken.deadline = QStringLiteral("soon");
    return {plain, full, broken};
}

// A task whose every field the reference conditions look at comes from the choices.
FilterTask taskFrom(fuzz::Choices& in) {
    // The fields are drawn in a fixed order from the same choices as the query. Moving, adding or
    // removing a draw changes what every later one reads, and so what a saved input stands for.
    const QDate today = fuzz::now().date();
    const auto iso = [](QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")); };
    static const QStringList titles{QStringLiteral("Call the plumber"), QStringLiteral("Pay rent"),
                                    QStringLiteral("Plan")};
    static const QStringList projects{QStringLiteral("inbox"), QStringLiteral("work"),
                                      QStringLiteral("team")};
    static const QStringList labels{QStringLiteral("home"), QStringLiteral("hobby"), QStringLiteral("work")};
    static const QStringList people{QStringLiteral("u-1"), QStringLiteral("u-2"), QStringLiteral("u-3")};
    FilterTask t;
    t.title = titles[in.below(3)];
    t.description = in.flip() ? QStringLiteral("ask about the columbine") : QString();
    t.projectId = projects[in.below(3)];
    if (in.flip())
        t.sectionId = QStringLiteral("s1");
    if (in.flip())
        t.parentId = QStringLiteral("t-0");
    t.priority = 1 + in.below(4);
    // Two values out of three give a due date, from 3 days before today to 5 days after: a draw of
    // 0 gives -3 and 8 gives +5. The time is set only in here, so a generated task never has a
    // time without a date.
    if (in.below(3) > 0) {
        t.dueDate = iso(today.addDays(in.below(9) - 3));
        static const QStringList times{QStringLiteral("00:30"), QStringLiteral("01:00"),
                                       QStringLiteral("09:00"), QStringLiteral("23:15")};
        if (in.flip())
            t.dueTime = times[in.below(4)];
    }
    if (in.flip())
        t.recurrence = QStringLiteral("every day");
    if (in.flip())
        t.deadline = iso(today.addDays(in.below(5) - 2));
    for (const QString& l : labels)
        if (in.flip())
            t.labels << l;
    t.createdAt = fuzz::now();
    if (in.flip())
        t.assigneeId = people[in.below(3)];
    if (in.flip())
        t.assignedBy = people[in.below(3)];
    return t;
}

// The query from the choices, against the reference.
void checkAgainstReference(const uint8_t* data, size_t size) {
    static const QList<fuzz::Atom> known = fuzz::atoms(fuzz::now());
    fuzz::Choices in(data, size);
    // There is always one branch, and at most two more follow, each only when a draw from four
    // values gives 0.
    QList<std::shared_ptr<fuzz::Node>> branches{fuzz::queryTree(in, known, 4)};
    while (branches.size() < 3 && in.below(4) == 0)
        branches << fuzz::queryTree(in, known, 3);
    QStringList parts;
    for (const auto& b : branches)
        parts << fuzz::queryText(in, *b);
    // A comma separates alternatives. With branches A and B the query is "A, B", and a task is
    // expected to match when either of them does.
    const QString query = parts.join(QStringLiteral(", "));
    std::optional<CompiledFilter> compiled;
    try {
        compiled = parseFilter(query, env());
    } catch (const FilterException& e) {
        // Every condition in the tree is a known one, so a refusal here is a failure. The code
        // below dereferences compiled and relies on fail() not returning.
        fuzz::fail("a query of known conditions compiles", query + QStringLiteral(" / ") + e.message());
    }
    for (int i = 0; i < 4; ++i) {
        const FilterTask t = taskFrom(in);
        // Starts as false and is or-ed over the branches, the same meaning the comma has in the
        // query text.
        bool expected = false;
        for (const auto& b : branches)
            expected = expected || fuzz::evaluate(*b, t);
        FUZZ_CHECK(compiled->matches(t) == expected,
                   query + QStringLiteral(" on ") + t.title + QStringLiteral(" due ") +
                       t.dueDate.value_or(QStringLiteral("-")) + QLatin1Char(' ') +
                       t.dueTime.value_or(QStringLiteral("-")) + QStringLiteral(" project ") + t.projectId +
                       QStringLiteral(" priority ") + QString::number(t.priority) +
                       QStringLiteral(": expected ") +
                       (expected ? QStringLiteral("a match") : QStringLiteral("none")));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkAgainstReference(data, size);
    const QString query = fuzz::text(data, size);
    std::optional<CompiledFilter> compiled;
    try {
        compiled = parseFilter(query, env());
    } catch (const FilterException& e) {
        // The span is half-open and may be empty, so an error at the very end of the query is
        // allowed. For an empty query only 0 to 0 passes.
        FUZZ_CHECK(0 <= e.start() && e.start() <= e.end() && e.end() <= query.size(),
                   query + QStringLiteral(" / ") + e.message());
        FUZZ_CHECK(!e.message().isEmpty(), query);
    } catch (const std::exception& e) {
        fuzz::fail("only FilterException escapes", QString::fromUtf8(e.what()));
    }
    // Stands before the early return so that it covers both outcomes: looksLikeFilter() must say
    // no to a refused query and yes to a compiled one.
    FUZZ_CHECK(looksLikeFilter(query, env()) == compiled.has_value(), query);
    if (!compiled)
        return 0;
    FUZZ_CHECK(!compiled->branches.isEmpty(), query);
    static const QList<FilterTask> samples = tasks();
    fuzz::throwsNothing([&] {
        // Raw text has no reference answer, so the result is dropped and only an exception counts
        // as a failure.
        for (const FilterTask& t : samples)
            (void)compiled->matches(t);
    });
    return 0;
}
