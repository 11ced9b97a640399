// The shots of the import, templates and activity pages.
#pragma once

#include "shots.h"

namespace kelvarin::shots {

enum class ImportShot { import, templates, activity };

[[nodiscard]] Shot importShot(const QString& name, ImportShot which);

} // namespace kelvarin::shots
