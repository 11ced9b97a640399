// The planning tables: projects, sections, labels and saved filters.
#pragma once

#include "data/schema.h"

namespace kelvarin {

// The entries run in the order C++ member, SQL column, type, nullability, default. The three times
// lead each list in this group, and only deletedAt may be null, so a row can exist without a
// deletion time but not without the other two. A null parentId is a project that names no parent.
// Defaults are SQL text, so a Boolean starts as "0", not as false. color has no default: whoever
// creates a project must choose one.
#define KELVARIN_PROJECTS_COLUMNS(C)                                                                         \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(name, name, Text, NotNull, NoDefault)                                                                  \
    C(color, color, Integer, NotNull, NoDefault)                                                             \
    C(parentId, parent_id, Text, Nullable, NoDefault)                                                        \
    C(isFavorite, is_favorite, Boolean, NotNull, Default("0"))                                               \
    C(isArchived, is_archived, Boolean, NotNull, Default("0"))                                               \
    C(sortOrder, sort_order, Integer, NotNull, Default("0"))                                                 \
    C(viewOptions, view_options, Text, Nullable, NoDefault)

// project_id may not be null, so a section cannot stand outside a project, while a project can do
// without a parent. Whether the section is collapsed is a column of the row, and so is kept with
// it, not just in the view.
#define KELVARIN_SECTIONS_COLUMNS(C)                                                                         \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(projectId, project_id, Text, NotNull, NoDefault)                                                       \
    C(name, name, Text, NotNull, NoDefault)                                                                  \
    C(sortOrder, sort_order, Integer, NotNull, Default("0"))                                                 \
    C(isCollapsed, is_collapsed, Boolean, NotNull, Default("0"))                                             \
    C(isArchived, is_archived, Boolean, NotNull, Default("0"))

// Like a project's columns but flat: no parent, no archived flag and no view options. Only id is
// the key, so the table spec does not keep two labels from having the same name.
#define KELVARIN_LABELS_COLUMNS(C)                                                                           \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(name, name, Text, NotNull, NoDefault)                                                                  \
    C(color, color, Integer, NotNull, NoDefault)                                                             \
    C(isFavorite, is_favorite, Boolean, NotNull, Default("0"))                                               \
    C(sortOrder, sort_order, Integer, NotNull, Default("0"))

// query is required and has no default, but NOT NULL still lets an empty text through.
// view_options may be null, which differs from an empty text: null says that no options were
// stored.
#define KELVARIN_FILTERS_COLUMNS(C)                                                                          \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(name, name, Text, NotNull, NoDefault)                                                                  \
    C(query, query, Text, NotNull, NoDefault)                                                                \
    C(color, color, Integer, NotNull, NoDefault)                                                             \
    C(isFavorite, is_favorite, Boolean, NotNull, Default("0"))                                               \
    C(sortOrder, sort_order, Integer, NotNull, Default("0"))                                                 \
    C(viewOptions, view_options, Text, Nullable, NoDefault)

// The rows below name their companions before those are defined, and each companion names its row
// in turn; these declarations break the circle.
struct ProjectsCompanion;
struct SectionsCompanion;
struct LabelsCompanion;
struct FiltersCompanion;

// A project; the Inbox has the id "inbox". Colours are ARGB stored as non-negative integers.
struct Project {
    // Expands to one field per entry of the list, in the list's order. The record macro on the
    // next line gets the same list, so the two must always be given the same one.
    KELVARIN_PROJECTS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Project, ProjectsCompanion, KELVARIN_PROJECTS_COLUMNS)
};

// A named group inside one project, found through projectId. It has its own sortOrder and its own
// archived flag, apart from the project's.
struct Section {
    KELVARIN_SECTIONS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Section, SectionsCompanion, KELVARIN_SECTIONS_COLUMNS)
};

// A named colour mark. It holds no task ids: the links to tasks are rows of a separate table, so
// one label can serve many tasks. color follows the same rule as a project's, and needs 64 bits:
// opaque red, 0xFFFF0000, is 4294901760, above the largest signed 32-bit value, 2147483647.
struct Label {
    KELVARIN_LABELS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Label, LabelsCompanion, KELVARIN_LABELS_COLUMNS)
};

// A saved filter: its query text and view options.
struct Filter {
    KELVARIN_FILTERS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Filter, FiltersCompanion, KELVARIN_FILTERS_COLUMNS)
};

// A partial write of a project. insert() fills the columns a new row cannot do without; the
// optional ones, such as parentId, are assigned on the record it returns.
struct ProjectsCompanion {
    KELVARIN_PROJECTS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(ProjectsCompanion, Project, KELVARIN_PROJECTS_COLUMNS)
    [[nodiscard]] static ProjectsCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                  QString name, qint64 color);
};

// A partial write of a section. For a new row, start from insert(): a record built by hand may
// lack projectId, which the column list does not let be null or defaulted.
struct SectionsCompanion {
    KELVARIN_SECTIONS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(SectionsCompanion, Section, KELVARIN_SECTIONS_COLUMNS)
    [[nodiscard]] static SectionsCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                  QString projectId, QString name);
};

// A partial write of a label; sortOrder and isFavorite fall to 0 on an insert that does not set
// them.
struct LabelsCompanion {
    KELVARIN_LABELS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(LabelsCompanion, Label, KELVARIN_LABELS_COLUMNS)
    [[nodiscard]] static LabelsCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                QString name, qint64 color);
};

// A partial write of a filter. insert() takes the query along with the name and colour, so a new
// filter has its query text from the start.
struct FiltersCompanion {
    KELVARIN_FILTERS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(FiltersCompanion, Filter, KELVARIN_FILTERS_COLUMNS)
    [[nodiscard]] static FiltersCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                 QString name, QString query, qint64 color);
};

using ProjectsTable = Table<Project>;
using SectionsTable = Table<Section>;
using LabelsTable = Table<Label>;
using FiltersTable = Table<Filter>;

} // namespace kelvarin
