// `FormatException` and `SyncFormatException`: refused files and payloads.
#pragma once

#include "core/errors.h"

namespace kelvarin {

// A file or payload of an exchange format was refused (backup, CSV, import files).
class FormatException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// A sync payload was refused; a format error like the others.
class SyncFormatException : public FormatException {
public:
    using FormatException::FormatException;
};

} // namespace kelvarin
