// `RecurrenceException`, the refusal of a repeat rule.
#pragma once

#include "core/errors.h"

namespace kelvarin {

// A repeat rule could not be read; the message guides the user to a form that works.
class RecurrenceException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

} // namespace kelvarin
