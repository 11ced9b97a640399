// What a remote cell may hold. Another device (or a server that misbehaves) can send any
// JSON scalar for any synced column; SQLite's loose typing would store "high" as a
// priority. A value is refused unless it has its column's kind (text, whole number,
// true/false, epoch seconds), its nullability, and the form the task rules give it
// (priority 1 to 4, a duration of 1 to 14400 minutes, ISO dates, HH:MM times, a readable
// repeat rule and reminder, an opaque 32-bit colour, a name or title that is not blank,
// view options as one JSON object, a size of zero or more).
#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace kelvarin {

// Why `value` cannot be stored in `column` of the synced `table`, or nothing when it can.
// "_present" and names outside the synced map are the engine's business, not checked here.
[[nodiscard]] std::optional<QString> remoteValueProblem(const QString& table, const QString& column,
                                                        const Json& value);

} // namespace kelvarin
