// `JsonTypeException`: a present optional JSON member of the wrong type.
#pragma once

#include "core/errors.h"

namespace kelvarin {

// An optional JSON member was present with the wrong type. Kept apart from format
// failures so callers can tell a mistyped field from a refused file.
class JsonTypeException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

} // namespace kelvarin
