/*
 * Keeps an in-memory mirror of the repository's streams and settings and answers lookups from it.
 * A delivery runs through an apply callback that stores the value and rebuilds the indexes derived
 * from it; then the revision moves if something changed, and listeners are notified. Today's
 * completion count takes its own path: it moves the revision quietly and notifies only when the
 * daily goal is reached. A timer swaps that one subscription when the date changes, which relies
 * on its fixed place in the subscription list. After disposal, deliveries are ignored.
 */
#include "ui/state/catalog.h"

#include "core/parent_loops.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "ui/kit/rebuilder.h"
#include "ui/state/app_scope.h"

#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcCatalog, "kelvarin.ui.catalog")

namespace kelvarin {

namespace catalog_parse {
// The parsers here hand the text on unchanged, so what a missing row or odd text turns into is
// decided by the settings readers.
ThemeMode themeMode(const std::optional<QString>& text) {
    return settings::readThemeMode(text);
}
int dailyGoal(const std::optional<QString>& text) {
    return settings::readDailyGoal(text);
}
int weeklyGoal(const std::optional<QString>& text) {
    return settings::readWeeklyGoal(text);
}
QSet<int> daysOff(const std::optional<QString>& text) {
    return settings::readDaysOff(text);
}
bool flagOn(const std::optional<QString>& text) {
    return settings::readFlagDefaultOn(text);
}
int weekStart(const std::optional<QString>& text) {
    return settings::readWeekStart(text);
}
CalendarMode calendarMode(const std::optional<QString>& text) {
    return settings::readCalendarMode(text);
}
std::optional<int> autoReminder(const std::optional<QString>& text) {
    return settings::readAutoReminder(text);
}
std::optional<int> digestTime(const std::optional<QString>& text) {
    return settings::readDigestTime(text);
}
} // namespace catalog_parse

namespace {

// Zero-based index into m_subs: six data streams and seven settings are opened before today's
// count. Adding, removing or moving a subscription ahead of it means changing this number, or
// checkDay would replace the wrong one.
constexpr std::size_t kDoneTodaySlot = 13;
constexpr int kDayCheckMs = 30 * 1000;

// Rethrows the stored exception to get at its type, so the pointer must not be null. A failed
// query is only logged; the mirrored fields keep their last values.
void logError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCWarning(lcCatalog) << "catalog query failed:" << e.what();
    } catch (...) {
        qCWarning(lcCatalog) << "catalog query failed";
    }
}

} // namespace

namespace {

// True when the value changed.
template <class T, class U> bool assign(T& field, U&& value) {
    // Comparing first is what lets a repeated delivery report false and leave the revision alone.
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

} // namespace

// Subscribes and routes each value through set(), which skips it after disposal. The callback
// holds a bare this, so the subscription must be cancelled before the Catalog goes away; the
// destructor sees to that through dispose().
template <class T, class Apply> void Catalog::follow(Stream<T> stream, Apply apply) {
    m_subs.push_back(stream.listen([this, apply](const T& v) { set([&] { return apply(v); }); }, logError));
}

void Catalog::followSetting(QLatin1StringView key, std::function<bool(const std::optional<QString>&)> apply) {
    follow(m_repo.watchSetting(QString(key)), std::move(apply));
}

// Until a stream first delivers, its field holds the default from the class, such as a daily goal
// of 5. The order of the calls below decides each subscription's index in m_subs.
Catalog::Catalog(Repo& repo, QObject* parent)
    : QObject(parent)
    , m_repo(repo) {
    namespace k = settings::keys;
    namespace p = catalog_parse;
    using Text = std::optional<QString>;
    follow(repo.watchProjects(), [this](const QList<Project>& v) { return assign(m_projects, v); });
    follow(repo.watchAllSections(), [this](const QList<Section>& v) { return assign(m_sections, v); });
    follow(repo.watchLabels(), [this](const QList<Label>& v) {
        if (!assign(m_labels, v))
            return false;
        // Must run before the callback returns: set() notifies right after it, and listeners would
        // otherwise look up labels through positions that belong to the old list.
        indexLabels();
        return true;
    });
    follow(repo.watchLabelLinks(), [this](const QList<TaskLabel>& v) {
        if (!assign(m_taskLabels, v))
            return false;
        indexLabelLinks();
        return true;
    });
    follow(repo.watchSubtaskCounts(),
           [this](const QHash<QString, SubtaskCount>& v) { return assign(m_subtaskCounts, v); });
    follow(repo.watchFilters(), [this](const QList<Filter>& v) { return assign(m_filters, v); });
    followSetting(k::themeMode, [this](const Text& t) { return assign(m_themeMode, p::themeMode(t)); });
    followSetting(k::dailyGoal, [this](const Text& t) { return assign(m_dailyGoal, p::dailyGoal(t)); });
    followSetting(k::weeklyGoal, [this](const Text& t) { return assign(m_weeklyGoal, p::weeklyGoal(t)); });
    followSetting(k::daysOff, [this](const Text& t) { return assign(m_daysOff, p::daysOff(t)); });
    followSetting(k::vacations,
                  [this](const Text& t) { return assign(m_vacations, Goals::parseVacations(t)); });
    followSetting(k::karmaEnabled, [this](const Text& t) { return assign(m_karmaEnabled, p::flagOn(t)); });
    followSetting(k::karmaCelebrate, [this](const Text& t) { return assign(m_celebrate, p::flagOn(t)); });
    // Pushed directly instead of through follow(), because doneTodayChanged decides by itself
    // whether to notify. It must stay at index kDoneTodaySlot.
    m_subs.push_back(listenDoneToday());
    follow(repo.watchSharedProjects(),
           [this](const QList<SharedProject>& v) { return assign(m_sharedProjects, v); });
    // The repository is told of the stored user id on every delivery, even an unchanged one, and
    // before listeners hear changed().
    followSetting(k::syncUserId, [this](const Text& t) {
        m_repo.followStoredMe(t);
        return assign(m_myUserId, t);
    });
    followSetting(k::use24h, [this](const Text& t) { return assign(m_use24h, p::flagOn(t)); });
    followSetting(k::weekStart, [this](const Text& t) { return assign(m_weekStart, p::weekStart(t)); });
    followSetting(k::calendarMode,
                  [this](const Text& t) { return assign(m_calendarMode, p::calendarMode(t)); });
    followSetting(k::autoReminder,
                  [this](const Text& t) { return assign(m_autoReminder, p::autoReminder(t)); });
    followSetting(k::digestTime, [this](const Text& t) { return assign(m_digestTime, p::digestTime(t)); });

    // Polled rather than armed for midnight: a monotonic timer stands still while the
    // machine sleeps, and a coarse one may fire early.
    m_dayCheck.setInterval(kDayCheckMs);
    connect(&m_dayCheck, &QTimer::timeout, this, &Catalog::checkDay);
    m_dayCheck.start();
}

Catalog::~Catalog() {
    dispose();
}

// The revision moves before the signal goes out, so a listener comparing revisions already sees
// the new one. An unchanged value still emits changed(), with the revision as it was.
void Catalog::set(const std::function<bool()>& assign) {
    if (m_disposed)
        return;
    if (assign())
        ++m_revision;
    Q_EMIT changed();
}

// Today's count is bound to the day it was opened for.
Subscription Catalog::listenDoneToday() {
    // One reading of the clock serves both the remembered day and the query, so the two cannot
    // disagree when midnight falls between them.
    const QDateTime now = Clock::now();
    m_doneTodayDay = now.date();
    // Clearing the count marks the next delivery as the first one, which doneTodayChanged stores
    // without celebrating. The revision moves because the visible count did, but changed() is not
    // emitted here.
    m_doneToday.reset();
    ++m_revision;
    return m_repo.watchCompletedOn(now).listen([this](const int& count) { doneTodayChanged(count); },
                                               logError);
}

// Compares dates for inequality rather than order, so a clock set back to an earlier day re-opens
// the count as well.
void Catalog::checkDay() {
    if (m_disposed || Clock::now().date() == m_doneTodayDay)
        return;
    // The new day's first count is a first delivery again, so it never celebrates.
    m_subs[kDoneTodaySlot] = listenDoneToday();
}

// Celebrates when a delivery carries the count from below the daily goal to it or past it. With a
// goal of 5, going from 4 to 5 or from 3 to 7 counts, while 5 to 6 does not.
void Catalog::doneTodayChanged(int count) {
    if (m_disposed)
        return;
    const std::optional<int> previous = m_doneToday;
    if (previous != count)
        ++m_revision; // read by views on their next rebuild; no notification of its own
    // Stored before any notification, so listeners of a celebration read the new count; the old
    // one lives on in previous for the crossing test.
    m_doneToday = count;
    const QString today = formatDate(dateOnly(Clock::now()));
    if (!previous)
        return;
    // The goal is tested only when a count arrives, so lowering it celebrates nothing. With 4 done
    // and the goal cut from 5 to 3, the next count of 5 starts from 4, already past the goal. A
    // goal of zero or less turns celebrations off.
    if (m_dailyGoal <= 0 || *previous >= m_dailyGoal || count < m_dailyGoal || !m_karmaEnabled ||
        !m_celebrate)
        return;
    // Once per day: undoing a task and completing it again takes the count from 5 to 4 and back to
    // 5, which crosses the goal a second time.
    if (m_lastCelebrated == today)
        return;
    m_lastCelebrated = today;
    set([this] {
        ++m_celebrations;
        return true;
    });
}

// Has its own signal and touches neither changed() nor the revision. Repeating a request that has
// not been reset to none is dropped without a signal.
void Catalog::setNavRequest(const std::optional<QString>& request) {
    if (m_navRequest == request)
        return;
    m_navRequest = request;
    Q_EMIT navRequestChanged();
}

QFuture<void> Catalog::setCalendarMode(CalendarMode mode) {
    return m_repo.setSetting(QString(settings::keys::calendarMode), settings::calendarModeText(mode));
}

// May be called more than once; the destructor calls it again. The flag is raised before
// cancelling, so a delivery that arrives during the loop is already ignored.
void Catalog::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_dayCheck.stop();
    for (Subscription& s : m_subs)
        s.cancel();
}

// ---- lookups

std::optional<Project> Catalog::project(const QString& id) const {
    for (const Project& p : m_projects) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

std::optional<Project> Catalog::inbox() const {
    if (auto p = project(QStringLiteral("inbox")))
        return p;
    if (!m_projects.isEmpty())
        return m_projects.first();
    return std::nullopt;
}

// Passing none gives the top-level projects. The Inbox is left out whatever its parent, and the
// order of the mirrored list is kept.
QList<Project> Catalog::childrenOf(const std::optional<QString>& parentId) const {
    QList<Project> out;
    for (const Project& p : m_projects) {
        if (p.id != QLatin1String("inbox") && p.parentId == parentId)
            out.append(p);
    }
    return out;
}

// Roots are projects without a parent plus one cut project per loop; the rest is reached by
// walking down from them. A project whose parent is not in the list is neither a root nor anyone's
// child here, so it and its descendants do not appear.
QList<QPair<Project, int>> Catalog::projectTree() const {
    // A loop of parent links has no root of its own: its smallest id stands in for it.
    QHash<QString, QString> parentOf;
    for (const Project& p : m_projects)
        if (p.id != QLatin1String("inbox"))
            parentOf.insert(p.id, p.parentId.value_or(QString()));
    const QSet<QString> cuts = parentLoopCuts(parentOf);
    QList<QPair<Project, int>> out;
    std::function<void(const std::optional<QString>&, int)> walk = [&](const std::optional<QString>& parent,
                                                                       int depth) {
        for (const Project& p : childrenOf(parent)) {
            // This also ends the recursion in a loop. If a and b are each other's parent, a is the
            // cut: it is listed at depth 0, b below it at depth 1, and a is skipped when it comes
            // up again as a child of b.
            if (parent && cuts.contains(p.id))
                continue; // shown as a root instead
            out.append({p, depth});
            walk(p.id, depth + 1);
        }
    };
    for (const Project& p : m_projects) {
        if (p.id == QLatin1String("inbox") || (p.parentId && !cuts.contains(p.id)))
            continue;
        out.append({p, 0});
        walk(p.id, 1);
    }
    return out;
}

// Finds archived sections too, unlike sectionsOf, so a task's section can still be resolved after
// archiving.
std::optional<Section> Catalog::section(const std::optional<QString>& id) const {
    if (!id)
        return std::nullopt;
    for (const Section& s : m_sections) {
        if (s.id == *id)
            return s;
    }
    return std::nullopt;
}

QList<Section> Catalog::sectionsOf(const QString& projectId) const {
    QList<Section> out;
    for (const Section& s : m_sections) {
        if (s.projectId == projectId && !s.isArchived)
            out.append(s);
    }
    return out;
}

// The index stores positions, not labels, so it is valid only for the list it was built from and
// must be rebuilt whenever m_labels is replaced.
void Catalog::indexLabels() {
    m_labelAt.clear();
    m_labelAt.reserve(m_labels.size());
    // Filled from the back, so that the first row of an id wins, as a search through the list
    // would find it.
    for (qsizetype i = m_labels.size() - 1; i >= 0; --i)
        m_labelAt.insert(m_labels[i].id, i);
    indexLowerLabels();
}

// Groups the flat links by task, keeping their order: links (t1, a), (t2, a), (t1, b) give t1 the
// ids a, b and t2 the id a.
void Catalog::indexLabelLinks() {
    m_labelIdsByTask.clear();
    for (const TaskLabel& link : m_taskLabels)
        m_labelIdsByTask[link.taskId].append(link.labelId);
    indexLowerLabels();
}

// Joins both indexes, so a change to either one has to run it again. If links arrive before
// labels, their names are missing at first and are filled in when the labels come.
void Catalog::indexLowerLabels() {
    m_lowerLabelsByTask.clear();
    for (auto it = m_labelIdsByTask.cbegin(); it != m_labelIdsByTask.cend(); ++it) {
        QStringList names;
        for (const QString& labelId : it.value()) {
            const auto at = m_labelAt.constFind(labelId);
            if (at != m_labelAt.constEnd())
                names.append(m_labels[*at].name.toLower());
        }
        // A task whose links lead to no known label gets no entry; filterFields reads a missing
        // entry as no labels.
        if (!names.isEmpty())
            m_lowerLabelsByTask.insert(it.key(), std::move(names));
    }
}

std::optional<Label> Catalog::label(const QString& id) const {
    const auto at = m_labelAt.constFind(id);
    if (at == m_labelAt.constEnd())
        return std::nullopt;
    return m_labels[*at];
}

// Links to labels that are not in the list are skipped, so the result can be shorter than the
// task's list of ids.
QList<Label> Catalog::labelsFor(const QString& taskId) const {
    QList<Label> out;
    const auto ids = m_labelIdsByTask.constFind(taskId);
    if (ids == m_labelIdsByTask.constEnd())
        return out;
    for (const QString& labelId : *ids) {
        const auto at = m_labelAt.constFind(labelId);
        if (at != m_labelAt.constEnd())
            out.append(m_labels[*at]);
    }
    return out;
}

std::optional<Filter> Catalog::filter(const QString& id) const {
    for (const Filter& f : m_filters) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

std::optional<SharedProject> Catalog::sharedOf(const QString& projectId) const {
    for (const SharedProject& s : m_sharedProjects) {
        if (s.projectId == projectId)
            return s;
    }
    return std::nullopt;
}

bool Catalog::isShared(const QString& projectId) const {
    return sharedOf(projectId).has_value();
}

// None means the project is not shared, which is different from holding a role in it.
std::optional<ShareRole> Catalog::roleOf(const QString& projectId) const {
    if (auto s = sharedOf(projectId))
        return s->myRole;
    return std::nullopt;
}

// Only the viewer role forbids editing. A project that is not shared has no role and is therefore
// editable.
bool Catalog::canEdit(const QString& projectId) const {
    const auto role = roleOf(projectId);
    return !(role && *role == ShareRole::viewer);
}

// Someone who belongs to several shared projects appears once, under the name from the last
// project in the list.
QMap<QString, QString> Catalog::memberNames() const {
    QMap<QString, QString> out;
    for (const SharedProject& s : m_sharedProjects) {
        for (const ShareMember& m : s.members)
            out.insert(m.id, m.name);
    }
    return out;
}

// The user's own id is tested before the member names, so it reads as "You" even when a shared
// project lists that user by name. No id gives an empty text, an unknown one "Someone".
QString Catalog::displayName(const std::optional<QString>& userId) const {
    if (!userId)
        return {};
    if (m_myUserId && *userId == *m_myUserId)
        return QStringLiteral("You");
    const auto names = memberNames();
    const auto it = names.find(*userId);
    return it == names.end() ? QStringLiteral("Someone") : it.value();
}

// A snapshot: the time and the lists are those of this call, so later deliveries do not reach it.
// Archived sections are included.
FilterEnv Catalog::filterEnv() const {
    FilterEnv env;
    env.now = Clock::now();
    env.myUserId = m_myUserId;
    env.memberNames = memberNames();
    for (const SharedProject& s : m_sharedProjects)
        env.sharedProjectIds.insert(s.projectId);
    for (const Project& p : m_projects)
        env.projects.append({p.id, p.name, p.parentId});
    for (const Section& s : m_sections)
        env.sections.append({s.id, s.name});
    env.weekStart = m_weekStart;
    return env;
}

FilterTask Catalog::filterTask(const Task& task) const {
    QStringList names;
    for (const Label& l : labelsFor(task.id))
        names.append(l.name.toLower());
    return filterTaskOf(task, std::move(names));
}

// Copies the fields, so the result does not depend on the row staying alive, unlike
// filterFieldsOf.
FilterTask Catalog::filterTaskOf(const Task& task, QStringList lowerLabels) {
    FilterTask t;
    t.title = task.title;
    t.description = task.description;
    t.projectId = task.projectId;
    t.sectionId = task.sectionId;
    t.parentId = task.parentId;
    t.priority = int(task.priority);
    t.dueDate = task.dueDate;
    t.dueTime = task.dueTime;
    t.recurrence = task.recurrence;
    t.deadline = task.deadline;
    t.labels = std::move(lowerLabels);
    t.createdAt = task.createdAt;
    t.assigneeId = task.assigneeId;
    t.assignedBy = task.assignedBy;
    return t;
}

FilterFields Catalog::filterFields(const Task& task, const CompiledFilter& filter) const {
    // Static because the result keeps a pointer to the label list; a local one would be gone on
    // return.
    static const QStringList none;
    if (!filter.readsLabels)
        return filterFieldsOf(task, none);
    const auto names = m_lowerLabelsByTask.constFind(task.id);
    // Both branches are const lvalues of the same type, so the reference goes to the stored list
    // itself. Were one of them a temporary or of another type, a copy would be made and the
    // returned pointer would dangle.
    return filterFieldsOf(task, names == m_lowerLabelsByTask.constEnd() ? none : *names);
}

// The result also points at facts, so that object must outlive it together with the row. The
// priority is taken from facts by value instead of from the task.
FilterFields Catalog::filterFields(const Task& task, const CompiledFilter& filter,
                                   const FilterFacts& facts) const {
    static const QStringList none;
    const QStringList* labels = &none;
    if (filter.readsLabels) {
        const auto names = m_lowerLabelsByTask.constFind(task.id);
        if (names != m_lowerLabelsByTask.constEnd())
            labels = &*names;
    }
    // Nothing of the row itself is read here: its fields are only pointed at.
    return {&task.title,    &task.description, &task.projectId,  &task.sectionId,  &task.parentId,
            facts.priority, &task.dueDate,     &task.dueTime,    &task.recurrence, &task.deadline,
            labels,         &task.createdAt,   &task.assigneeId, &task.assignedBy, &facts};
}

// Keeps the address of lowerLabels, so a temporary list must not be passed if the result is used
// after the call.
FilterFields Catalog::filterFieldsOf(const Task& task, const QStringList& lowerLabels) {
    return {&task.title,        &task.description, &task.projectId,  &task.sectionId,  &task.parentId,
            int(task.priority), &task.dueDate,     &task.dueTime,    &task.recurrence, &task.deadline,
            &lowerLabels,       &task.createdAt,   &task.assigneeId, &task.assignedBy};
}

// Maps project ids to positions once, so each task costs a hash lookup rather than a scan. With
// projects inbox, work, home, a task in home gets place 2, and one in an unknown project gets -1.
std::vector<FilterFacts> Catalog::filterFactsOf(const TaskList& tasks, quint64* stamp) const {
    QList<FilterProject> projects;
    QHash<QString, qint32> places;
    projects.reserve(m_projects.size());
    for (const Project& p : m_projects) {
        places.insert(p.id, qint32(projects.size()));
        // Only the id is filled in; name and parent stay blank. filterProjectsStamp builds its
        // list the same way, and the two must stay alike for their stamps to be comparable.
        projects.append({p.id, QString(), std::nullopt});
    }
    // The stamp comes from the same list as the places, so it identifies the projects the facts
    // were made against. Callers that do not need it may pass null.
    if (stamp)
        *stamp = projectsStamp(projects);
    std::vector<FilterFacts> facts;
    facts.reserve(size_t(tasks.size()));
    for (const Task& t : tasks)
        facts.push_back(
            kelvarin::filterFactsOf(places.value(t.projectId, -1), t.dueDate, t.dueTime, int(t.priority)));
    return facts;
}

quint64 Catalog::filterProjectsStamp() const {
    QList<FilterProject> projects;
    projects.reserve(m_projects.size());
    for (const Project& p : m_projects)
        projects.append({p.id, QString(), std::nullopt});
    return projectsStamp(projects);
}

// The version for a single task scans for the project's position instead of building a map, with
// -1 again for an unknown project.
FilterFacts Catalog::filterFactsOf(const Task& task) const {
    qint32 place = -1;
    for (qsizetype i = 0; i < m_projects.size(); ++i)
        if (m_projects[i].id == task.projectId) {
            place = qint32(i);
            break;
        }
    // The qualification is needed: inside the class, the member functions of this name hide the
    // free function.
    return kelvarin::filterFactsOf(place, task.dueDate, task.dueTime, int(task.priority));
}

// Bundles the current settings into a value of its own; it does not follow later changes.
Goals Catalog::goals() const {
    Goals g;
    g.dailyGoal = m_dailyGoal;
    g.weeklyGoal = m_weeklyGoal;
    g.daysOff = m_daysOff;
    g.vacations = m_vacations;
    g.weekStart = m_weekStart;
    return g;
}

// Only a range without an end counts. One that has an end date is passed over, whatever its dates.
bool Catalog::onVacation() const {
    for (const VacationRange& v : m_vacations) {
        if (!v.end)
            return true;
    }
    return false;
}

quint32 CatalogColors::colorOf(const Catalog& catalog, const QString& projectId) {
    if (auto p = catalog.project(projectId))
        return quint32(p->color);
    return 0xFF6A6A6Au;
}

// The widget must already sit under a scope, or AppScope::of throws. The rebuilder is the receiver
// of the connection, so Qt drops the connection when the rebuilder is destroyed.
Rebuilder* followCatalog(QWidget* widget, std::function<void()> rebuild) {
    auto* rebuilder = new Rebuilder(widget, std::move(rebuild));
    QObject::connect(&AppScope::of(widget), &Catalog::changed, rebuilder, &Rebuilder::request);
    return rebuilder;
}

} // namespace kelvarin
