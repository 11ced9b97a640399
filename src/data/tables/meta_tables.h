// The tables that are not about tasks themselves: settings, the shared-project copies,
// the activity log and the sync bookkeeping. The activity log and the sync tables are
// written by SQL and triggers only, so they have no partial-write record.
#pragma once

#include "data/schema.h"

namespace kelvarin {

// Each entry gives the C++ member, the SQL column, the type, whether it may be null, and the
// default. The macro passed as C decides what an entry becomes, so the row's fields, the
// companion's fields and the table spec all come from this one list and cannot drift apart. A
// column is added, renamed or dropped here and nowhere else, except in a key list or insert() that
// names it.
#define KELVARIN_SETTINGS_COLUMNS(C)                                                                         \
    C(key, key, Text, NotNull, NoDefault)                                                                    \
    C(value, value, Text, NotNull, NoDefault)

// The default is SQL text, not a C++ value: the single quotes inside the string belong to the
// literal, so a row written without members_json holds the two characters [].
#define KELVARIN_SHARED_PROJECTS_COLUMNS(C)                                                                  \
    C(projectId, project_id, Text, NotNull, NoDefault)                                                       \
    C(ownerId, owner_id, Text, NotNull, NoDefault)                                                           \
    C(myRole, my_role, Text, NotNull, NoDefault)                                                             \
    C(membersJson, members_json, Text, NotNull, Default("'[]'"))

// The nullable columns let one table hold entries of several shapes: an entry without a project
// leaves project_id null, and one that is not about a single field leaves field, old_value and
// new_value null. title and device use an empty text instead of null, so a reader need not test
// them for null.
#define KELVARIN_ACTIVITY_COLUMNS(C)                                                                         \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(event, event, Text, NotNull, NoDefault)                                                                \
    C(entityType, entity_type, Text, NotNull, NoDefault)                                                     \
    C(entityId, entity_id, Text, NotNull, NoDefault)                                                         \
    C(projectId, project_id, Text, Nullable, NoDefault)                                                      \
    C(title, title, Text, NotNull, Default("''"))                                                            \
    C(field, field, Text, Nullable, NoDefault)                                                               \
    C(oldValue, old_value, Text, Nullable, NoDefault)                                                        \
    C(newValue, new_value, Text, Nullable, NoDefault)                                                        \
    C(atMs, at_ms, Integer, NotNull, NoDefault)                                                              \
    C(device, device, Text, NotNull, Default("''"))

// The same two columns as the settings, but a list of its own: a change to one table's columns
// does not reach the other.
#define KELVARIN_SYNC_META_COLUMNS(C)                                                                        \
    C(key, key, Text, NotNull, NoDefault)                                                                    \
    C(value, value, Text, NotNull, NoDefault)

// seq is the key and the only column here numbered by the database, so a writer gives no value for
// it and later entries get higher numbers. tbl, row_id and col together name the changed cell. The
// same cell may stand here more than once, as only seq has to be unique. hlc may be left out on
// insert and is then an empty text.
#define KELVARIN_OUTBOX_COLUMNS(C)                                                                           \
    C(seq, seq, Integer, NotNull, AutoIncrement)                                                             \
    C(tbl, tbl, Text, NotNull, NoDefault)                                                                    \
    C(rowId, row_id, Text, NotNull, NoDefault)                                                               \
    C(col, col, Text, NotNull, NoDefault)                                                                    \
    C(value, value, Text, NotNull, NoDefault)                                                                \
    C(hlc, hlc, Text, NotNull, Default("''"))

// The first three columns are the key, so a cell has at most one clock: the title of task "a" is
// the row ('tasks', 'a', 'title'). Unlike in the outbox, hlc has no default here, so a row cannot
// be written without naming its clock.
#define KELVARIN_FIELD_CLOCK_COLUMNS(C)                                                                      \
    C(tbl, tbl, Text, NotNull, NoDefault)                                                                    \
    C(rowId, row_id, Text, NotNull, NoDefault)                                                               \
    C(col, col, Text, NotNull, NoDefault)                                                                    \
    C(hlc, hlc, Text, NotNull, NoDefault)

// Row and companion name each other in their record macros, so the companions are declared before
// the rows and defined after them.
struct SettingsCompanion;
struct SharedProjectsCompanion;

// One setting: any text under any text key.
struct Setting {
    KELVARIN_SETTINGS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Setting, SettingsCompanion, KELVARIN_SETTINGS_COLUMNS)
};

// This device's copy of a shared project's sharing state; membersJson is a JSON array.
struct SharedProjectRow {
    KELVARIN_SHARED_PROJECTS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(SharedProjectRow, SharedProjectsCompanion, KELVARIN_SHARED_PROJECTS_COLUMNS)
};

// One entry of the activity log; atMs is milliseconds since the epoch (not a date-time column).
struct ActivityEntry {
    // void stands where the other rows name their companion, since this table has none.
    KELVARIN_ACTIVITY_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(ActivityEntry, void, KELVARIN_ACTIVITY_COLUMNS)
};

// One named value of the sync bookkeeping; the key is unique, so a name holds one value at a time.
struct SyncMetaData {
    KELVARIN_SYNC_META_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(SyncMetaData, void, KELVARIN_SYNC_META_COLUMNS)
};

// A synced cell change waiting to be sent; value is JSON text, hlc the clock text.
struct OutboxData {
    KELVARIN_OUTBOX_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(OutboxData, void, KELVARIN_OUTBOX_COLUMNS)
};

// The newest clock known for one synced cell.
struct FieldClockData {
    KELVARIN_FIELD_CLOCK_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(FieldClockData, void, KELVARIN_FIELD_CLOCK_COLUMNS)
};

// A partial write of a setting. Both columns are required, so insert() takes both and an insert
// has nothing left to default.
struct SettingsCompanion {
    KELVARIN_SETTINGS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(SettingsCompanion, Setting, KELVARIN_SETTINGS_COLUMNS)
    [[nodiscard]] static SettingsCompanion insert(QString key, QString value);
};

// A partial write of a shared project. insert() asks for the columns that have no default;
// membersJson can be set on the result before it is written.
struct SharedProjectsCompanion {
    KELVARIN_SHARED_PROJECTS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(SharedProjectsCompanion, SharedProjectRow, KELVARIN_SHARED_PROJECTS_COLUMNS)
    [[nodiscard]] static SharedProjectsCompanion insert(QString projectId, QString ownerId, QString myRole);
};

using SettingsTable = Table<Setting>;
using SharedProjectsTable = Table<SharedProjectRow>;
using ActivityTable = Table<ActivityEntry>;
using SyncMetaTable = Table<SyncMetaData>;
using OutboxTable = Table<OutboxData>;
using FieldClockTable = Table<FieldClockData>;

} // namespace kelvarin
