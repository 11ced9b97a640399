/*
 * Turns the column lists of the header into one table spec per row type, with its SQL name and key
 * columns, and builds the insert records for the two tables that take typed writes.
 */
#include "data/tables/meta_tables.h"

namespace kelvarin {

KELVARIN_DEFINE_TABLE_SPEC(Setting, "settings", "SettingsCompanion", KELVARIN_SETTINGS_COLUMNS, {"key"})
KELVARIN_DEFINE_TABLE_SPEC(SharedProjectRow, "shared_projects", "SharedProjectsCompanion",
                           KELVARIN_SHARED_PROJECTS_COLUMNS, {"project_id"})
KELVARIN_DEFINE_TABLE_SPEC(ActivityEntry, "activity", "", KELVARIN_ACTIVITY_COLUMNS, {"id"})
KELVARIN_DEFINE_TABLE_SPEC(SyncMetaData, "sync_meta", "", KELVARIN_SYNC_META_COLUMNS, {"key"})
KELVARIN_DEFINE_TABLE_SPEC(OutboxData, "outbox", "", KELVARIN_OUTBOX_COLUMNS, {"seq"})
KELVARIN_DEFINE_TABLE_SPEC(FieldClockData, "field_clock", "", KELVARIN_FIELD_CLOCK_COLUMNS,
                           {"tbl", "row_id", "col"})

SettingsCompanion SettingsCompanion::insert(QString key, QString value) {
    SettingsCompanion c;
    c.key = std::move(key);
    c.value = std::move(value);
    return c;
}

// All three arguments are QString, so a call that swaps two of them still compiles. membersJson is
// the one NOT NULL column not asked for: its column default, an empty JSON array, covers it.
SharedProjectsCompanion SharedProjectsCompanion::insert(QString projectId, QString ownerId, QString myRole) {
    SharedProjectsCompanion c;
    c.projectId = std::move(projectId);
    c.ownerId = std::move(ownerId);
    c.myRole = std::move(myRole);
    return c;
}

} // namespace kelvarin
