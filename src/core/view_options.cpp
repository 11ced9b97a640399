/*
 * Sorts tasks into titled groups for a view, and keeps the view's settings as JSON text. A
 * grouping function fills a Groups collector with positions in the fact list, adding groups in the
 * order they are to appear; groupTaskFacts then drops empty groups unless they are to be kept and
 * sorts the positions inside each. The result holds positions and TaskFactsRef holds pointers, so
 * the fact list must keep its order, and the facts behind it must stay alive, while they are used.
 * Settings are written and read through the same nameOf texts.
 */
#include "core/view_options.h"

#include "core/date_parser.h"
#include "core/json.h"
#include "core/reminder.h"

#include <algorithm>

namespace kelvarin {

namespace {

// The look-ups by name search these arrays. An enum value left out here can still be written by
// encode, but is not recognised when read back.
constexpr ViewLayout kLayouts[] = {ViewLayout::list, ViewLayout::board, ViewLayout::calendar};
constexpr Grouping kGroupings[] = {Grouping::none,     Grouping::section, Grouping::date,
                                   Grouping::priority, Grouping::label,   Grouping::project};
constexpr SortBy kSorts[] = {SortBy::manual, SortBy::name, SortBy::date, SortBy::priority, SortBy::added};

template <typename E, size_t N> std::optional<E> named(const E (&values)[N], const QString& name) {
    for (const E v : values) {
        if (nameOf(v) == name)
            return v;
    }
    return std::nullopt;
}

// The value of a JSON string member that names one of `values`, else nothing.
template <typename E, size_t N>
std::optional<E> namedMember(const Json& object, const char* key, const E (&values)[N]) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return named(values, jsonText(*it));
}

// True or false when the member is a JSON boolean, else nothing.
std::optional<bool> boolMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Collects groups in the order their keys were first made; the first title given stays.
class Groups {
public:
    // The reference holds only until the next call that adds a group, since appending may move the
    // list. For a key already present the title argument is ignored.
    detail::IndexedGroup& bucket(const GroupKey& key, const QString& title) {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd())
            return m_groups[*it];
        m_index.insert(key, m_groups.size());
        m_groups.append(detail::IndexedGroup{key, title, {}});
        return m_groups.last();
    }
    [[nodiscard]] detail::IndexedGroup* find(const GroupKey& key) {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_groups[*it];
    }
    [[nodiscard]] bool contains(const GroupKey& key) const { return m_index.contains(key); }
    // The last call on a collector: the list is moved out while the index still holds its
    // positions.
    QList<detail::IndexedGroup> take() { return std::move(m_groups); }

private:
    // Positions rather than pointers, so they stay right when the list grows.
    QHash<GroupKey, qsizetype> m_index;
    QList<detail::IndexedGroup> m_groups;
};

using Members = QList<qsizetype>;

void groupBySection(Groups& groups, const QList<TaskFactsRef>& facts, const GroupLookups& lookups,
                    bool keepEmpty) {
    // Made before any other group so that it comes first. If it ends up without members,
    // groupTaskFacts decides whether it stays.
    groups.bucket({Grouping::section, std::nullopt}, QStringLiteral("No section"));

    // One look-up per task: the tasks of each section id, in their order.
    QHash<QString, Members> bySection;
    Members loose;
    bool qualify = false; // the tasks come from two projects or more
    for (qsizetype i = 0; i < facts.size(); ++i) {
        const TaskFactsRef& f = facts[i];
        // Comparing with the first task is enough: if none differs from it, all share one project.
        qualify = qualify || *f.projectId != *facts.first().projectId;
        if (*f.sectionId)
            bySection[**f.sectionId].append(i);
        else
            loose.append(i);
    }
    QHash<QString, QString> projectNames;
    for (const GroupLookups::ProjectEntry& p : lookups.projects) {
        // insert would replace an earlier name; with this test the first entry of a repeated id
        // wins.
        if (!projectNames.contains(p.id))
            projectNames.insert(p.id, p.name);
    }
    for (const GroupLookups::SectionEntry& s : lookups.sections) {
        const auto it = bySection.find(s.id);
        // Groups follow the order of the lookups, not that of the tasks; a section without tasks
        // gets a group only when empty ones are kept.
        if (!keepEmpty && it == bySection.end())
            continue;
        // Sections of different projects may share a name, so with tasks from several projects a
        // title reads "Home · Errands" instead of "Errands".
        const QString title =
            qualify ? projectNames.value(s.projectId) + QStringLiteral(" \u00B7 ") + s.name : s.name;
        detail::IndexedGroup& g = groups.bucket({Grouping::section, s.id}, title);
        if (it != bySection.end()) {
            g.members = std::move(*it);
            // What remains after the loop are the sections that the lookups do not list. A
            // repeated entry for this section finds nothing here and so cannot overwrite the
            // members already moved.
            bySection.erase(it);
        }
    }
    // Tasks of sections the lookups do not list join those without a section, in their order.
    if (!bySection.isEmpty()) {
        for (const Members& m : std::as_const(bySection))
            loose.append(m);
        // QHash yields its entries in no fixed order; sorting the positions restores the order of
        // the fact list.
        std::sort(loose.begin(), loose.end());
    }
    // Looked up again because the buckets added since may have moved this group in memory.
    groups.find({Grouping::section, std::nullopt})->members = std::move(loose);
}

// `isOverdue` with the same answers, but cheap for the many tasks whose due date is days
// away from today: building a due moment means a time-zone lookup. A due moment stays on
// its calendar date (a gap in the clock moves it forward by at most a day), so only dates
// next to today need the full test. Date texts repeat, so each is read once.
class OverdueTest {
public:
    explicit OverdueTest(const QDateTime& now)
        : m_now(now)
        , m_today(dateOnly(now)) {}

    // With today the 10th, a due date of the 8th is -2 days away and overdue, and the 12th is not;
    // the 9th, 10th and 11th go through isOverdue, where the time of day can decide. A date text
    // that cannot be read also goes there.
    bool operator()(const TaskFactsRef& f) {
        const std::optional<QString>& due = *f.dueDate;
        if (!due)
            return false;
        auto it = m_dates.find(*due);
        // A failed parse is stored as well, as an empty optional, so a bad text is not parsed
        // again for the next task.
        if (it == m_dates.end())
            it = m_dates.insert(*due, parseIsoDate(*due));
        if (!*it || !m_today.isValid())
            return isOverdue(due, *f.dueTime, m_now);
        const qint64 days = m_today.daysTo(**it);
        if (days < -1)
            return true;
        if (days > 1)
            return false;
        return isOverdue(due, *f.dueTime, m_now);
    }

private:
    QDateTime m_now;
    QDate m_today;
    QHash<QString, std::optional<QDate>> m_dates;
};

// A task goes into exactly one group: overdue, its due date or no date. An overdue task is
// therefore not listed again under today, even when it was due earlier today.
void groupByDate(Groups& groups, const QList<TaskFactsRef>& facts, const QDateTime& now, bool keepEmpty) {
    const QDate day = dateOnly(now);
    const QString today = formatDate(day);
    const QString tomorrow = formatDate(day.addDays(1));
    OverdueTest overdue(now);

    QHash<QString, Members> byDate;
    Members undated;
    for (qsizetype i = 0; i < facts.size(); ++i) {
        const TaskFactsRef& f = facts[i];
        // The overdue group is made with its first task, and the date groups only after this loop,
        // so it stands ahead of them.
        if (overdue(f))
            groups.bucket({Grouping::date, QStringLiteral("overdue")}, QStringLiteral("Overdue"))
                .members.append(i);
        else if (*f.dueDate)
            byDate[**f.dueDate].append(i);
        else
            undated.append(i);
    }

    QStringList dates = byDate.keys();
    // The keys of a QHash come in no fixed order. Plain text order is the order of time for ISO
    // dates.
    std::sort(dates.begin(), dates.end());
    for (const QString& d : dates) {
        const QString title = d == today      ? QStringLiteral("Today")
                              : d == tomorrow ? QStringLiteral("Tomorrow")
                                              : d;
        groups.bucket({Grouping::date, d}, title).members = byDate.value(d);
    }

    if (!undated.isEmpty() || keepEmpty)
        groups.bucket({Grouping::date, std::nullopt}, QStringLiteral("No date")).members = undated;
}

// Makes all four groups whether or not they have tasks, and groupTaskFacts keeps them even when
// empty ones are to be dropped. Their keys are the priority numbers as text, "1" to "4".
void groupByPriority(Groups& groups, const QList<TaskFactsRef>& facts) {
    static const QString titles[] = {QStringLiteral("Priority 1"), QStringLiteral("Priority 2"),
                                     QStringLiteral("Priority 3"), QStringLiteral("No priority")};
    detail::IndexedGroup* byPriority[4];
    for (int p = 1; p <= 4; ++p)
        groups.bucket({Grouping::priority, QString::number(p)}, titles[p - 1]);
    // Pointers only after all four exist: bucket may move the groups while it appends.
    for (int p = 1; p <= 4; ++p)
        byPriority[p - 1] = groups.find({Grouping::priority, QString::number(p)});
    for (qsizetype i = 0; i < facts.size(); ++i) {
        const int p = facts[i].priority;
        // Guards the array index: a priority outside 1 to 4 joins no group.
        if (p >= 1 && p <= 4)
            byPriority[p - 1]->members.append(i);
    }
}

// A task with several labels is listed in each of their groups, so the member counts can add up to
// more than the number of tasks. Groups come in the order of the lookups, with the unlabelled
// tasks last.
void groupByLabel(Groups& groups, const QList<TaskFactsRef>& facts, const GroupLookups& lookups,
                  bool keepEmpty) {
    QHash<QString, Members> byLabel;
    Members unlabelled;
    for (qsizetype i = 0; i < facts.size(); ++i) {
        const QStringList& ids = *facts[i].labelIds;
        if (ids.isEmpty())
            unlabelled.append(i);
        for (qsizetype k = 0; k < ids.size(); ++k) {
            // A label listed twice on one task still lists the task once.
            if (!ids.first(k).contains(ids[k]))
                byLabel[ids[k]].append(i);
        }
    }
    for (const GroupLookups::LabelEntry& l : lookups.labels) {
        const GroupKey key{Grouping::label, l.id};
        // A second entry with the same label id adds nothing; the first name stays.
        if (groups.contains(key))
            continue;
        const Members members = byLabel.value(l.id);
        if (!members.isEmpty() || keepEmpty)
            groups.bucket(key, l.name).members = members;
    }
    if (!unlabelled.isEmpty() || keepEmpty)
        groups.bucket({Grouping::label, std::nullopt}, QStringLiteral("No label")).members = unlabelled;
}

// Groups come in the order of the lookups. There is no group for tasks without a project, as a
// project id, unlike a section id, is not optional.
void groupByProject(Groups& groups, const QList<TaskFactsRef>& facts, const GroupLookups& lookups,
                    bool keepEmpty) {
    QHash<QString, Members> byProject;
    for (qsizetype i = 0; i < facts.size(); ++i)
        byProject[*facts[i].projectId].append(i);
    for (const GroupLookups::ProjectEntry& p : lookups.projects) {
        const GroupKey key{Grouping::project, p.id};
        if (groups.contains(key))
            continue;
        const Members members = byProject.value(p.id);
        if (!members.isEmpty() || keepEmpty)
            groups.bucket(key, p.name).members = members;
    }
}

int compareText(const std::optional<QString>& a, const std::optional<QString>& b) {
    // Present before absent; two absent are equal.
    if (a && b)
        return a->compare(*b);
    // With only a present this is 0 - 1 = -1, so a comes first; with only b present it is 1.
    return int(b.has_value()) - int(a.has_value());
}

// The time counts only between equal dates, where a task with a time comes before one without. Two
// undated tasks are equal here whatever their times, and the caller's next criterion decides.
int byDue(const TaskFactsRef& a, const TaskFactsRef& b) {
    if (const int c = compareText(*a.dueDate, *b.dueDate))
        return c;
    if (!*a.dueDate)
        return 0;
    return compareText(*a.dueTime, *b.dueTime);
}

int threeWay(qint64 a, qint64 b) {
    // Compared rather than subtracted, since the difference of two distant 64-bit values can
    // overflow.
    return a < b ? -1 : a > b ? 1 : 0;
}

// Two local times compare without a time-zone lookup, unlike their epoch values.
int threeWay(const QDateTime& a, const QDateTime& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

// These texts are what encode stores. Renaming one makes options saved under the old name fall
// back to a default in decode.
QString nameOf(ViewLayout v) {
    switch (v) {
    case ViewLayout::list:
        return QStringLiteral("list");
    case ViewLayout::board:
        return QStringLiteral("board");
    case ViewLayout::calendar:
        return QStringLiteral("calendar");
    }
    return {};
}

QString nameOf(Grouping v) {
    switch (v) {
    case Grouping::none:
        return QStringLiteral("none");
    case Grouping::section:
        return QStringLiteral("section");
    case Grouping::date:
        return QStringLiteral("date");
    case Grouping::priority:
        return QStringLiteral("priority");
    case Grouping::label:
        return QStringLiteral("label");
    case Grouping::project:
        return QStringLiteral("project");
    }
    return {};
}

QString nameOf(SortBy v) {
    switch (v) {
    case SortBy::manual:
        return QStringLiteral("manual");
    case SortBy::name:
        return QStringLiteral("name");
    case SortBy::date:
        return QStringLiteral("date");
    case SortBy::priority:
        return QStringLiteral("priority");
    case SortBy::added:
        return QStringLiteral("added");
    }
    return {};
}

std::optional<ViewLayout> viewLayoutNamed(const QString& name) {
    return named(kLayouts, name);
}
std::optional<Grouping> groupingNamed(const QString& name) {
    return named(kGroupings, name);
}
std::optional<SortBy> sortByNamed(const QString& name) {
    return named(kSorts, name);
}

QString ViewOptions::encode() const {
    Json o = Json::object();
    o["layout"] = toStd(nameOf(layout));
    // An unset group is left out rather than written as "none": decode keeps the two apart.
    if (group)
        o["group"] = toStd(nameOf(*group));
    o["sort"] = toStd(nameOf(sort));
    o["showCompleted"] = showCompleted;
    o["showSubtasks"] = showSubtasks;
    o["showDetails"] = showDetails;
    return writeJson(o);
}

// Does not fail on bad text: missing, empty or malformed text, or JSON that is no object, gives
// the default options. Inside an object each member is judged alone, so an unknown sort name
// resets the sort and leaves the layout as stored.
ViewOptions ViewOptions::decode(const std::optional<QString>& text) {
    ViewOptions options;
    if (!text || text->isEmpty())
        return options;
    Json o;
    try {
        o = parseJson(*text);
    } catch (const std::exception&) {
        return options;
    }
    if (!o.is_object())
        return options;

    options.layout = namedMember(o, "layout", kLayouts).value_or(ViewLayout::list);
    const auto group = o.find("group");
    // A missing or null group leaves the default untouched, while a value that is no known name
    // becomes Grouping::none.
    if (group != o.end() && !group->is_null())
        options.group = namedMember(o, "group", kGroupings).value_or(Grouping::none);
    options.sort = namedMember(o, "sort", kSorts).value_or(SortBy::manual);
    // An empty optional equals neither true nor false. A missing or non-boolean member therefore
    // gives false here, and true in the two lines below, which only a stored false turns off.
    options.showCompleted = boolMember(o, "showCompleted") == true;
    options.showSubtasks = boolMember(o, "showSubtasks") != false;
    options.showDetails = boolMember(o, "showDetails") != false;
    return options;
}

ViewOptions ViewOptions::copyWith(const Changes& changes) const {
    ViewOptions copy = *this;
    if (changes.layout)
        copy.layout = *changes.layout;
    // An empty value means no change, so a copy can replace the group, for instance by
    // Grouping::none, but cannot unset it.
    if (changes.group)
        copy.group = changes.group;
    if (changes.sort)
        copy.sort = *changes.sort;
    if (changes.showCompleted)
        copy.showCompleted = *changes.showCompleted;
    if (changes.showSubtasks)
        copy.showSubtasks = *changes.showSubtasks;
    if (changes.showDetails)
        copy.showDetails = *changes.showDetails;
    return copy;
}

// Hashes the encoded text, so a setting that encode does not write has no part in the hash.
size_t qHash(const ViewOptions& o, size_t seed) {
    return qHash(o.encode(), seed);
}

// Compares what grouping and sorting read from a task; the title counts only when sorting by name.
// A field newly used by a grouping function or by the comparison in groupTaskFacts has to be added
// here, or a change to it would pass as the same place.
bool samePlace(const TaskFacts& a, const TaskFacts& b, SortBy sort) {
    return a.id == b.id && (sort != SortBy::name || a.title == b.title) && a.projectId == b.projectId &&
           a.sectionId == b.sectionId && a.priority == b.priority && a.dueDate == b.dueDate &&
           a.dueTime == b.dueTime && a.labelIds == b.labelIds && a.createdAt == b.createdAt &&
           a.sortOrder == b.sortOrder;
}

TaskFactsRef refOf(const TaskFacts& f) {
    // Apart from the priority and the sort order, which are copied, the result points into f and
    // is valid only while f lives and stays where it is.
    return TaskFactsRef{&f.id,      &f.title,   &f.projectId, &f.sectionId, f.priority,
                        &f.dueDate, &f.dueTime, &f.labelIds,  &f.createdAt, f.sortOrder};
}

bool GroupKey::acceptsDrops() const {
    // The overdue group gathers tasks of many dates, so unlike the other date groups its key names
    // no date that a dropped task could take.
    return !(grouping == Grouping::date && id == QStringLiteral("overdue"));
}

size_t qHash(const GroupKey& key, size_t seed) {
    // Whether an id is present is hashed on its own, so that a missing id and an empty one do not
    // feed the same values into the hash.
    return qHashMulti(seed, int(key.grouping), key.id.has_value(), key.id.value_or(QString()));
}

namespace detail {

QList<IndexedGroup> groupTaskFacts(const QList<TaskFactsRef>& facts, Grouping group,
                                   const GroupLookups& lookups, const QDateTime& now, bool keepEmpty,
                                   SortBy sort) {
    Groups groups;
    switch (group) {
    case Grouping::none: {
        IndexedGroup& all = groups.bucket({Grouping::none, std::nullopt}, QString());
        all.members.reserve(facts.size());
        for (qsizetype i = 0; i < facts.size(); ++i)
            all.members.append(i);
        break;
    }
    case Grouping::section:
        groupBySection(groups, facts, lookups, keepEmpty);
        break;
    case Grouping::date:
        groupByDate(groups, facts, now, keepEmpty);
        break;
    case Grouping::priority:
        groupByPriority(groups, facts);
        break;
    case Grouping::label:
        groupByLabel(groups, facts, lookups, keepEmpty);
        break;
    case Grouping::project:
        groupByProject(groups, facts, lookups, keepEmpty);
        break;
    }

    // Lower-cased once per task rather than twice per comparison.
    QStringList lowerTitles;
    // Filled for the name sort only, with the same positions as the facts, so that the comparison
    // can index it directly.
    if (sort == SortBy::name) {
        lowerTitles.reserve(facts.size());
        for (const TaskFactsRef& f : facts)
            lowerTitles.append(f.title->toLower());
    }
    // After the chosen criterion, ties fall to the creation time and then to the id. Tasks with
    // different ids therefore have one fixed order, whichever order they arrive in.
    const auto less = [&](qsizetype ia, qsizetype ib) {
        const TaskFactsRef& a = facts[ia];
        const TaskFactsRef& b = facts[ib];
        int c = 0;
        switch (sort) {
        case SortBy::manual:
            c = threeWay(a.sortOrder, b.sortOrder);
            break;
        case SortBy::name:
            c = lowerTitles[ia].compare(lowerTitles[ib]);
            break;
        case SortBy::date:
            // Two tasks due at the same date and time are ordered by priority, 1 before 2; the
            // priority sort uses the same two criteria the other way round.
            c = byDue(a, b);
            if (c == 0)
                c = threeWay(a.priority, b.priority);
            break;
        case SortBy::priority:
            c = threeWay(a.priority, b.priority);
            if (c == 0)
                c = byDue(a, b);
            break;
        case SortBy::added:
            c = threeWay(*a.createdAt, *b.createdAt);
            break;
        }
        if (c == 0)
            c = threeWay(*a.createdAt, *b.createdAt);
        if (c == 0)
            c = a.id->compare(*b.id);
        return c < 0;
    };

    QList<IndexedGroup> kept;
    for (IndexedGroup& g : groups.take()) {
        // With no tasks and empty groups not kept, the result is an empty list, except for the
        // priority grouping with its four fixed groups.
        if (g.members.isEmpty() && !keepEmpty && group != Grouping::priority)
            continue;
        // Lists mostly come in their order already (a query sorted as the view is).
        if (!std::is_sorted(g.members.begin(), g.members.end(), less))
            std::stable_sort(g.members.begin(), g.members.end(), less);
        kept.append(std::move(g));
    }
    return kept;
}

} // namespace detail

} // namespace kelvarin
