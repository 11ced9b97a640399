// Stopping a read whose reader went away: while a ReadStopScope lives on a thread, every
// statement that thread steps stops with ReadStopped at its next step once the scope's flag is
// set. A watched read whose screen has gone so lets the worker go at once instead of reading to
// its end. Scopes nest; the innermost one counts.
#pragma once

#include "data/sql.h"

#include <atomic>

namespace kelvarin {

class ReadStopped : public SqlException {
public:
    ReadStopped();
};

class ReadStopScope {
public:
    explicit ReadStopScope(const std::atomic<bool>* stop);
    ~ReadStopScope();
    ReadStopScope(const ReadStopScope&) = delete;
    ReadStopScope& operator=(const ReadStopScope&) = delete;

private:
    const std::atomic<bool>* m_outer;
};

} // namespace kelvarin
