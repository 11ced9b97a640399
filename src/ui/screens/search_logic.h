// The search screen's logic without widgets: the recent-search list and the matching.
//
// `SearchIndex` is built once per change of the watched tasks or the Catalog and answers
// each keystroke: a query that compiles as a filter is applied as one; any other text is
// a word search over title, description, label names, project and section name, plus the
// tasks whose comments hold the whole query.
#pragma once

#include "core/filter.h"
#include "data/tables.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvarin {

class Catalog;

inline constexpr int kMaxRecentSearches = 8;

// The stored JSON array of strings; anything else reads as no recent searches.
[[nodiscard]] QStringList parseRecentSearches(const std::optional<QString>& stored);
[[nodiscard]] QString writeRecentSearches(const QStringList& recent);
// `text` trimmed in front of the others that differ from it, at most eight; unchanged for
// a blank text.
[[nodiscard]] QStringList rememberSearch(const QStringList& recent, const QString& text);
// "Showing a filter: 1 match", "Showing a filter: 3 matches".
[[nodiscard]] QString filterMatchesText(int n);

struct SearchResult {
    bool filterMode = false;
    TaskList matches; // in the order of the watched tasks
};

class SearchIndex {
public:
    SearchIndex() = default;
    SearchIndex(const TaskList& tasks, const QList<Label>& labels, const QList<TaskLabel>& links,
                const QList<Project>& projects, const QList<Section>& sections);
    SearchIndex(const TaskList& tasks, const Catalog& catalog);

    // `query` is already trimmed and not empty. `env` is the filter environment of now.
    [[nodiscard]] SearchResult search(const QString& query, const FilterEnv& env,
                                      const QSet<QString>& commentMatches) const;
    [[nodiscard]] int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        Task task;
        QString text; // lower-cased search text
        FilterTask filterTask;
    };
    QList<Entry> m_entries;
};

} // namespace kelvarin
