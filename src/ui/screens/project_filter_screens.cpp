// The project, saved-filter and label screens.
#include "core/clock.h"
#include "core/errors.h"
#include "core/filter_exception.h"
#include "data/repository/repo.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/screens/place_parts.h"
#include "ui/screens/place_screens.h"
#include "ui/screens/screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/task_collection.h"
#include "ui/views/view_options_sheet.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

namespace {

// Builds the screens for the tasks of one project, one saved filter or one label. Each screen has
// a rebuild() that reads the Catalog and the current value of its Live query and fills the title
// and the list from them; a change in either source calls it again. The project and filter screens
// replace their action buttons only when a signature string of what those show has changed. The
// project screen can show an early stretch of rows until its whole list is read, while the filter
// screen loads the open tasks and matches them against its query itself.
QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// ---- Project

class ProjectScreen : public Screen {

    Q_OBJECT
public:
    // The order matters: m_live must exist before rebuild(), which dereferences it without a test.
    ProjectScreen(QWidget* parent, QString projectId, bool isInboxTab)
        : Screen(parent, ScreenFields{})
        , m_projectId(std::move(projectId))
        , m_inboxTab(isInboxTab)
        , m_view(new TaskCollectionView(bodyParent())) {
        setObjectName(QStringLiteral("projectScreen"));
        setBody(m_view);
        m_view->hide(); // nothing before the first result
        // These options serve the first queries. rebuild() reads them again and hands the Live
        // another key if showCompleted has changed.
        const ViewOptions options = AppScope::of(this).projectViewOptions(m_projectId);
        // Asked first, so that the worker reads the top before the whole list.
        readFirstRows(options);
        m_live = new Live<TaskList>(
            this, factory(options.showCompleted), [this](const auto&) { rebuild(); },
            key(options.showCompleted));
        followCatalog(this, [this] { rebuild(); });
        rebuild();
    }

private:
    [[nodiscard]] bool isInbox() const { return m_projectId == QLatin1String("inbox"); }
    // Tells one query of this screen from another. For the Inbox it is `inbox|false` or
    // `inbox|true`; a change of any other view option gives the same key.
    [[nodiscard]] QString key(bool showCompleted) const {
        return m_projectId + QLatin1Char('|') + flag(showCompleted);
    }
    // The closure holds the repository pointer, a copy of the id and the flag, but not the screen,
    // so running it later touches no widget.
    [[nodiscard]] Live<TaskList>::Factory factory(bool showCompleted) const {
        Repo* repo = &AppScope::repoOf(this);
        return [repo, id = m_projectId, showCompleted] { return repo->watchProjectTasks(id, showCompleted); };
    }

    [[nodiscard]] Grouping defaultGrouping() const { return isInbox() ? Grouping::none : Grouping::section; }

    // What the top of the list is read for: the list in its own order, grouped by section or
    // not at all; none where the top is not the query's.
    [[nodiscard]] std::optional<QString> firstRowsKey(const ViewOptions& options) const {
        // The early read serves the manual order of open tasks in a list. A board, another sort,
        // completed tasks or another grouping could put different rows at the top, so these get no
        // key and wait for the whole list.
        const Grouping grouping = options.group.value_or(defaultGrouping());
        if (options.layout != ViewLayout::list || options.sort != SortBy::manual || options.showCompleted ||
            (grouping != Grouping::none && grouping != Grouping::section))
            return std::nullopt;
        // With sections s1 and s2 the key is the encoded options followed by `|s1|s2`. Adding,
        // removing or reordering a section therefore changes it, and rebuild() drops rows read
        // under the old key.
        QString key = options.encode();
        if (grouping == Grouping::section)
            for (const Section& s : AppScope::of(this).sectionsOf(m_projectId))
                key += QLatin1Char('|') + s.id;
        return key;
    }

    // A large list takes a while to read: its top comes first, shown until the whole list is there.
    void readFirstRows(const ViewOptions& options) {
        const std::optional<QString> key = firstRowsKey(options);
        if (!key)
            return;
        // None stands for an ungrouped top, while an empty list means grouping by section in a
        // project without sections. Keep the two apart.
        std::optional<QStringList> sections;
        if (options.group.value_or(defaultGrouping()) == Grouping::section) {
            sections.emplace();
            for (const Section& s : AppScope::of(this).sectionsOf(m_projectId))
                sections->append(s.id);
        }
        QPointer<ProjectScreen> self = this;
        // The key is captured as it was when the read began, so rebuild() can tell whether the
        // options or sections changed meanwhile. A failure is swallowed, because the Live reads
        // the whole list regardless.
        AppScope::repoOf(this)
            .readProjectTop(m_projectId, sections, options.showSubtasks, kFirstRows)
            .then(this,
                  [self, key](const TaskList& top) {
                      // If the whole list came first, the early rows are not needed. An empty top
                      // is dropped too, so the view stays hidden until the whole list arrives.
                      // m_live is tested because the constructor starts this read before it
                      // creates the Live.
                      if (!self || !self->m_live || self->m_live->value() || top.isEmpty())
                          return;
                      self->m_firstRows = FirstRows{*key, top};
                      self->rebuild();
                  })
            .onFailed(this, [] {});
    }

    // Runs on Catalog notifications, on results of the Live and when the early rows arrive, so it
    // has to cope with a project or tasks that are not there yet.
    void rebuild() {
        const Catalog& catalog = AppScope::of(this);
        const std::optional<Project> project = catalog.project(m_projectId);
        const ViewOptions options = catalog.projectViewOptions(m_projectId);
        const Grouping defaultGrouping = this->defaultGrouping();

        ScreenFields f;
        f.title = project ? project->name : QStringLiteral("Project");
        f.defaultProjectId = m_projectId;
        f.showAdd = true;
        // m_inboxTab decides here, not isInbox(): the Inbox project opened with isInboxTab false
        // is a subpage like any other project.
        f.subpage = !m_inboxTab;
        f.selectable = true;
        setFields(f);

        // The actions are made anew only when what they show or carry changed, so an open
        // menu keeps its anchor across the Catalog's frequent notifications.
        const bool favorite = project && project->isFavorite;
        // For a known project that is not a favorite this is the encoded options plus `truefalse`.
        // The flags keep it from being empty, so it differs from the initial m_actionsSignature
        // and the first rebuild makes the buttons. Whatever a button captures by value, such as
        // `favorite`, has to be part of it.
        const QString signature = options.encode() + flag(bool(project)) + flag(favorite);
        if (signature != m_actionsSignature) {
            m_actionsSignature = signature;
            QList<QWidget*> actions;
            actions.append(viewOptionsButton(this, options, storeProjectViewOptions(this, m_projectId),
                                             defaultGrouping, true));
            // The heart shows the project's state, so it waits until the Catalog has the project.
            // The menu below needs just the id and is made for any project but the Inbox.
            if (!isInbox() && project) {
                QPointer<ProjectScreen> self = this;
                actions.append(place::heartButton(this, favorite, [self, favorite] {
                    if (!self)
                        return;
                    Repo* repo = &AppScope::repoOf(self);
                    const QString id = self->m_projectId;
                    // `favorite` is the value the button was made with, so a press writes its
                    // opposite. The inner lambda takes copies and leaves the screen alone.
                    quiet(self, [repo, id, favorite] {
                        ProjectEdit edit;
                        edit.isFavorite = !favorite;
                        return repo->updateProject(id, edit);
                    });
                }));
            }
            if (!isInbox()) {
                const QList<MenuItem> items{
                    {QStringLiteral("share"), QStringLiteral("Share…")},
                    {QStringLiteral("edit"), QStringLiteral("Edit project")},
                    {QStringLiteral("section"), QStringLiteral("Add section")},
                    {QStringLiteral("notes"), QStringLiteral("Project notes")},
                    {QStringLiteral("duplicate"), QStringLiteral("Duplicate")},
                    {QStringLiteral("export"), QStringLiteral("Export to CSV")},
                    {QStringLiteral("template"), QStringLiteral("Save as template")},
                    {QStringLiteral("archive"), QStringLiteral("Archive")},
                    {QStringLiteral("delete"), QStringLiteral("Delete")},
                };
                QPointer<ProjectScreen> self = this;
                actions.append(place::menuButton(this, items, [self](const QString& key) {
                    // The key is passed on unchanged, so a new item above also needs handling in
                    // the projectMenu destination. A choice is ignored when the screen is gone or
                    // not shown, or when no destination is set.
                    if (self && isShown(self) && Destinations::of(self).projectMenu)
                        Destinations::of(self).projectMenu(self, self->m_projectId, key);
                }));
            }
            setActions(actions);
        }

        // Comes before value() is read, so that the rows below are asked of the query that fits
        // the current options.
        m_live->update(factory(options.showCompleted), key(options.showCompleted));
        const std::optional<TaskList>& tasks = m_live->value();
        // Once the Live has a value the early rows go for good, since they are read just once,
        // from the constructor. Before that they go when their key no longer fits, for instance
        // after a switch from list to board, where firstRowsKey() gives none.
        if (tasks)
            m_firstRows.reset();
        else if (m_firstRows && m_firstRows->key != firstRowsKey(options))
            m_firstRows.reset(); // read for another layout of the list
        // With no rows from either source the view is hidden rather than given an empty list,
        // which would look like a project without tasks.
        if (!tasks && !m_firstRows) {
            m_view->hide();
            return;
        }
        TaskCollection c;
        c.tasks = tasks ? *tasks : m_firstRows->tasks;
        c.firstRowsOnly = !tasks;
        c.options = options;
        c.defaultGrouping = defaultGrouping;
        c.projectId = m_projectId;
        c.emptyTitle = isInbox() ? QStringLiteral("Inbox is empty") : QStringLiteral("No tasks yet");
        c.emptyMessage = isInbox() ? QStringLiteral("Anything you add without a project lands here.")
                                   : QStringLiteral("Tap + to add the first task.");
        m_view->setCollection(std::move(c));
        m_view->show();
    }

    // Rows enough for a tall window.
    static constexpr int kFirstRows = 80;
    // The early rows with the firstRowsKey() value from the start of their read.
    struct FirstRows {
        QString key;
        TaskList tasks;
    };

    QString m_projectId;
    bool m_inboxTab;
    TaskCollectionView* m_view;
    Live<TaskList>* m_live = nullptr;
    std::optional<FirstRows> m_firstRows; // until the whole list is there
    QString m_actionsSignature;
};

// ---- Saved filter

void pushFilterEditor(QWidget* context, const QString& filterId) {
    // `editor` is copied into the closure, so building the page does not go back to `context`.
    // Without a stack or a registered editor the call does nothing.
    NavStack* stack = NavStack::nearest(context);
    const auto editor = Destinations::of(context).filterEditor;
    if (!stack || !editor)
        return;
    stack->push([editor, filterId](QWidget* parent) { return editor(parent, filterId, QString()); });
}

// Shows one of four pages: a single collection, a block per branch, a parse error, or a notice
// that the filter is gone. The subscription to open tasks starts when a query first parses; until
// then there is none.
class FilterScreen : public Screen {

    Q_OBJECT
public:
    FilterScreen(QWidget* parent, QString filterId)
        : Screen(parent, ScreenFields{})
        , m_filterId(std::move(filterId)) {
        setObjectName(QStringLiteral("filterScreen"));
        auto* body = new QWidget(bodyParent());
        m_pages = new QStackedLayout(body);
        setBody(body);
        followCatalog(this, [this] { rebuild(); });
        rebuild();
    }

private:
    // The values index m_pageWidgets, so that array must grow with this list and page() needs a
    // case for a new value.
    enum class Page { missing, single, blocks, error };

    QWidget* page(Page which) {
        // A reference into the array, so the assignments in the switch store the new page and
        // later calls return it. Building a page also sets m_single, m_blocks or m_errorText, so
        // call page() before using one of them.
        QPointer<QWidget>& slot = m_pageWidgets[int(which)];
        if (slot)
            return slot;
        QWidget* host = m_pages->parentWidget();
        switch (which) {
        case Page::missing:
            slot = place::centredText(QStringLiteral("This filter no longer exists."), host);
            break;
        case Page::single:
            slot = m_single = new TaskCollectionView(host);
            break;
        case Page::blocks:
            slot = m_blocks = new EntryList({}, false, {}, QStringLiteral("Nothing matches"),
                                            QStringLiteral("No open task fits this filter."), host);
            break;
        case Page::error: {
            auto* w = new QWidget(host);
            auto* layout = new QVBoxLayout(w);
            layout->setSpacing(12);
            layout->addStretch(1);
            auto* icon = new IconView(Icon::warning, 40, w);
            icon->setRole(&ColorScheme::error);
            icon->setAccessibleName(QStringLiteral("Error"));
            layout->addWidget(icon, 0, Qt::AlignHCenter);
            m_errorText = place::plainLabel(QString(), w);
            m_errorText->setAlignment(Qt::AlignCenter);
            m_errorText->setWordWrap(true);
            layout->addWidget(m_errorText);
            auto* edit = new QPushButton(QStringLiteral("Edit the filter"), w);
            edit->setProperty("kind", QStringLiteral("filled"));
            QPointer<FilterScreen> self = this;
            QObject::connect(edit, &QPushButton::clicked, w, [self] {
                if (self)
                    pushFilterEditor(self, self->m_filterId);
            });
            layout->addWidget(edit, 0, Qt::AlignHCenter);
            layout->addStretch(1);
            slot = w;
            break;
        }
        }
        m_pages->addWidget(slot);
        return slot;
    }

    // Hides QWidget::show() by name, so within this class show() takes a Page. rebuild() fills the
    // page before calling this, so old contents are not brought to the front.
    void show(Page which) { m_pages->setCurrentWidget(page(which)); }

    void deleteFilter() {
        Repo* repo = &AppScope::repoOf(this);
        NavStack* stackPtr = NavStack::nearest(this);
        QPointer<NavStack> stack = stackPtr;
        QPointer<FilterScreen> self = this;
        const QString id = m_filterId;
        // A failed deletion is only logged: no pop and no Undo.
        quiet(this, [repo, id, stack, self]() -> QFuture<void> {
            // The stack is preferred as the context of the follow-up and the screen is the
            // fallback. If both are gone, the deletion still runs but nothing follows it.
            QObject* context =
                stack ? static_cast<QObject*>(stack.data()) : static_cast<QObject*>(self.data());
            QFuture<void> write = repo->deleteFilter(id);
            if (!context)
                return write;
            return write.then(context, [repo, id, stack, self] {
                if (!self || !isShown(self))
                    return;
                // Another screen may have been pushed on top while the write ran, and popping then
                // would close that one instead.
                if (stack && stack->top() == self)
                    stack->pop();
                // The pop may destroy this screen, so the notice is placed on the stack. Without a
                // stack nothing was popped and the screen can carry it. The Undo closure likewise
                // holds just the repository and the id.
                QWidget* where = stack ? static_cast<QWidget*>(stack.data()) : self.data();
                showUndo(where, QStringLiteral("Filter deleted"),
                         [repo, id] { return repo->restoreFilter(id); });
            });
        });
    }

    void rebuild() {
        const Catalog& catalog = AppScope::of(this);
        // The matches follow the Catalog, the open tasks (the same list while none changed) and
        // the time the query's dates read; with all three unchanged there is nothing to do.
        const std::optional<TaskList> open = m_live ? m_live->value() : std::nullopt;
        // Time counts in whole minutes: seconds 120 to 179 all give 2. `open` is none before the
        // Live exists or has a value, which differs from a loaded empty list.
        const Inputs inputs{catalog.revision(), open, Clock::now().toSecsSinceEpoch() / 60};
        if (m_built == inputs)
            return;
        // Stored before the early returns below, so the missing and error pages also count as
        // built and are not redone until an input changes. An edit of the filter is noticed here
        // through the Catalog's revision.
        m_built = inputs;
        const std::optional<Filter> filter = catalog.filter(m_filterId);
        if (!filter) {
            ScreenFields f;
            f.title = QStringLiteral("Filter");
            f.showAdd = false;
            f.subpage = true;
            f.selectable = false;
            setFields(f);
            // Clearing the signature along with the buttons makes a later rebuild create them
            // again if the filter is restored.
            if (!m_actionsSignature.isEmpty()) {
                m_actionsSignature.clear();
                setActions({});
            }
            show(Page::missing);
            return;
        }
        const ViewOptions options = ViewOptions::decode(filter->viewOptions);
        const Grouping defaultGrouping =
            options.layout == ViewLayout::board ? Grouping::priority : Grouping::none;

        ScreenFields f;
        f.title = filter->name;
        f.subtitle = filter->query;
        f.showAdd = true;
        f.subpage = true;
        f.selectable = true;
        setFields(f);

        const QString signature = QStringLiteral("f") + options.encode() + flag(filter->isFavorite);
        if (signature != m_actionsSignature) {
            m_actionsSignature = signature;
            QPointer<FilterScreen> self = this;
            const bool favorite = filter->isFavorite;
            QList<QWidget*> actions;
            actions.append(viewOptionsButton(this, options, storeFilterViewOptions(this, m_filterId),
                                             defaultGrouping, false));
            actions.append(place::heartButton(this, favorite, [self, favorite] {
                if (!self)
                    return;
                Repo* repo = &AppScope::repoOf(self);
                const QString id = self->m_filterId;
                quiet(self, [repo, id, favorite] {
                    FilterEdit edit;
                    edit.isFavorite = !favorite;
                    return repo->updateFilter(id, edit);
                });
            }));
            const QList<MenuItem> items{
                {QStringLiteral("edit"), QStringLiteral("Edit filter")},
                {QStringLiteral("delete"), QStringLiteral("Delete filter"), true, true}};
            actions.append(place::menuButton(this, items, [self](const QString& key) {
                if (!self || !isShown(self))
                    return;
                if (key == QLatin1String("edit"))
                    pushFilterEditor(self, self->m_filterId);
                else if (key == QLatin1String("delete"))
                    self->deleteFilter();
            }));
            setActions(actions);
        }

        std::optional<CompiledFilter> compiled;
        try {
            // Parsed again whenever an input has changed, because the environment comes from the
            // Catalog and the compiled filter is not kept between rebuilds.
            compiled = parseFilter(filter->query, catalog.filterEnv());
        } catch (const FilterException& e) {
            // page() comes first because it creates m_errorText on first use. m_match is not
            // updated on this path, so any blocks still hold its last matches and m_blocksShown
            // may stay set.
            page(Page::error);
            m_errorText->setText(e.message());
            show(Page::error);
            return;
        }

        if (!m_live) {
            // Keyless: the subscription to every open task stays while the query or the
            // options change; they only re-filter what is loaded.
            Repo* repo = &AppScope::repoOf(this);
            m_live = new Live<TaskList>(
                this, [repo] { return repo->watchAllOpen(); }, [this](const auto&) { rebuild(); });
        }
        const TaskList tasks = m_live->value().value_or(TaskList());
        // The returned lists belong to m_match, so use them before its next update(). Revision and
        // minute are taken from `inputs`, so the matching uses the values that were compared above
        // even if the minute turns during this call.
        const QList<TaskList>& matches =
            m_match.update(*compiled, {filter->query, inputs.catalog, inputs.minute}, tasks, catalog);
        if (compiled->isSingle()) {
            // m_match has moved on without the blocks, so later swaps would refer to rows they do
            // not hold. Clearing the flag forces a full setEntries() when the query next has
            // several branches.
            m_blocksShown = false;
            page(Page::single);
            TaskCollection c;
            c.tasks = matches.first();
            c.options = options;
            c.defaultGrouping = defaultGrouping;
            c.emptyTitle = QStringLiteral("Nothing matches");
            c.emptyMessage = filterEmptyMessage(filter->query);
            m_single->setCollection(std::move(c));
            show(Page::single);
        } else {
            page(Page::blocks);
            // Rows that kept their verdicts and their nesting keep their places.
            const std::optional<QList<RowSwap>>& swaps = m_match.swaps();
            // Replacing in place suits rows that stay where they are in the tree. If a task moves
            // from parent A to parent B, or is collapsed or expanded, the nesting or the visible
            // rows can change, so the entries are built anew. `swaps` must be tested before it is
            // dereferenced; an empty list of swaps passes.
            const bool inPlace =
                swaps && m_blocksShown && std::all_of(swaps->begin(), swaps->end(), [](const RowSwap& s) {
                    return s.from->parentId == s.to->parentId && s.from->isCollapsed == s.to->isCollapsed;
                });
            if (inPlace)
                m_blocks->replaceTasks(*swaps);
            else
                m_blocks->setEntries(filterBranchEntries(*compiled, matches));
            m_blocksShown = true;
            show(Page::blocks);
        }
    }

    struct Inputs {
        quint64 catalog = 0;
        // Held, so that the storage it is told apart by stays its own.
        std::optional<TaskList> tasks;
        qint64 minute = 0;
        // Lists are compared by shared storage, not content, so the cost does not grow with the
        // number of tasks. An equal list in other storage counts as a change and merely causes
        // another rebuild. When both sides have none, `!tasks` ends the test before anything is
        // dereferenced.
        bool operator==(const Inputs& o) const {
            return catalog == o.catalog && minute == o.minute && tasks.has_value() == o.tasks.has_value() &&
                   (!tasks || tasks->isSharedWith(*o.tasks));
        }
    };

    QString m_filterId;
    std::optional<Inputs> m_built;
    QStackedLayout* m_pages = nullptr;
    QPointer<QWidget> m_pageWidgets[4];
    TaskCollectionView* m_single = nullptr;
    EntryList* m_blocks = nullptr;
    QLabel* m_errorText = nullptr;
    Live<TaskList>* m_live = nullptr;
    FilterMatch m_match;
    bool m_blocksShown = false; // the blocks hold the entries of m_match's last matches
    QString m_actionsSignature;
};

// ---- Label

class LabelScreen : public Screen {

    Q_OBJECT
public:
    LabelScreen(QWidget* parent, QString labelId)
        : Screen(parent, ScreenFields{})
        , m_labelId(std::move(labelId))
        , m_list(new EntryList({}, false, {}, QStringLiteral("No tasks with this label"),
                               QStringLiteral("Add the label to a task and it appears here."),
                               bodyParent())) {
        setObjectName(QStringLiteral("labelScreen"));
        setBody(m_list);
        QPointer<LabelScreen> self = this;
        const QList<MenuItem> items{{QStringLiteral("rename"), QStringLiteral("Rename")},
                                    {QStringLiteral("merge"), QStringLiteral("Merge into…")},
                                    {QStringLiteral("delete"), QStringLiteral("Delete label"), true, true}};
        // The menu carries nothing but the label's id, which stays the same, so it is made once
        // here and needs no signature.
        setActions({place::menuButton(this, items, [self](const QString& key) {
            if (self && isShown(self) && Destinations::of(self).labelMenu)
                Destinations::of(self).labelMenu(self, self->m_labelId, key);
        })});
        Repo* repo = &AppScope::repoOf(this);
        // Must be set before the rebuild() below dereferences it.
        m_live = new Live<TaskList>(
            this, [repo, id = m_labelId] { return repo->watchLabelTasks(id); },
            [this](const auto&) { rebuild(); }, m_labelId);
        followCatalog(this, [this] { rebuild(); });
        rebuild();
    }

private:
    void rebuild() {
        const std::optional<Label> label = AppScope::of(this).label(m_labelId);
        ScreenFields f;
        // A label named `home` gives `%home`; while the Catalog has no label for the id, the title
        // is a bare `%`.
        f.title = QStringLiteral("%") + (label ? label->name : QString());
        f.showAdd = true;
        f.subpage = true;
        f.selectable = true;
        setFields(f);
        QList<ListEntry> entries;
        const TaskList tasks = m_live->value().value_or(TaskList());
        entries.reserve(tasks.size());
        for (const Shared<Task>& t : tasks.rows()) {
            TaskEntry e;
            // No tree is built: the tasks all get the same TreeRow values whatever their parent,
            // so a labelled subtask is listed in its own right, in the query's order.
            e.row = TreeRow{t, 0, false, false};
            e.showProject = true;
            e.showDetails = true;
            entries.append(e);
        }
        m_list->setEntries(std::move(entries));
    }

    QString m_labelId;
    EntryList* m_list;
    Live<TaskList>* m_live = nullptr;
};

} // namespace

// The screen classes are in the unnamed namespace, so callers get a plain QWidget. The constructor
// already uses AppScope::of(this), so the scope has to be reachable from `parent` at this point.
QWidget* makeProjectScreen(QWidget* parent, const QString& projectId, bool isInboxTab) {
    return new ProjectScreen(parent, projectId, isInboxTab);
}

QWidget* makeFilterScreen(QWidget* parent, const QString& filterId) {
    return new FilterScreen(parent, filterId);
}

QWidget* makeLabelScreen(QWidget* parent, const QString& labelId) {
    return new LabelScreen(parent, labelId);
}

} // namespace kelvarin

#include "project_filter_screens.moc"
