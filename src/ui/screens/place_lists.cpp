/*
 * Turns tasks, projects, labels and filters into flat lists of entries that the screens draw:
 * headings with rows under them, or link, heading and note rows. FilterMatch holds the state here.
 * It keeps the last key and task list with a verdict for each branch and task, so that an update
 * can test just the replaced rows and patch the match lists, and it falls back to a full match
 * when the key, the branch count or the rows do not allow that. The one-shot form of
 * filterBranchEntries runs the same path through a temporary FilterMatch.
 */
#include "core/date_parser.h"
#include "ui/kit/date_text.h"
#include "ui/screens/place_screens.h"
#include "ui/state/catalog.h"
#include "ui/views/task_tree.h"

#include <span>
#include <utility>
#include <vector>

namespace kelvarin {

namespace {

TaskEntry plainRow(const TreeRow& row) {
    TaskEntry e;
    e.row = row;
    e.showProject = true;
    e.showDetails = true;
    return e;
}

} // namespace

// Puts a heading wherever the local day differs from that of the task before. Tasks are not sorted
// here, so they must come ordered by completion: days A, B, A would give three headings, the first
// and last alike.
QList<ListEntry> completedEntries(const TaskList& tasks, const QDateTime& now) {
    QList<ListEntry> entries;
    // Room for the worst case, where each task has a day of its own: 5 tasks then give 5 headings
    // and 5 rows.
    entries.reserve(tasks.size() * 2);
    QString previous;
    bool first = true;
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        const Task& task = *it;
        const QString day = task.completedAt ? formatDate(task.completedAt->toLocalTime().date()) : QString();
        // A task without a completion time has an empty day, which equals the starting value of
        // previous. The first flag makes sure that such a task at the top still gets its heading,
        // with an empty label.
        if (first || day != previous) {
            HeaderEntry h;
            h.label = day.isEmpty() ? QString() : dayHeading(day, now);
            entries.append(h);
            previous = day;
            first = false;
        }
        entries.append(plainRow(TreeRow{it.row(), 0, false, false}));
    }
    return entries;
}

// Leaves the project with the id "inbox" out; the tasks pass through as they are.
TrashContent trashContent(const QList<Project>& projects, const TaskList& tasks) {
    TrashContent content;
    for (const Project& p : projects) {
        if (p.id != QLatin1String("inbox"))
            content.projects.append(p);
    }
    content.tasks = tasks;
    return content;
}

TaskList filterMatches(const FilterBranch& branch, const TaskList& tasks, const Catalog& catalog) {
    return tasks.filtered([&](const Task& t) { return branch.predicate(catalog.filterTask(t)); });
}

QList<ListEntry> filterBranchEntries(const CompiledFilter& filter, const TaskList& tasks,
                                     const Catalog& catalog) {
    FilterMatch match;
    // update returns a reference into match, so the entries must be built while match still
    // stands.
    return filterBranchEntries(filter, match.update(filter, {}, tasks, catalog));
}

QList<ListEntry> filterBranchEntries(const CompiledFilter& filter, const QList<TaskList>& matches) {
    QList<ListEntry> entries;
    qsizetype total = 0;
    // One place for each branch's heading on top of its tasks: branches with 3 and 0 matches
    // reserve 5. The empty branch still gets its heading, with a count of 0.
    for (const TaskList& m : matches)
        total += m.size() + 1;
    entries.reserve(total);
    // Stops at the shorter list, so matches made for another number of branches cannot be read
    // past their end.
    for (qsizetype b = 0; b < filter.branches.size() && b < matches.size(); ++b) {
        HeaderEntry h;
        h.label = filter.branches[b].source;
        h.count = int(matches[b].size());
        entries.append(h);
        for (const TreeRow& row : flattenTasks(matches[b]))
            entries.append(plainRow(row));
    }
    return entries;
}

// ---- FilterMatch

namespace {

// More replaced rows than this are matched again with all the others.
constexpr qsizetype kMaxRematch = 32;

} // namespace

const QList<TaskList>& FilterMatch::update(const CompiledFilter& filter, const Key& key,
                                           const TaskList& tasks, const Catalog& catalog) {
    // Cleared first, so that each path that does not end in a plain exchange of rows leaves no
    // swaps behind.
    m_swaps.reset();
    // Old verdicts can be reused only under the same key and with one verdict list per branch, as
    // the loops below index m_verdicts by branch. An empty result here means matching everything.
    const std::optional<QList<qsizetype>> at = m_key == key && m_verdicts.size() == filter.branches.size()
                                                   ? replacedRows(m_tasks, tasks, kMaxRematch)
                                                   : std::nullopt;
    m_key = key;
    // The old list is kept for this call: its rows are needed to find the places to patch and to
    // fill the swaps.
    const TaskList last = std::exchange(m_tasks, tasks);
    if (!at) {
        matchAll(filter, catalog);
        return m_matches;
    }
    // The replaced rows' facts anew; the others' stay.
    const bool factsKept = m_factsOf.isSharedWith(last) && m_facts.size() == size_t(tasks.size()) &&
                           m_factsStamp == catalog.filterProjectsStamp();
    // Patching facts is right only if they describe the previous list and carry the catalog's
    // present stamp. Otherwise they are left alone, and factsFor sees later that they belong to
    // another list and reads them all again.
    if (factsKept) {
        for (const qsizetype i : *at)
            m_facts[size_t(i)] = catalog.filterFactsOf(tasks[i]);
        // Marks the facts as those of the new list. Without this the next full match would compute
        // them all again.
        m_factsOf = tasks;
    }
    bool flipped = false;
    QList<RowSwap> swaps;
    for (const qsizetype i : *at) {
        const FilterFields view = catalog.filterFields(tasks[i], filter);
        for (qsizetype b = 0; b < filter.branches.size(); ++b) {
            const char verdict = filter.branches[b].test(view) ? 1 : 0;
            // Must compare before the next line stores the new verdict. One changed verdict in one
            // branch is enough to set the flag for all of them.
            flipped = flipped || verdict != m_verdicts[b][size_t(i)];
            m_verdicts[b][size_t(i)] = verdict;
        }
        swaps.append({last.row(i), tasks.row(i)});
    }
    for (qsizetype b = 0; b < filter.branches.size(); ++b) {
        const std::vector<char>& verdicts = m_verdicts[b];
        // A row has joined or left some branch, so the lists are built again from the verdicts,
        // without testing the other tasks anew. A branch can gain at most one row per replaced
        // task, which bounds the reserve.
        if (flipped) {
            TaskList matches;
            matches.reserve(m_matches[b].size() + at->size());
            for (qsizetype i = 0; i < tasks.size(); ++i)
                if (verdicts[size_t(i)])
                    matches.append(tasks.row(i));
            m_matches[b] = std::move(matches);
            continue;
        }
        // The same rows match: each swapped one takes the old one's place.
        TaskList& matches = m_matches[b];
        // The cursor only moves forward, so the replaced indexes must rise and the matches must
        // stand in task order, as the appends in this class leave them. If tasks 1, 3 and 5 match
        // and 3 was replaced, it passes position 0, stops at 1 and replaces the row there.
        qsizetype from = 0;
        for (const qsizetype i : *at) {
            if (!verdicts[size_t(i)])
                continue;
            while (from < matches.size() && !matches.row(from).sameRow(last.row(i)))
                ++from;
            if (from < matches.size())
                matches.replace(from, tasks.row(i));
        }
    }
    // Set only when each branch still matches the same tasks, so a value here means that
    // exchanging these pairs turns the old lists into the new ones.
    if (!flipped)
        m_swaps = std::move(swaps);
    return m_matches;
}

// Returns the facts of the current list, or null when they do not fit the filter's project stamp
// even after a fresh read. The pointer leads into m_facts and lasts until that changes.
const FilterFacts* FilterMatch::factsFor(const CompiledFilter& filter, const Catalog& catalog) {
    if (!m_factsOf.isSharedWith(m_tasks) || m_factsStamp != filter.projectsStamp) {
        m_facts = catalog.filterFactsOf(m_tasks, &m_factsStamp);
        m_factsOf = m_tasks;
    }
    return m_factsStamp == filter.projectsStamp && m_facts.size() == size_t(m_tasks.size()) ? m_facts.data()
                                                                                            : nullptr;
}

void FilterMatch::matchAll(const CompiledFilter& filter, const Catalog& catalog) {
    const qsizetype n = m_tasks.size();
    // All verdicts start at 0, so the slower loop below needs to write only the hits.
    m_verdicts = QList<std::vector<char>>(filter.branches.size(), std::vector<char>(size_t(n), 0));
    m_matches = QList<TaskList>(filter.branches.size());
    // For an empty list the pointer may be null as well; the loop further down then has nothing to
    // do.
    if (const FilterFacts* facts = factsFor(filter, catalog)) {
        // The facts decide most tasks; the others are read in place.
        const auto fields = [&](qsizetype i) { return catalog.filterFields(m_tasks[i], filter, facts[i]); };
        for (qsizetype b = 0; b < filter.branches.size(); ++b) {
            std::vector<char>& verdicts = m_verdicts[b];
            filter.branchVerdicts(b, std::span(facts, size_t(n)), fields, verdicts.data());
            for (qsizetype i = 0; i < n; ++i)
                if (verdicts[size_t(i)])
                    m_matches[b].append(m_tasks.row(i));
        }
        return;
    }
    // Each task is read in place, once for all branches.
    for (qsizetype i = 0; i < n; ++i) {
        const FilterFields view = catalog.filterFields(m_tasks[i], filter);
        for (qsizetype b = 0; b < filter.branches.size(); ++b) {
            if (filter.branches[b].test(view)) {
                m_verdicts[b][size_t(i)] = 1;
                m_matches[b].append(m_tasks.row(i));
            }
        }
    }
}

QString filterEmptyMessage(const QString& query) {
    return QStringLiteral("No open task fits \"") + query + QStringLiteral("\".");
}

QList<BrowseRow> browseRows(const Catalog& catalog, bool anyArchived) {
    QList<BrowseRow> rows;
    auto link = [&rows](const QString& text, const QString& key) {
        BrowseRow r;
        r.kind = BrowseRow::Kind::link;
        r.text = text;
        r.key = key;
        rows.append(r);
    };
    auto heading = [&rows](const QString& text, const QString& addTooltip) {
        BrowseRow r;
        r.kind = BrowseRow::Kind::heading;
        r.text = text;
        r.addTooltip = addTooltip;
        rows.append(r);
    };
    auto note = [&rows](const QString& text) {
        BrowseRow r;
        r.kind = BrowseRow::Kind::note;
        r.text = text;
        rows.append(r);
    };
    auto item = [](BrowseRow::Kind kind, const QString& id, const QString& name, qint64 color,
                   bool favorite) {
        BrowseRow r;
        r.kind = kind;
        r.key = id;
        r.text = name;
        // The colour comes as a 64-bit number, of which the low 32 bits are kept.
        r.color = quint32(color);
        r.favorite = favorite;
        return r;
    };

    if (catalog.karmaEnabled())
        link(QStringLiteral("Productivity"), QStringLiteral("progress"));
    link(QStringLiteral("Completed"), QStringLiteral("completed"));
    link(QStringLiteral("Activity"), QStringLiteral("activity"));
    link(QStringLiteral("Join a shared project"), QStringLiteral("join"));
    link(QStringLiteral("Import tasks"), QStringLiteral("import"));
    link(QStringLiteral("Trash"), QStringLiteral("trash"));
    link(QStringLiteral("Help: Quick Add, repeats, filters"), QStringLiteral("help"));

    // Collected first, so that the heading appears only if there is a favorite. These rows come in
    // addition to those in the sections below and have the same kind and key; favoriteRow tells
    // the two apart.
    QList<BrowseRow> favorites;
    for (const Project& p : catalog.projects()) {
        if (p.isFavorite)
            favorites.append(item(BrowseRow::Kind::project, p.id, p.name, p.color, true));
    }
    for (const Label& l : catalog.labels()) {
        if (l.isFavorite)
            favorites.append(item(BrowseRow::Kind::label, l.id, l.name, l.color, true));
    }
    for (const Filter& f : catalog.filters()) {
        if (f.isFavorite)
            favorites.append(item(BrowseRow::Kind::filter, f.id, f.name, f.color, true));
    }
    if (!favorites.isEmpty()) {
        heading(QStringLiteral("Favorites"), QString());
        for (BrowseRow& r : favorites) {
            r.favoriteRow = true;
            rows.append(r);
        }
    }

    heading(QStringLiteral("Projects"), QStringLiteral("New project"));
    const QList<QPair<Project, int>> tree = catalog.projectTree();
    if (tree.isEmpty())
        note(QStringLiteral("Projects group related tasks. Tap + to create one."));
    for (const auto& [project, depth] : tree) {
        BrowseRow r =
            item(BrowseRow::Kind::project, project.id, project.name, project.color, project.isFavorite);
        // Each level of nesting adds 24 to a base of 16: depth 0 gives 16, depth 2 gives 64.
        r.indent = 16 + 24 * depth;
        r.shared = catalog.isShared(project.id);
        rows.append(r);
    }

    heading(QStringLiteral("Filters"), QStringLiteral("New filter"));
    if (catalog.filters().isEmpty())
        note(QStringLiteral("A filter is a saved search such as \"p1 & overdue\". Tap + to make one."));
    for (const Filter& f : catalog.filters()) {
        BrowseRow r = item(BrowseRow::Kind::filter, f.id, f.name, f.color, f.isFavorite);
        r.subtitle = f.query;
        rows.append(r);
    }

    heading(QStringLiteral("Labels"), QStringLiteral("New label"));
    if (catalog.labels().isEmpty())
        note(QStringLiteral("Labels group tasks across projects. Type %label in Quick Add or tap + here."));
    for (const Label& l : catalog.labels())
        rows.append(item(BrowseRow::Kind::label, l.id, l.name, l.color, l.isFavorite));

    if (anyArchived)
        link(QStringLiteral("Archived projects"), QStringLiteral("archived"));
    return rows;
}

} // namespace kelvarin
