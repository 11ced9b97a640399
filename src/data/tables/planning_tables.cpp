/*
 * Binds the four planning row types to their SQL tables, each keyed by id alone, and builds their
 * insert records. Each insert() takes exactly the NOT NULL columns that have no default, in the
 * order of the column list. A new column of that kind therefore needs a new parameter here as well
 * as its entry in the header.
 */
#include "data/tables/planning_tables.h"

namespace kelvarin {

KELVARIN_DEFINE_TABLE_SPEC(Project, "projects", "ProjectsCompanion", KELVARIN_PROJECTS_COLUMNS, {"id"})
KELVARIN_DEFINE_TABLE_SPEC(Section, "sections", "SectionsCompanion", KELVARIN_SECTIONS_COLUMNS, {"id"})
KELVARIN_DEFINE_TABLE_SPEC(Label, "labels", "LabelsCompanion", KELVARIN_LABELS_COLUMNS, {"id"})
KELVARIN_DEFINE_TABLE_SPEC(Filter, "filters", "FiltersCompanion", KELVARIN_FILTERS_COLUMNS, {"id"})

ProjectsCompanion ProjectsCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                            QString name, qint64 color) {
    // Favourite, archived and sort order are left to their column default of 0; deletedAt,
    // parentId and viewOptions may be null.
    ProjectsCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.name = std::move(name);
    c.color = color;
    return c;
}

// id, projectId and name are all QString, as createdAt and updatedAt are both QDateTime: a call
// that swaps two of them still compiles.
SectionsCompanion SectionsCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                            QString projectId, QString name) {
    SectionsCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.projectId = std::move(projectId);
    c.name = std::move(name);
    return c;
}

LabelsCompanion LabelsCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id, QString name,
                                        qint64 color) {
    LabelsCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.name = std::move(name);
    c.color = color;
    return c;
}

// name and query stand next to each other with the same type, so their order matters at the call.
// The view options are not asked for, since a filter may have none.
FiltersCompanion FiltersCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id, QString name,
                                          QString query, qint64 color) {
    FiltersCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.name = std::move(name);
    c.query = std::move(query);
    c.color = color;
    return c;
}

} // namespace kelvarin
