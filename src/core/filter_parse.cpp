// Placeholder definitions so that dependents link; the real compiler replaces them.
#include "core/filter.h"

#include "core/errors.h"

namespace kelvarin {

bool CompiledFilter::matches(const FilterTask& task) const {
    for (const FilterBranch& branch : branches) {
        if (branch.predicate(task)) {
            return true;
        }
    }
    return false;
}

CompiledFilter parseFilter(const QString& query, const FilterEnv&) {
    throw FilterException(QStringLiteral("Filters are not available yet."), 0, int(query.size()));
}

bool looksLikeFilter(const QString& text, const FilterEnv& env) {
    try {
        (void)parseFilter(text, env);
        return true;
    } catch (const FilterException&) {
        return false;
    }
}

} // namespace kelvarin
