// The JSON type by name only, for headers that take it by reference or declare functions
// that return it; code that builds, reads or copies values includes core/json.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kelvarin {

using Json = nlohmann::ordered_json;

} // namespace kelvarin
