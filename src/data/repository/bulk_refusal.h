// The failure of a bulk walk that commits task by task (`Repo::bulkComplete`,
// `Repo::bulkDelete`) when a later task refuses: the refusal's own message, still a
// `RuleException`, together with what the tasks before it did, so that the caller can
// offer to undo them.
#pragma once

#include "core/rule_exception.h"
#include "data/repository/task_args.h"

#include <QList>
#include <QString>

#include <utility>

namespace kelvarin {

template <class Done> class BulkRefusal : public RuleException {
public:
    BulkRefusal(const RuleException& refusal, Done done)
        : RuleException(refusal.message())
        , m_done(std::move(done)) {}
    // What the walk did before the refusal, in walk order; never empty.
    [[nodiscard]] const Done& done() const { return m_done; }

private:
    Done m_done;
};

// The outcomes of the tasks completed before the refusal.
using CompletionRefusal = BulkRefusal<QList<CompletionOutcome>>;
// The ids trashed before the refusal.
using DeletionRefusal = BulkRefusal<QList<QString>>;

} // namespace kelvarin
