// The search screen's logic without widgets: the recent-search list and the matching.
//
// `SearchIndex` holds each watched task's search text and answers each keystroke: a query
// that compiles as a filter is applied as one; any other text is a word search over title,
// description, label names, project and section name, plus the tasks whose comments hold
// the whole query. A new delivery of the tasks updates it: the entries of rows the list
// still shares are kept, and only new rows are indexed. It is built anew only when the
// names it reads (labels, links, projects, sections) change.
#pragma once

#include "core/filter.h"
#include "data/tables.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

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
    TaskList matches; // in the order of the watched tasks, sharing their rows
};

// What a query matched in one index, before the comment matches join it.
struct SearchMatches {
    bool filterMode = false;
    QList<qsizetype> positions; // ascending
};

class SearchIndex {
public:
    SearchIndex() = default;
    SearchIndex(const TaskList& tasks, const QList<Label>& labels, const QList<TaskLabel>& links,
                const QList<Project>& projects, const QList<Section>& sections);
    SearchIndex(const TaskList& tasks, const Catalog& catalog);

    // Follows a new delivery of the tasks, with the same names. When every row kept its place
    // and only some were replaced by newer versions (a write), the positions of those rows
    // (none when the list is the same); nothing when rows were added, removed or moved.
    std::optional<QList<qsizetype>> update(const TaskList& tasks);
    // True when the Catalog's names are those the index was built with.
    [[nodiscard]] bool sameNames(const Catalog& catalog) const;

    // `query` is already trimmed and not empty. `env` is the filter environment of now.
    [[nodiscard]] SearchResult search(const QString& query, const FilterEnv& env,
                                      const QSet<QString>& commentMatches) const;
    // The two halves of search: the matching, and the result with the comment matches
    // (which a filter ignores), so that a late comment answer does not match again.
    [[nodiscard]] SearchMatches match(const QString& query, const FilterEnv& env) const;
    [[nodiscard]] SearchResult result(const SearchMatches& matches,
                                      const QSet<QString>& commentMatches) const;
    // Matches `query` again at `changed` only (ascending positions of rows that `update`
    // replaced in place), so that `matches` answers as a new `match` would. False, leaving
    // `matches` as it was, when the query no longer reads as it did (word or filter).
    bool rematch(SearchMatches& matches, const QString& query, const FilterEnv& env,
                 const QList<qsizetype>& changed) const;
    // The positions of the result: the matches with the comment matches joined, ascending.
    [[nodiscard]] QList<qsizetype> resultPositions(const SearchMatches& matches,
                                                   const QSet<QString>& commentMatches) const;
    [[nodiscard]] int size() const { return int(m_entries.size()); }
    [[nodiscard]] const TaskList& tasks() const { return m_tasks; }

private:
    struct Entry {
        QString text;       // lower-cased search text
        QStringList labels; // lower-cased label names, for filters
    };
    [[nodiscard]] Entry entryFor(const Task& task) const;
    // A query as it is matched: a filter, or else its lower-cased words.
    struct Query {
        std::optional<CompiledFilter> filter;
        QList<QStringMatcher> words; // each searched with its skip table, made once per query
    };
    [[nodiscard]] static Query compile(const QString& query, const FilterEnv& env);
    [[nodiscard]] bool accepts(const Query& query, qsizetype i) const;

    TaskList m_tasks;
    QList<Entry> m_entries;                       // one per row of m_tasks
    mutable QHash<QString, qsizetype> m_position; // task id -> row, made when a comment match asks
    // The names, as given, and the lookups built from them.
    QList<Label> m_labels;
    QList<TaskLabel> m_links;
    QList<Project> m_projects;
    QList<Section> m_sections;
    QHash<QString, QStringList> m_taskLabels; // names in link order
    QHash<QString, QString> m_projectName;
    QHash<QString, QString> m_sectionName;
};

} // namespace kelvarin
