// JSON for the exchange formats. Member order is kept, 2 and 2.0 stay apart (integer
// versus number with a fraction or exponent), the last of duplicate keys wins, parsing
// is strict RFC 8259, and the writers give the compact form and the one-space layout.
#pragma once

#include "core/errors.h"
#include "core/json_fwd.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace kelvarin {

// Malformed JSON text; the message says what and where.
class JsonSyntaxException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// Nesting deeper than this is refused instead of exhausting the stack.
inline constexpr int kMaxJsonDepth = 512;

// Parses a whole JSON text (white space around it allowed). Throws JsonSyntaxException.
[[nodiscard]] Json parseJson(const QString& text);
[[nodiscard]] Json parseJsonUtf8(const QByteArray& utf8);

// Compact text, no white space between tokens; non-ASCII characters are written as is.
[[nodiscard]] QString writeJson(const Json& value);
// The same text in UTF-8, without the round trip through QString.
[[nodiscard]] QByteArray writeJsonUtf8(const Json& value);
// `text` as a JSON string literal, quoted and escaped as the writers do, appended to `out`.
void appendJsonString(QByteArray& out, const QString& text);
// writeJsonUtf8(value) appended to `out`.
void appendJson(QByteArray& out, const Json& value);
// The layout of backup files: one space per level, "key": value, [] and {} when empty.
[[nodiscard]] QString writeJsonLayout(const Json& value);

[[nodiscard]] inline std::string toStd(const QString& s) { return s.toStdString(); }
[[nodiscard]] inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// True for a JSON number written without fraction or exponent (signed or unsigned).
[[nodiscard]] inline bool isJsonInteger(const Json& v) { return v.is_number_integer(); }
// A JSON string's text; call only when v.is_string().
[[nodiscard]] inline QString jsonText(const Json& v) { return fromStd(v.get_ref<const std::string&>()); }

} // namespace kelvarin
