// Readers of the server's reply objects, shared by the endpoint files of the transport.
// A required key that is missing or of the wrong type fails with a FormatException.
#pragma once

#include "core/errors.h"
#include "core/format_exception.h"
#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvarin::detail {

[[nodiscard]] FormatException unexpected(const char* key);
[[nodiscard]] Json requireObject(const Json& obj, const char* key);
[[nodiscard]] QString requireText(const Json& obj, const char* key);
// Absent or null gives nothing; another type than text fails.
[[nodiscard]] std::optional<QString> optionalText(const Json& obj, const char* key);
// A list whose every element is an object.
[[nodiscard]] QList<Json> requireObjectList(const Json& obj, const char* key);
// True only for the JSON true.
[[nodiscard]] bool isTrue(const Json& obj, const char* key);
// An integer count of Unix seconds as local time; anything else gives nothing.
[[nodiscard]] std::optional<QDateTime> epochSeconds(const Json& obj, const char* key);

} // namespace kelvarin::detail
