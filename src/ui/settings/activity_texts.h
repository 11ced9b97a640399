// The texts of the activity log's rows: the icon and verb of an event, the title, the
// subtitle with the time, the project and the change, shortened values, and day headings.
#pragma once

#include "data/tables/meta_tables.h"

#include <QDate>
#include <QString>

#include <optional>

namespace kelvarin {

class Catalog;

enum class ActivityIcon { added, completed, reopened, deleted, restored, moved, edited };

struct ActivityLook {
    ActivityIcon icon;
    QString verb;
};

// By event: "add" Added, "complete" Completed, "uncomplete" Reopened, "delete" Deleted,
// "restore" Restored, "move" Moved, anything else Edited.
[[nodiscard]] ActivityLook activityLook(const QString& event);
// The shown name of a changed column ("due_date" reads "due date", ...).
[[nodiscard]] QString activityFieldName(const QString& column);
// At most 60 UTF-16 units as they stand; longer: the first 57 and "...", one fewer when
// the 57th would be the first half of a surrogate pair.
[[nodiscard]] QString shortenValue(const QString& value);
// A changed value as shown: "none" for none or empty, names of projects and sections
// (or "a project", "a section"), "a task" for a parent, else shortened.
[[nodiscard]] QString shownValue(const QString& field, const std::optional<QString>& value,
                                 const Catalog& catalog);
// "Wednesday, 4 June": US English whatever the system's language.
[[nodiscard]] QString activityDayHeading(const QDate& day);
// The verb, "project " for project entries, and the title in curly quotes.
[[nodiscard]] QString activityTitle(const ActivityEntry& entry);
// The local time of day, the task's project, and the change, joined by " · ".
[[nodiscard]] QString activitySubtitle(const ActivityEntry& entry, const Catalog& catalog);

} // namespace kelvarin
