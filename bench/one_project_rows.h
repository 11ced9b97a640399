// The one project of the project screen's benchmarks (bench/ui) and of its list's read
// (bench/data): "Everything" (id "p") with `count` open tasks, every tenth a sub-task of the one
// before, every third dated, every seventh with a description.
#pragma once

#include "data/sql.h"

#include <QString>

namespace kelvarin::bench {

// `sortOrder` is the SQL of each task's sort order, over its number `i`; joined, not put in by
// QString::arg, which would take the date format's "%02" for a place of its own.
inline void insertOneProject(Connection& c, int count, const QString& sortOrder = QStringLiteral("i")) {
    c.prepare(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color) "
                             "VALUES (1, 1, 'p', 'Everything', 1)"),
              Announce::No)
        .execute();
    c.prepare(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO tasks (created_at, updated_at, id, title, description, project_id, "
                             "parent_id, priority, due_date, sort_order) "
                             "SELECT 1000 + i, 1000 + i, 't' || i, 'Task number ' || i, "
                             "CASE WHEN i % 7 = 0 THEN 'Notes for task ' || i ELSE '' END, 'p', "
                             "CASE WHEN i % 10 = 9 THEN 't' || (i - 1) ELSE NULL END, i % 4 + 1, "
                             "CASE WHEN i % 3 = 0 THEN '2026-12-' || printf('%02d', i % 28 + 1) ELSE NULL "
                             "END, ")
                      .arg(count - 1) +
                  sortOrder + QStringLiteral(" FROM n"),
              Announce::No)
        .execute();
}

} // namespace kelvarin::bench
