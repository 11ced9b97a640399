/*
 * Shows a collection of tasks as a list, a board or a calendar and follows its changes in place.
 * Tasks are filtered, grouped and sorted with facts from the catalog; `listEntries` flattens the
 * groups into list entries, and `planDrop` works out a drop from the same groups and ids.
 * `setCollection` first tries to swap just the edited rows and otherwise goes to `rebuild`, which
 * returns early while the recorded inputs are unchanged. Whatever else affects the picture must
 * therefore reset `m_built` or become part of `Inputs`. `m_groups` and `m_plan` must match the
 * list shown, because drops rely on them.
 */
#include "ui/views/task_collection.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme_follow.h"
#include "ui/views/board_layout.h"

#include "core/clock.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

// The groups start from this list, so hidden sub-tasks are missing from the header counts too, not
// just from the rows.
TaskList TaskCollection::visible() const {
    if (options.showSubtasks)
        return tasks;
    return tasks.filtered([](const Task& t) { return !t.parentId; });
}

QList<TaskGroup<Task>> TaskCollection::groups(const Catalog& catalog, bool forBoard,
                                              const QDateTime& now) const {
    GroupLookups lookups = catalog.lookups();
    if (projectId) {
        // `lookups` is a local copy. Inside a project it is cut down to that project's sections,
        // so empty groups kept below cannot come from other projects.
        lookups.sections.clear();
        for (const Section& s : catalog.sectionsOf(*projectId))
            lookups.sections.append({s.id, s.name, *projectId});
    }
    const Grouping g = grouping();
    // Decides whether a group without tasks is still returned. A board by label keeps a column for
    // an unused label, while a list by label leaves it out; a list keeps empty groups only by
    // section and inside a project.
    const bool keepEmpty =
        forBoard ? (g == Grouping::section || g == Grouping::label) : (g == Grouping::section && projectId);
    const bool labels = g == Grouping::label;
    return groupAndSort(
        visible(), [&catalog, labels](const Task& t) { return catalog.factsRef(t, labels); }, g, lookups, now,
        keepEmpty, options.sort);
}

ListPlan listEntries(const TaskCollection& c, const QList<TaskGroup<Task>>& groups,
                     const QList<Section>& sections, const QColor& errorColor, const ListHooks& hooks) {
    ListPlan plan;
    const bool sectioned = c.sectioned();
    // Manual order or visible sub-tasks need the nesting that flattenTasks works out. Otherwise
    // the rows are taken one by one in the order the grouping gave them.
    const bool treeRows = c.manual() || c.options.showSubtasks;
    const bool showProject = !c.projectId && c.grouping() != Grouping::project;
    // Holds pointers into `sections`, so that list must stay untouched until the loop is done.
    QHash<QString, const Section*> sectionById;
    for (const Section& s : sections)
        sectionById.insert(s.id, &s);
    // Room for a header and a slot per group, plus one entry for "add section". Groups of 3 and 0
    // tasks give 1 + 5 + 2 = 8. It only sizes the reservation, so a list with fewer entries is
    // fine.
    qsizetype total = 1;
    for (const TaskGroup<Task>& g : groups)
        total += g.tasks.size() + 2;
    plan.entries.reserve(total);

    for (const TaskGroup<Task>& g : groups) {
        // The top of the list falls in its first group, which has no header.
        if (c.firstRowsOnly && &g != &groups.first())
            break;
        // Null for the group of tasks without a section, and for an id that `sections` does not
        // hold; such a header gets no tap and no trailing view.
        const Section* section =
            g.key.grouping == Grouping::section && g.key.id ? sectionById.value(*g.key.id, nullptr) : nullptr;
        // Ungrouped tasks have no header, and in a sectioned list neither do the tasks that belong
        // to no section.
        const bool header = g.key.grouping != Grouping::none && !(sectioned && !g.key.id);
        QList<TreeRow> rows;
        if (treeRows) {
            rows = flattenTasks(g.tasks);
        } else {
            rows.reserve(g.tasks.size());
            for (const Shared<Task>& t : g.tasks.rows())
                rows.append(TreeRow{t});
        }
        // Filled before the collapsed check and before the rows are moved out below. A collapsed
        // section thus still has its order on record, so a task dropped on its header can be
        // placed among the hidden ones.
        QStringList& top = plan.topIds[g.key];
        for (const TreeRow& r : rows)
            if (r.depth == 0)
                top.append(r.task->id);
        // The overdue group takes no drops: without a key its header and rows name no destination,
        // and it gets no slot.
        const bool overdue = g.key.grouping == Grouping::date && g.key.id == QLatin1String("overdue");
        const std::optional<GroupKey> dropKey = overdue ? std::nullopt : std::optional<GroupKey>(g.key);

        if (header) {
            HeaderEntry h;
            h.label = g.title;
            // Counts the tasks of the group rather than the rows shown, so a collapsed section
            // keeps its number.
            h.count = int(g.tasks.size());
            if (overdue)
                h.color = errorColor;
            h.dropKey = dropKey;
            // A drop on the header lands before this task, at the top of the group. In an empty
            // group it stays unset and the task goes to the end, which is the same place.
            if (!top.isEmpty())
                h.firstId = top.first();
            if (section) {
                if (hooks.sectionTap)
                    h.onTap = hooks.sectionTap(*section);
                if (hooks.sectionTrailing)
                    h.trailing = hooks.sectionTrailing(*section);
            }
            plan.entries.append(std::move(h));
            // The header is already in the plan; only the rows and the slot are left out.
            if (section && section->isCollapsed)
                continue;
        }
        for (TreeRow& r : rows)
            plan.entries.append(TaskEntry{std::move(r), false, showProject, c.options.showDetails, dropKey});
        // Follows the last row, and is there for an open group without rows too, so an empty
        // section still has a place to drop on.
        if (dropKey && !c.firstRowsOnly)
            plan.entries.append(SlotEntry{*dropKey});
    }
    // Without the hook the entry carries a null widget; its key stays the same either way.
    if (sectioned && !c.firstRowsOnly)
        plan.entries.append(
            WidgetEntry{hooks.addSection ? hooks.addSection() : nullptr, QStringLiteral("add-section")});
    return plan;
}

DropPlan planDrop(const ListPlan& plan, const QList<TaskGroup<Task>>& groups, bool manual,
                  const QString& taskId, const GroupKey& key, const std::optional<QString>& beforeId) {
    // Looks at the group's full task list, not `topIds`, so a nested task also counts as being in
    // its group.
    bool sameGroup = false;
    for (const TaskGroup<Task>& g : groups) {
        if (!(g.key == key))
            continue;
        for (const Task& t : g.tasks)
            if (t.id == taskId)
                sameGroup = true;
    }
    // The sort decides the order here, so a drop inside the same group could change nothing; the
    // caller explains this instead of writing.
    if (sameGroup && !manual)
        return DropPlan{true};
    // The id is taken out before the target is looked up, so positions refer to the list without
    // it. With a, b, c and a dropped before c: the rest is b, c, c is at 1, and the result is b,
    // a, c. A `beforeId` that is absent or not in the group puts the task at the end.
    QStringList order = plan.topIds.value(key);
    const qsizetype old = order.indexOf(taskId);
    order.removeAll(taskId);
    qsizetype at = order.size();
    if (beforeId) {
        if (*beforeId == taskId) {
            // Dropped before itself: its old position puts it back. For b in a, b, c the old index
            // is 1, the rest is a, c, and inserting at 1 restores a, b, c.
            at = old >= 0 ? old : order.size();
        } else if (const qsizetype i = order.indexOf(*beforeId); i >= 0) {
            at = i;
        }
    }
    order.insert(at, taskId);
    // Under an automatic sort a drop changes only the group, so no order is handed on.
    return DropPlan{false, manual ? std::optional<QStringList>(order) : std::nullopt};
}

// Starts from the visible tasks, so the sub-task option holds for the calendar as well.
TaskList calendarTasks(const TaskCollection& c) {
    return c.visible().filtered([](const Task& t) { return t.dueDate && !t.completedAt; });
}

CalendarFill& CollectionLayouts::calendar() {
    // One function shared by the whole program and empty until someone assigns it. Being local, it
    // is constructed on first use, so it can be assigned during static initialisation too.
    static CalendarFill fill;
    return fill;
}

// ---- The view

namespace {

// Cheap: the task lists must share their rows (a watch delivers its last list again when
// nothing in it changed), so unequal lists are never compared row by row.
bool sameCollection(const TaskCollection& a, const TaskCollection& b) {
    // Equal rows held in separate storage count as different. That costs a rebuild but never shows
    // stale rows.
    return a.tasks.isSharedWith(b.tasks) && a.firstRowsOnly == b.firstRowsOnly && a.options == b.options &&
           a.defaultGrouping == b.defaultGrouping && a.projectId == b.projectId &&
           a.emptyTitle == b.emptyTitle && a.emptyMessage == b.emptyMessage;
}

// More rows than this changed at once are laid out again in full.
constexpr qsizetype kMaxInPlace = 32;

// The rows of `next` that stand in for rows of `last` at the same places, when that is all that
// changed and no such row moves, joins another group or changes its nesting: then the groups,
// rows and entries built from `last` hold for `next` with those rows swapped. None otherwise.
std::optional<QList<RowSwap>> inPlaceEdits(const TaskCollection& last, const TaskCollection& next,
                                           const Catalog& catalog) {
    // With the task lists made identical, the comparison covers all the other fields: a change of
    // title, options or project rules out the short way.
    TaskCollection same = next;
    same.tasks = last.tasks;
    if (!sameCollection(last, same))
        return std::nullopt;
    const std::optional<QList<qsizetype>> at = replacedRows(last.tasks, next.tasks, kMaxInPlace);
    // An empty result means no row was replaced, which is left to the ordinary path as well.
    if (!at || at->isEmpty())
        return std::nullopt;
    QList<RowSwap> swaps;
    swaps.reserve(at->size());
    for (const qsizetype i : *at) {
        const Shared<Task>& from = last.tasks.row(i);
        const Shared<Task>& to = next.tasks.row(i);
        // Parent and collapsed state shape the nesting, and samePlace covers group and sort
        // position. One row that fails refuses the whole set, since the groups built before would
        // no longer be right.
        if (from->parentId != to->parentId || from->isCollapsed != to->isCollapsed ||
            !samePlace(catalog.facts(*from), catalog.facts(*to), next.options.sort))
            return std::nullopt;
        swaps.append({from, to});
    }
    return swaps;
}

// Points right while the section is collapsed, down while it is open.
class Chevron : public QWidget {
    Q_OBJECT
public:
    Chevron(bool collapsed, QWidget* parent)
        : QWidget(parent)
        , m_collapsed(collapsed) {
        setObjectName(QStringLiteral("sectionChevron"));
        setProperty("collapsed", collapsed);
        setAccessibleName(collapsed ? QStringLiteral("Collapsed") : QStringLiteral("Expanded"));
        // Clicks go to what lies beneath, so a tap on the chevron counts as a tap on the header.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(currentScheme().onSurfaceVariant, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        paintIcon(p, m_collapsed ? Icon::chevronRight : Icon::chevronDown, QRectF(rect()),
                  currentScheme().onSurfaceVariant);
    }

private:
    // Fixed for the widget's life: a section that folds or unfolds gets a new chevron along with
    // its new header box.
    bool m_collapsed;
};

} // namespace

// The list exists from the start and stays; the board and the calendar host are made when their
// layout is first needed and removed when it is left.
TaskCollectionView::TaskCollectionView(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_list(new EntryList(this)) {
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_list);
    m_list->setLongPressDrag(false);
    m_list->setOnDrop([this](const QString& id, const GroupKey& key, const std::optional<QString>& before) {
        return drop(id, key, before);
    });
}

void TaskCollectionView::setCollection(TaskCollection collection) {
    // Subscribes with the first collection only, as doing so on each call would stack up rebuilds.
    if (!m_hasCollection && AppScope::find(this))
        followCatalog(this, [this] { rebuild(); });
    // The layout now on screen. inPlaceEdits demands equal options, so on the short way the new
    // collection has the same one.
    const ViewLayout layout = m_collection.options.layout;
    if (m_hasCollection && m_built &&
        (layout == ViewLayout::list || (layout == ViewLayout::board && m_board)) && AppScope::find(this)) {
        // An edit that moves no row is handed to the rows it changed; the rest stays as built.
        const Catalog& catalog = AppScope::of(this);
        // The inputs must still match the last build. Otherwise a changed catalog, theme or minute
        // would be missed, because this path returns without a rebuild.
        if (const auto swaps = inPlaceEdits(m_collection, collection, catalog);
            swaps && inputs(catalog, Clock::now()) == *m_built) {
            m_collection = std::move(collection);
            // The groups hold their own references to the rows and would go on showing the old
            // tasks to the board and to planDrop. All groups are searched, since by label one task
            // can be in several.
            for (TaskGroup<Task>& g : m_groups)
                for (qsizetype i = 0; !swaps->isEmpty() && i < g.tasks.size(); ++i)
                    if (const Shared<Task>* to = swappedRow(*swaps, g.tasks.row(i)))
                        g.tasks.replace(i, *to);
            if (layout == ViewLayout::list)
                m_list->replaceTasks(*swaps);
            else
                m_board->setCollection(m_collection, m_groups); // only the columns that changed follow
            return;
        }
    }
    // Forces the rebuild below to run although the catalog and theme are the same. For an
    // unchanged collection the record stays, and rebuild returns at once unless an input has
    // changed.
    if (!m_hasCollection || !sameCollection(collection, m_collection))
        m_built.reset();
    m_collection = std::move(collection);
    m_hasCollection = true;
    rebuild();
}

TaskCollectionView::Inputs TaskCollectionView::inputs(const Catalog& catalog, const QDateTime& now) const {
    const ColorScheme& scheme = currentScheme();
    // Date groups depend on the current time, so the minute counts for them: 119 s gives 1 and 120
    // s gives 2. Other groupings get 0, and the passing of time does not rebuild them. Nothing
    // here watches the clock; the values are compared when a collection or a catalog notice
    // arrives.
    return Inputs{catalog.revision(),
                  m_collection.grouping() == Grouping::date ? now.toSecsSinceEpoch() / 60 : 0,
                  scheme.error.rgba(), scheme.isDark()};
}

void TaskCollectionView::rebuild() {
    if (!m_hasCollection || !AppScope::find(this))
        return;
    const Catalog& catalog = AppScope::of(this);
    const QDateTime now = Clock::now();
    const ViewLayout layout = m_collection.options.layout;
    const Inputs inputs = this->inputs(catalog, now);
    if (m_built == inputs)
        return;
    // Recorded before the work starts, so a notice that arrives during the build with the same
    // inputs returns at once.
    m_built = inputs;
    // A host leaves only with its layout; until then every rebuild updates it in place.
    const auto release = [this](auto& host) {
        if (!host)
            return;
        m_stack->removeWidget(host);
        // Deferred, because the change of layout may have been started from a widget inside this
        // host. The pointer is cleared right away, as layoutView() goes by it.
        host->deleteLater();
        host = nullptr;
    };
    if (layout == ViewLayout::board) {
        release(m_calendar);
        m_groups = m_collection.groups(catalog, true, now);
        // Belongs to the list; cleared so that no order from an earlier list is left behind.
        m_plan = {};
        if (!m_board) {
            m_board = new BoardLayout(this);
            m_stack->addWidget(m_board);
        }
        m_board->setCollection(m_collection, m_groups);
        m_stack->setCurrentWidget(m_board);
        return;
    }
    if (layout == ViewLayout::calendar) {
        release(m_board);
        m_groups = {};
        m_plan = {};
        if (!m_calendar) {
            m_calendar = new QWidget(this);
            m_calendar->setObjectName(QStringLiteral("calendarHost"));
            auto* box = new QVBoxLayout(m_calendar);
            box->setContentsMargins(0, 0, 0, 0);
            m_stack->addWidget(m_calendar);
        }
        // Runs at each rebuild on the same host, so the function has to update what it put there
        // before rather than add to it. While none is registered the host stays blank.
        if (const CalendarFill& fill = CollectionLayouts::calendar())
            fill(m_calendar, m_collection);
        m_stack->setCurrentWidget(m_calendar);
        return;
    }
    release(m_board);
    release(m_calendar);
    m_groups = m_collection.groups(catalog, false, now);

    QPointer<QWidget> self = this;
    Repo* repo = &catalog.repo();
    ListHooks hooks;
    // The id and state are copied because the tap comes long after `s` is gone. It only writes the
    // opposite state; the row folds once the change comes back and the list is rebuilt.
    hooks.sectionTap = [self, repo](const Section& s) -> std::function<void()> {
        const QString id = s.id;
        const bool collapsed = s.isCollapsed;
        return [self, repo, id, collapsed] {
            if (self)
                quiet(self, [repo, id, collapsed] {
                    return repo->updateSection(id, SectionEdit{.isCollapsed = !collapsed});
                });
        };
    };
    // Header buttons stay the same widgets while their section's state is unchanged, so a menu
    // or prompt opened from one survives the Catalog's notifications. Their follow-ups belong to
    // the page and find the section again by id.
    hooks.sectionTrailing = [this](const Section& s) -> QWidget* {
        // The state is part of the key: section "s1" gives "s1|o" while open and "s1|c" once
        // collapsed. Folding therefore makes a new box with the right chevron, and the header row
        // deletes the one it replaces.
        const QString cacheKey = s.id + (s.isCollapsed ? QStringLiteral("|c") : QStringLiteral("|o"));
        if (QWidget* kept = m_headerWidgets.value(cacheKey))
            return kept;
        // Made without a parent; the header row that receives it through the entry becomes its
        // owner.
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 4, 0);
        row->setSpacing(2);
        auto* menu = new IconButton(Icon::moreHorizontal, QStringLiteral("Section actions"), box, 20);
        menu->setMinimumSize(32, 32);
        const QString sectionId = s.id;
        QObject::connect(menu, &QToolButton::clicked, menu, [menu, sectionId] {
            // Found at the click, while the button is still in the page. The button may be
            // replaced while the menu is open, so the follow-up holds on to the page.
            const QPointer<QWidget> page(NavStack::pageOf(menu));
            const QList<MenuItem> items{
                {QStringLiteral("add"), QStringLiteral("Add task")},
                {QStringLiteral("rename"), QStringLiteral("Rename")},
                {QStringLiteral("archive"), QStringLiteral("Archive")},
                {QStringLiteral("delete"), QStringLiteral("Delete section"), true, true}};
            showMenu(menu, items).then(page, [page, sectionId](const std::optional<QString>& key) {
                if (!key || !page || !isShown(page) || !AppScope::find(page))
                    return;
                // Deleted meanwhile: nothing to act on.
                const std::optional<Section> section = AppScope::of(page).section(sectionId);
                if (!section)
                    return;
                const Destinations& d = Destinations::of(page);
                if (d.sectionMenu)
                    d.sectionMenu(page, *section, *key);
            });
        });
        row->addWidget(menu);
        row->addWidget(new Chevron(s.isCollapsed, box));
        m_headerWidgets.insert(cacheKey, box);
        return box;
    };
    const std::optional<QString> projectId = m_collection.projectId;
    hooks.addSection = [this, repo, projectId]() -> QWidget* {
        // Kept across rebuilds so that the button is not replaced under the user. Another project
        // needs a new one, because the click handler captured the project's id.
        if (m_addSection && m_addSectionProject == projectId)
            return m_addSection;
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(8, 4, 8, 4);
        auto* button = new QPushButton(QStringLiteral("Add section"), box);
        button->setProperty("kind", QStringLiteral("text"));
        row->addWidget(button);
        row->addStretch(1);
        setThemedIcon(button, [] { return makeIcon(Icon::plus, currentScheme().primary, 16); });
        button->setAccessibleName(QStringLiteral("Add section"));
        button->setObjectName(QStringLiteral("addSection"));
        QObject::connect(button, &QPushButton::clicked, button, [button, repo, projectId] {
            const QPointer<QWidget> page(NavStack::pageOf(button));
            promptText(page, QStringLiteral("New section"), QStringLiteral("Add"),
                       QStringLiteral("Section name"))
                .then(page, [page, repo, projectId](const std::optional<QString>& answer) {
                    // A dismissed prompt, a blank name, a missing project or a closed page all end
                    // here without a write.
                    if (!answer || answer->trimmed().isEmpty() || !projectId || !isShown(page))
                        return;
                    const QString name = *answer;
                    const QString project = *projectId;
                    guarded(page, [repo, project, name] {
                        return repo->createSection(project, name).then([](const QString&) {});
                    });
                });
        });
        m_addSection = box;
        m_addSectionProject = projectId;
        return box;
    };

    // Boxes deleted with their headers leave null entries behind; without this the map would grow
    // with each fold.
    m_headerWidgets.removeIf([](const auto& it) { return it.value().isNull(); });
    m_plan = listEntries(m_collection, m_groups, catalog.sections(), currentScheme().error, hooks);
    // The whole list after its top: a list merged into one that holds only the top costs far
    // more than the same list shown anew, so while nothing in the top is focused or scrolled
    // to, the top goes first and the whole list is shown anew.
    if (m_shownFirstRowsOnly && !m_collection.firstRowsOnly && m_list->focusedTaskId().isEmpty() &&
        m_list->verticalScrollBar()->value() == 0)
        m_list->setEntries({});
    // Updated only after the check above, which needs to know what was shown before this rebuild.
    m_shownFirstRowsOnly = m_collection.firstRowsOnly;
    m_list->setEmptyText(m_collection.emptyTitle, m_collection.emptyMessage);
    // Moved, not copied: the model takes over the entries, which at 100,000 rows would otherwise
    // be copied once more when it writes into a list the plan still shares.
    m_list->setEntries(std::move(m_plan.entries));
    m_stack->setCurrentWidget(m_list);
}

// The pointers tell the layout: rebuild releases the board and the calendar host when their layout
// is left, so at most one of them is set afterwards.
QWidget* TaskCollectionView::layoutView() const {
    if (m_board)
        return m_board;
    if (m_calendar)
        return m_calendar;
    return m_list;
}

BoardLayout* TaskCollectionView::board() const {
    return m_board;
}

QFuture<void> TaskCollectionView::drop(const QString& taskId, const GroupKey& key,
                                       const std::optional<QString>& beforeId) {
    // The order of a group is known only once the whole list is there.
    if (m_collection.firstRowsOnly)
        return QtFuture::makeReadyFuture();
    // Needs only `topIds` from the plan; its entries were moved into the list at the last rebuild.
    const DropPlan plan = planDrop(m_plan, m_groups, m_collection.manual(), taskId, key, beforeId);
    if (plan.autoSorted) {
        showMessage(this, QString::fromUtf8(kAutoSortMessage));
        return QtFuture::makeReadyFuture();
    }
    if (!AppScope::find(this))
        return QtFuture::makeReadyFuture();
    Repo* repo = &AppScope::repoOf(this);
    // Left unset when the target group is sorted automatically, which is different from an empty
    // order.
    std::optional<QList<QString>> order;
    if (plan.order)
        order = QList<QString>(plan.order->begin(), plan.order->end());
    // Neither the list nor the groups are touched here. The row moves when the written change
    // returns as a new collection, so a refused write leaves the view as it was.
    return guarded(this, [repo, taskId, key, order] { return repo->moveToGroup(taskId, key, order); });
}

} // namespace kelvarin

#include "task_collection.moc"
