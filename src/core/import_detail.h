// Small readers shared by the import parsers; not part of any public interface.
#pragma once

#include <QString>

#include <optional>

namespace kelvarin::detail {

// A decimal integer with an optional sign, surrounding white space allowed; nothing for
// any other text, or for a number beyond 64 bits.
[[nodiscard]] std::optional<qint64> readInteger(const QString& text);

} // namespace kelvarin::detail
