// Route keys of the sidebar, the tabs and the Catalog's navigation requests, mapped to the
// screens that `Destinations` registers.
#pragma once

#include "ui/kit/destinations.h"
#include "ui/kit/nav_stack.h"

#include <QString>

#include <optional>

namespace kelvarin {

// The screen of a route key ("today", "p:<id>", "l:<id>", "f:<id>", ...), or none for an
// unknown key.
[[nodiscard]] std::optional<NavStack::PageBuilder> routeBuilder(const Destinations& destinations,
                                                                const QString& key);

} // namespace kelvarin
