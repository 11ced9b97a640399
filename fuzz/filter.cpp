// Filter queries: a refusal is a FilterException whose span lies inside the query; a
// compiled filter has branches, agrees with looksLikeFilter and evaluates any task.
#include "core/filter.h"

#include "fuzz_support.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

namespace {

const FilterEnv& env() {
    static const FilterEnv e = [] {
        FilterEnv env;
        env.now = fuzz::now();
        env.myUserId = QStringLiteral("u-1");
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
    full.dueTime = QStringLiteral("02:30");
    full.recurrence = QStringLiteral("every day");
    full.deadline = QStringLiteral("2026-03-30");
    full.labels = {QStringLiteral("home")};
    full.assigneeId = QStringLiteral("u-2");
    full.assignedBy = QStringLiteral("u-1");
    FilterTask broken = plain;
    broken.dueDate = QStringLiteral("2026-02-30");
    broken.dueTime = QStringLiteral("25:00");
    broken.deadline = QStringLiteral("soon");
    return {plain, full, broken};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString query = fuzz::text(data, size);
    std::optional<CompiledFilter> compiled;
    try {
        compiled = parseFilter(query, env());
    } catch (const FilterException& e) {
        FUZZ_CHECK(0 <= e.start() && e.start() <= e.end() && e.end() <= query.size(),
                   query + QStringLiteral(" / ") + e.message());
        FUZZ_CHECK(!e.message().isEmpty(), query);
    } catch (const std::exception& e) {
        fuzz::fail("only FilterException escapes", QString::fromUtf8(e.what()));
    }
    FUZZ_CHECK(looksLikeFilter(query, env()) == compiled.has_value(), query);
    if (!compiled)
        return 0;
    FUZZ_CHECK(!compiled->branches.isEmpty(), query);
    static const QList<FilterTask> samples = tasks();
    fuzz::throwsNothing([&] {
        for (const FilterTask& t : samples)
            (void)compiled->matches(t);
    });
    return 0;
}
