/*
 * Keeps the recent searches as a list with a JSON form, and matches queries against text prepared
 * once per task. m_tasks and m_entries run in parallel, so a position indexes both and holds only
 * until update reports moved rows. After a delivery of tasks goes through update, a caller either
 * matches anew or gives the replaced positions to rematch, and then joins the comment matches
 * through resultPositions or result. Each query is tried as a filter first and split into words
 * only when the parser rejects it.
 */
#include "ui/screens/search_logic.h"

#include "core/errors.h"
#include "core/filter_exception.h"
#include "core/json.h"
#include "ui/state/catalog.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <vector>

namespace kelvarin {

// All or nothing: a single item that is not a string discards the whole list, as does text whose
// parsing throws.
QStringList parseRecentSearches(const std::optional<QString>& stored) {
    if (!stored)
        return {};
    QStringList out;
    try {
        const Json value = parseJson(*stored);
        if (!value.is_array())
            return {};
        for (const Json& item : value) {
            if (!item.is_string())
                return {};
            out.append(jsonText(item));
        }
    } catch (const KelvarinException&) {
        return {};
    }
    return out;
}

QString writeRecentSearches(const QStringList& recent) {
    Json array = Json::array();
    for (const QString& s : recent)
        array.push_back(toStd(s));
    return writeJson(array);
}

// With "milk", "rent" stored, " rent " gives "rent", "milk": the old copy is dropped, not
// repeated. The comparison is exact, so "Rent" and "rent" are two searches. The new text counts
// towards the limit, and the oldest entries fall off the end.
QStringList rememberSearch(const QStringList& recent, const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return recent;
    QStringList out{t};
    for (const QString& s : recent) {
        if (out.size() >= kMaxRecentSearches)
            break;
        if (s != t)
            out.append(s);
    }
    return out;
}

QString filterMatchesText(int n) {
    return QStringLiteral("Showing a filter: ") + QString::number(n) +
           (n == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

SearchIndex::SearchIndex(const TaskList& tasks, const QList<Label>& labels, const QList<TaskLabel>& links,
                         const QList<Project>& projects, const QList<Section>& sections)
    : m_labels(labels)
    , m_links(links)
    , m_projects(projects)
    , m_sections(sections) {
    // Lookups built once here, so that a keystroke only compares text.
    QHash<QString, QString> labelName;
    for (const Label& l : labels)
        labelName.insert(l.id, l.name);
    for (const TaskLabel& link : links) {
        auto name = labelName.constFind(link.labelId);
        // A link to a label that is not in the list adds no name.
        if (name != labelName.constEnd())
            m_taskLabels[link.taskId].append(*name);
    }
    for (const Project& p : projects)
        m_projectName.insert(p.id, p.name);
    for (const Section& s : sections)
        m_sectionName.insert(s.id, s.name);

    m_tasks = tasks;
    m_entries.reserve(tasks.size());
    // entryFor reads the label, project and section lookups, so they must be complete before this
    // loop.
    for (const Task& task : tasks)
        m_entries.append(entryFor(task));
}

SearchIndex::SearchIndex(const TaskList& tasks, const Catalog& catalog)
    : SearchIndex(tasks, catalog.labels(), catalog.taskLabels(), catalog.projects(), catalog.sections()) {}

// A task "Pay rent" without description, labelled "Home" in project "Flat" and in no section,
// gives "pay rent  home flat ". The spaces between the fields matter: a query word holds no blank,
// so it cannot match across the end of one field and the start of the next. An unknown project or
// section id adds empty text.
SearchIndex::Entry SearchIndex::entryFor(const Task& task) const {
    const QLatin1Char space(' ');
    const QStringList names = m_taskLabels.value(task.id);
    Entry e;
    e.text = (task.title + space + task.description + space + names.join(space) + space +
              m_projectName.value(task.projectId) + space +
              (task.sectionId ? m_sectionName.value(*task.sectionId) : QString()))
                 .toLower();
    e.labels.reserve(names.size());
    for (const QString& n : names)
        e.labels.append(n.toLower());
    return e;
}

// Tries three ways, cheapest first: the same shared list, rows replaced in place, and a rebuild
// that moves over the entries of rows still shared. An empty list as the answer means that nothing
// changed, while no list means that positions held by the caller are void.
std::optional<QList<qsizetype>> SearchIndex::update(const TaskList& tasks) {
    if (tasks.isSharedWith(m_tasks))
        return QList<qsizetype>();
    // A write changes a few rows and the list shares the others: walk both lists side by
    // side, and look a row up only where the order changed.
    QHash<const Task*, qsizetype> byRow;
    // Finds a row's old position, or -1. The guess is right as long as the order holds; the hash
    // over all old rows is built only at the first miss. It is keyed by row address, so m_tasks
    // must still hold the old list while this is in use.
    const auto oldAt = [&](const Shared<Task>& row, qsizetype guess) -> qsizetype {
        if (guess < m_tasks.size() && m_tasks.row(guess).sameRow(row))
            return guess;
        if (byRow.isEmpty()) {
            byRow.reserve(m_tasks.size());
            for (qsizetype i = 0; i < m_tasks.size(); ++i)
                byRow.insert(m_tasks.row(i).operator->(), i);
        }
        return byRow.value(row.operator->(), -1);
    };
    // Replaced in place: same length, and each row is the old one or a newer version of it.
    std::optional<QList<qsizetype>> replaced;
    // Old A, B, C against new A, B2, C, where B2 has B's id, gives position 1. Against A, C, B the
    // ids differ at position 1, and the rebuild below takes over.
    if (tasks.size() == m_tasks.size()) {
        replaced.emplace();
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const Shared<Task>& row = tasks.row(i);
            const Shared<Task>& was = m_tasks.row(i);
            if (row.sameRow(was))
                continue;
            if (row->id != was->id) {
                replaced.reset();
                break;
            }
            replaced->append(i);
        }
    }
    if (replaced) {
        // Ids keep their positions on this path, so m_position stays valid.
        for (const qsizetype i : *replaced)
            m_entries[i] = entryFor(*tasks.row(i));
        m_tasks = tasks;
        return replaced;
    }
    QList<Entry> entries;
    entries.reserve(tasks.size());
    std::vector<bool> taken(size_t(m_entries.size()), false);
    qsizetype next = 0;
    for (const Shared<Task>& row : tasks.rows()) {
        const qsizetype at = oldAt(row, next);
        // An entry is moved out at most once; if the same row came twice, the second would
        // otherwise get an emptied entry. Going from A, B, C to A, C, D: A is found at the guess
        // 0, C misses at 1 and is looked up at 2, and D is not found and gets a new entry.
        if (at >= 0 && !taken[size_t(at)]) {
            taken[size_t(at)] = true;
            entries.append(std::move(m_entries[at]));
            next = at + 1;
        } else {
            entries.append(entryFor(*row));
        }
    }
    m_tasks = tasks;
    m_entries = std::move(entries);
    // Ids may sit at other positions now; resultPositions fills the hash again when it needs it.
    m_position.clear();
    return std::nullopt;
}

// Compares whole lists, so a mere change of order counts as a change too.
bool SearchIndex::sameNames(const Catalog& catalog) const {
    return catalog.labels() == m_labels && catalog.taskLabels() == m_links &&
           catalog.projects() == m_projects && catalog.sections() == m_sections;
}

SearchIndex::Query SearchIndex::compile(const QString& query, const FilterEnv& env) {
    Query out;
    try {
        out.filter = parseFilter(query, env);
    } catch (const FilterException&) {
        // Not a query: searched as words.
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Lower-cased because the entries are: "Buy MILK" becomes "buy" and "milk".
        for (const QString& word : query.toLower().split(blanks, Qt::SkipEmptyParts))
            out.words.append(QStringMatcher(word));
    }
    return out;
}

bool SearchIndex::accepts(const Query& query, qsizetype i) const {
    const Entry& e = m_entries[i];
    if (query.filter)
        return query.filter->matches(Catalog::filterFieldsOf(m_tasks[i], e.labels));
    // Every word must occur somewhere, in any order and also inside a longer word, so "milk" finds
    // "milkshake". With no words at all this is true for each row, which is why a blank query must
    // not get here.
    return std::all_of(query.words.begin(), query.words.end(),
                       [&](const QStringMatcher& w) { return w.indexIn(e.text) >= 0; });
}

SearchMatches SearchIndex::match(const QString& query, const FilterEnv& env) const {
    const Query q = compile(query, env);
    SearchMatches out;
    out.filterMode = q.filter.has_value();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (accepts(q, i))
            out.positions.append(i);
    }
    return out;
}

bool SearchIndex::rematch(SearchMatches& matches, const QString& query, const FilterEnv& env,
                          const QList<qsizetype>& changed) const {
    const Query q = compile(query, env);
    // The same text can turn from words into a filter, or back, when the environment changes; the
    // kept verdicts are then worthless.
    if (q.filter.has_value() != matches.filterMode)
        return false;
    // One merge of the kept verdicts with the new ones of the changed rows.
    const QList<qsizetype>& was = matches.positions;
    QList<qsizetype> out;
    out.reserve(was.size() + changed.size());
    auto kept = was.begin();
    // With kept positions 1, 4, 7 and changed 4, 5, where row 4 no longer matches and row 5 now
    // does, the result is 1, 5, 7. `changed` must be ascending and without duplicates: a matching
    // position given twice would be added twice.
    for (const qsizetype i : changed) {
        for (; kept != was.end() && *kept < i; ++kept)
            out.append(*kept);
        if (kept != was.end() && *kept == i)
            ++kept;
        if (accepts(q, i))
            out.append(i);
    }
    for (; kept != was.end(); ++kept)
        out.append(*kept);
    matches.positions = std::move(out);
    return true;
}

QList<qsizetype> SearchIndex::resultPositions(const SearchMatches& matches,
                                              const QSet<QString>& commentMatches) const {
    if (matches.filterMode || commentMatches.isEmpty())
        return matches.positions;
    // Built at the first call that has comment matches to place, then kept until rows move.
    if (m_position.isEmpty()) {
        m_position.reserve(m_tasks.size());
        for (qsizetype i = 0; i < m_tasks.size(); ++i)
            m_position.insert(m_tasks[i].id, i);
    }
    QList<qsizetype> more;
    for (const QString& id : commentMatches) {
        const auto at = m_position.constFind(id);
        // Ids of tasks that are not in the watched list are dropped.
        if (at != m_position.constEnd())
            more.append(*at);
    }
    // A QSet has no useful order, and set_union needs both inputs sorted. Matches 1, 3 joined with
    // comment rows 0, 3 give 0, 1, 3, so a task found both ways is listed once.
    std::sort(more.begin(), more.end());
    QList<qsizetype> merged;
    merged.reserve(matches.positions.size() + more.size());
    std::set_union(matches.positions.begin(), matches.positions.end(), more.begin(), more.end(),
                   std::back_inserter(merged));
    return merged;
}

SearchResult SearchIndex::result(const SearchMatches& matches, const QSet<QString>& commentMatches) const {
    SearchResult out;
    out.filterMode = matches.filterMode;
    const QList<qsizetype> positions = resultPositions(matches, commentMatches);
    out.matches.reserve(positions.size());
    for (const qsizetype i : positions)
        out.matches.append(m_tasks.row(i));
    return out;
}

SearchResult SearchIndex::search(const QString& query, const FilterEnv& env,
                                 const QSet<QString>& commentMatches) const {
    return result(match(query, env), commentMatches);
}

} // namespace kelvarin
