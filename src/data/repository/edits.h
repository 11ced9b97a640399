// The named arguments of the project, section, label and saved-filter edits of `Repo`.
#pragma once

#include "core/view_options.h"

#include <QString>

#include <optional>

namespace kelvarin {

// A null field leaves the column unchanged.
struct ProjectEdit {
    std::optional<QString> name{};
    std::optional<qint64> color{};
    std::optional<bool> isFavorite{};
    std::optional<bool> isArchived{};
};

struct SectionEdit {
    std::optional<QString> name{};
    std::optional<bool> isCollapsed{};
    std::optional<bool> isArchived{};
};

struct LabelEdit {
    std::optional<QString> name{};
    std::optional<bool> isFavorite{};
};

// Stored view options can be replaced but not cleared.
struct FilterEdit {
    std::optional<QString> name{};
    std::optional<QString> query{};
    std::optional<qint64> color{};
    std::optional<bool> isFavorite{};
    std::optional<ViewOptions> viewOptions{};
};

} // namespace kelvarin
