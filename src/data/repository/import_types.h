// What an import did, and project templates: value types of `Repo`.
#pragma once

#include "core/json_fwd.h"

#include <QString>

namespace kelvarin {

// What one import did. `skippedRows` comes from the parser's report; `badDates` counts date
// texts that could not be read and were left out.
struct ImportResult {
    int tasks = 0;
    int sections = 0; // created, not reused
    int comments = 0; // notes on a task or on the project
    int skippedRows = 0;
    int badDates = 0;

    // "Imported 12 tasks, 2 sections. 2 dates could not be read and were left out; 3 rows were skipped."
    [[nodiscard]] QString summary() const;
    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// A project kept as its CSV export without dates, under a name unique regardless of case.
struct ProjectTemplate {
    QString id;
    QString name;
    QString csv;

    // {"id", "name", "csv"} in that order.
    [[nodiscard]] Json toJson() const;
    friend bool operator==(const ProjectTemplate&, const ProjectTemplate&) = default;
};

} // namespace kelvarin
