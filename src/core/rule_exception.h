// `RuleException`, apart from the other errors so that a change to one family
// rebuilds only what uses it.
#pragma once

#include "core/errors.h"

namespace kelvarin {

// A repository or service rule refused the request.
class RuleException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

} // namespace kelvarin
