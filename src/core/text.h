// White space as ECMAScript sees it (WhiteSpace and LineTerminator), for trimming and
// collapsing user text the way the task language expects.
#pragma once

#include <QString>

#include <optional>

namespace kelvarin {

// Tab, vertical tab, form feed, space, U+00A0, U+FEFF, every Zs character, and the
// line terminators \n, \r, U+2028, U+2029.
[[nodiscard]] bool isJsSpace(QChar c);

// Removes leading and trailing white space (ECMAScript String.prototype.trim).
[[nodiscard]] QString trimmed(const QString& text);
[[nodiscard]] QString trimmedStart(const QString& text);
[[nodiscard]] QString trimmedEnd(const QString& text);

// Replaces every run of white space by one space, then trims.
[[nodiscard]] QString collapseWhitespace(const QString& text);

// The first `units` UTF-16 units of the text, one fewer rather than half a surrogate pair.
[[nodiscard]] QString leftWhole(const QString& text, qsizetype units);

// A decimal integer with an optional sign, white space around it allowed; nothing for any
// other text or for a number beyond 64 bits.
[[nodiscard]] std::optional<qint64> readInteger(const QString& text);

} // namespace kelvarin
