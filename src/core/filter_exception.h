// `FilterException`, the refusal of a filter query with its span.
#pragma once

#include "core/errors.h"

namespace kelvarin {

// A filter query could not be compiled; [start, end) is the offending span in UTF-16 units.
class FilterException : public KelvarinException {
public:
    FilterException(QString message, int start, int end)
        : KelvarinException(std::move(message))
        , m_start(start)
        , m_end(end) {}
    [[nodiscard]] int start() const noexcept { return m_start; }
    [[nodiscard]] int end() const noexcept { return m_end; }

private:
    int m_start;
    int m_end;
};

} // namespace kelvarin
