/*
 * Shows one task as a page that follows its stored row: a stack switches between a busy view, a
 * "no longer here" view and the editable body. Rows arrive through `onRow`, which builds the body
 * on the first live one and fills the two text fields once; later rows and catalog changes go
 * through `rebuildTop`, which remakes the field rows when their inputs differ. Typing flows the
 * other way: an edit starts a timer, and `flush` writes title and description together. Actions
 * that read the stored task call `flushChanges` first, so their request follows the write. Since
 * repository calls may outlast the page, their continuations check that it is still mounted before
 * touching it.
 */
#include "ui/editing/task_detail.h"

#include "core/clock.h"
#include "data/repository/repo.h"
#include "platform/coro_future.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/kit/date_text.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/focus_order.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/scroll_keeper.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/task_actions.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

using namespace detail_page;

namespace {

// "Make sub-task of…": the project's other tasks as they are now, the choice, the move.
// g++ 12: every awaited future is a named local, never a temporary inside the co_await.
QCoro::Task<void> chooseParentFlow(QPointer<QWidget> page, Repo* repo, QString id, QString projectId) {
    QFuture<TaskList> reading = firstOf(repo->watchProjectTasks(projectId));
    const TaskList tasks = co_await reading;
    // The page may have been closed while the list was read; this is checked again after the
    // picker, before anything is moved.
    if (!mounted(page))
        co_return;
    QList<QPair<QString, QString>> choices;
    for (const Task& t : tasks) {
        // A task can't be its own parent, so it is left out. With nothing else in the project the
        // picker would be empty, hence the message below.
        if (t.id != id)
            choices.append({t.id, t.title});
    }
    if (choices.isEmpty()) {
        showMessage(page, QStringLiteral("There are no other tasks in this project."));
        co_return;
    }
    QFuture<std::optional<QString>> asked =
        pickFromList<QString>(page, QStringLiteral("Make sub-task of"), choices);
    const std::optional<QString> parentId = co_await asked;
    // No value means the picker was left without a choice, and the task stays where it is.
    if (!parentId || !mounted(page))
        co_return;
    QFuture<void> moving = repo->moveTask(id, projectId, std::nullopt, *parentId);
    co_await moving;
}

IconButton* iconButton(Icon icon, const QString& tip, QWidget* parent) {
    auto* b = new IconButton(icon, tip, parent);
    b->setFixedSize(40, 40);
    return b;
}

// Makes a bar with a back button and a stretching label, so buttons the caller adds to its layout
// end up at the right edge. `title` hands out the label for callers that fill it later; without it
// the label stays empty.
QWidget* appBar(QWidget* parent, QLabel** title = nullptr) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(4);
    auto* back = new BackButton(bar);
    row->addWidget(back);
    auto* label = plainText(QString(), bar);
    label->setWordWrap(false);
    setTextStyle(label, TextStyle::titleLarge);
    row->addWidget(label, 1);
    if (title)
        *title = label;
    return bar;
}

} // namespace

TaskDetailPage::TaskDetailPage(const QString& taskId, QWidget* parent)
    : QWidget(parent)
    , m_taskId(taskId)
    , m_repo(AppScope::repoOf(parent)) {
    setObjectName(QStringLiteral("taskDetail"));
    setAccessibleName(QStringLiteral("Task"));
    setProperty(kPageKey, taskPageKey(taskId));
    // Kept from construction because `flush` can run from the destructor, and its messages then
    // need a widget that outlives the page.
    m_surface = window();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    m_loading = new QWidget(m_states);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* progress = new QProgressBar(m_loading);
    // An equal minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setAccessibleName(QStringLiteral("Loading"));
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_states->addWidget(m_loading);

    m_gone = new QWidget(m_states);
    auto* goneLayout = new QVBoxLayout(m_gone);
    goneLayout->setContentsMargins(0, 0, 0, 0);
    // This view has its own bar so that the back button is still there when the body isn't.
    goneLayout->addWidget(appBar(m_gone));
    goneLayout->addStretch(1);
    auto* goneText = plainText(QStringLiteral("This task is no longer here."), m_gone);
    goneText->setAlignment(Qt::AlignCenter);
    goneLayout->addWidget(goneText);
    goneLayout->addStretch(1);
    m_states->addWidget(m_gone);

    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kAutosaveMs);
    connect(m_saveTimer, &QTimer::timeout, this, &TaskDetailPage::flush);

    // The catalog can report a change before the first row has arrived; `rebuildTop` returns early
    // while there is no body.
    m_rebuilder = followCatalog(this, [this] { rebuildTop(); });
    Repo* repo = &m_repo;
    // The outer optional says whether a value has come, the inner one whether the task exists.
    // Both empty cases reach `onRow` as no row, and `m_loaded` tells them apart there.
    m_live = new Live<std::optional<Task>>(
        this, [repo, taskId] { return repo->watchTask(taskId); },
        [this](const std::optional<std::optional<Task>>& v) { onRow(v ? *v : std::nullopt); }, taskId);
}

// The last edits are written here when the page goes before the timer fires. The text fields can
// still be read, because Qt deletes child widgets later, in the base class destructor.
TaskDetailPage::~TaskDetailPage() {
    flush();
    m_saveTimer->stop();
}

bool TaskDetailPage::saveScheduled() const {
    return m_saveTimer->isActive();
}

// The qualified name is needed: inside the class, this member hides the free function.
bool TaskDetailPage::mounted() const {
    return detail_page::mounted(this);
}

// Picks the view for a new row. No row before the first load means still loading; no row after it,
// or one with `deletedAt`, means gone. A task restored while the page is open comes back through
// the last lines with its body intact.
void TaskDetailPage::onRow(const std::optional<Task>& row) {
    if (row)
        m_task = row;
    if (!m_loaded && !row) {
        m_states->setCurrentWidget(m_loading);
        return;
    }
    if (!row || row->deletedAt) {
        // Clears `m_task` when the row has vanished, so the menu and the Complete button have
        // nothing to act on.
        m_task = row;
        m_states->setCurrentWidget(m_gone);
        return;
    }
    // Runs for the first live row only. Later rows don't refill the title and description, which
    // would overwrite what the user is typing.
    if (!m_loaded) {
        buildShown();
        static_cast<GrowingTextEdit*>(m_title)->setTextQuietly(row->title);
        // Trimmed the same way as in `flush`, which compares against it to tell an untouched
        // overlong title from an edited one.
        m_filledTitle = row->title.trimmed();
        static_cast<GrowingTextEdit*>(m_description)->setTextQuietly(row->description);
        // Set after both fields hold the stored text: `flush` writes nothing until then, so empty
        // fields can't replace a stored description.
        m_loaded = true;
    }
    m_states->setCurrentWidget(m_shown);
    rebuildTop();
}

void TaskDetailPage::buildShown() {
    m_shown = new QWidget(m_states);
    auto* layout = new QVBoxLayout(m_shown);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* bar = appBar(m_shown, &m_projectTitle);
    m_complete = iconButton(Icon::completed, QStringLiteral("Complete"), bar);
    connect(m_complete, &QToolButton::clicked, this, [this] {
        // Completing and reopening, with their questions and undo message, are the rows' own.
        if (m_task) {
            // Sends the typed text before the toggle request. `m_task` is still the row last
            // delivered, not what the fields now say.
            flushChanges();
            toggleTask(this, *m_task);
        }
    });
    m_menuButton = iconButton(Icon::more, QStringLiteral("Task menu"), bar);
    connect(m_menuButton, &QToolButton::clicked, this, &TaskDetailPage::openMenu);
    bar->layout()->addWidget(m_complete);
    bar->layout()->addWidget(m_menuButton);
    layout->addWidget(bar);

    m_scroll = new QScrollArea(m_shown);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its sections fill in and rebuild one by one (the comments' pictures and reactions come
    // after the comments): a page read at the end of its discussion stays there meanwhile.
    keepScrollPosition(m_scroll);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("taskDetailBody"));
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(24, 8, 24, 24);
    m_body->setSpacing(8);

    auto* title = new GrowingTextEdit(QStringLiteral("Task name"), kTitleMaxLength, 1, content);
    title->setObjectName(QStringLiteral("taskTitle"));
    setTextStyle(title, TextStyle::titleLarge);
    m_title = title;
    auto* description = new GrowingTextEdit(QStringLiteral("Description"), 0, 2, content);
    description->setObjectName(QStringLiteral("taskDescription"));
    m_description = description;
    // Both fields share one timer, and one save writes both.
    connect(title, &GrowingTextEdit::edited, this, &TaskDetailPage::scheduleSave);
    connect(description, &GrowingTextEdit::edited, this, &TaskDetailPage::scheduleSave);
    m_body->addWidget(title);
    m_body->addWidget(description);
    m_body->addWidget(divider(content));
    // The host stays in place for the life of the body; `rebuildTop` swaps the rows inside it.
    m_fieldsHost = new QWidget(content);
    auto* fieldsLayout = new QVBoxLayout(m_fieldsHost);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_fieldsHost);
    m_body->addWidget(divider(content));
    m_body->addWidget(buildSubtasks(content, m_taskId));
    m_body->addWidget(divider(content));
    m_body->addWidget(buildComments(content, m_taskId));
    m_body->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);
    m_states->addWidget(m_shown);
}

// Everything the field rows read. Rows stand for the task's fields, and each row's buttons
// carry values they showed; so the rows are made anew only when one of these changed.
struct TaskDetailPage::FieldInputs {
    Task task;
    QList<Label> labels;
    QList<Section> sections;
    QList<QPair<Project, int>> tree;
    qint64 projectColor = 0;
    std::optional<SharedProject> shared;
    std::optional<QString> me;
    bool canEdit = true;
    QString assignee;
    QString assignedBy;
    std::optional<int> autoReminder;
    bool use24h = true;
    // The day alone, not the time: 09:00 and 17:00 compare equal and keep the rows, while the
    // first rebuild after midnight makes them anew.
    QDate today;
    // The theme's text colour, so that a change of it counts as a changed input.
    QRgb ink = 0;

    static FieldInputs of(const Catalog& catalog, const Task& task, const QDateTime& now) {
        FieldInputs in;
        in.task = task;
        in.labels = catalog.labelsFor(task.id);
        in.sections = catalog.sectionsOf(task.projectId);
        in.tree = catalog.projectTree();
        in.projectColor = CatalogColors::colorOf(catalog, task.projectId);
        in.shared = catalog.sharedOf(task.projectId);
        in.me = catalog.myUserId();
        in.canEdit = catalog.canEdit(task.projectId);
        in.assignee = catalog.displayName(task.assigneeId);
        in.assignedBy = catalog.displayName(task.assignedBy);
        in.autoReminder = catalog.autoReminder();
        in.use24h = catalog.use24h();
        in.today = now.date();
        in.ink = currentScheme().onSurface.rgba();
        return in;
    }
    // Compares each member, so a new value read by `buildFields` must be added as a member and set
    // in `of`; otherwise a change in it leaves old rows on screen.
    friend bool operator==(const FieldInputs&, const FieldInputs&) = default;
};

namespace {

// The control of a field row with keyboard focus, by the row's name and its place among the
// row's focusable widgets, so that the same control has it again after the rows are rebuilt
// (a picked duration or priority changes the row it was picked from).
struct FieldFocus {
    QString row;
    FocusPlace place;
};

// Climbs from the focused widget to the one directly under "taskFields", which is the row. Gives
// an empty result when focus is outside `host` or the climb reaches the top without meeting that
// name.
FieldFocus fieldFocusIn(QWidget* host) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !host->isAncestorOf(focused))
        return {};
    QWidget* row = focused;
    while (row->parentWidget() && row->parentWidget()->objectName() != QLatin1String("taskFields"))
        row = row->parentWidget();
    if (!row->parentWidget())
        return {};
    return {row->accessibleName(), focusPlaceIn(row)};
}

// Takes the first row with the remembered accessible name, so rows need distinct names. If that
// row is gone after the rebuild, focus is not moved.
void restoreFieldFocus(QWidget* fields, const FieldFocus& focus) {
    for (QWidget* row : fields->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (row->accessibleName() == focus.row) {
            restoreFocusPlace(row, focus.place);
            return;
        }
    }
}

} // namespace

// Brings the bar and the field rows up to date with `m_task` and the catalog. The bar is set on
// each call; the rows are replaced only when the snapshot of their inputs differs.
void TaskDetailPage::rebuildTop() {
    if (!m_shown || !m_task || m_task->deletedAt)
        return;
    Catalog& catalog = AppScope::of(this);
    const Task& task = *m_task;
    const std::optional<Project> project = catalog.project(task.projectId);
    m_projectTitle->setText(project ? project->name : QString());
    const bool done = task.completedAt.has_value();
    m_complete->setIconKind(done ? Icon::reopen : Icon::completed);
    m_complete->setTip(done ? QStringLiteral("Reopen") : QStringLiteral("Complete"));

    auto inputs = std::make_unique<FieldInputs>(FieldInputs::of(catalog, task, Clock::now()));
    // Leaving here keeps the present widgets, and with them their focus.
    if (m_fieldInputs && *m_fieldInputs == *inputs)
        return;
    m_fieldInputs = std::move(inputs);

    // Read before the old rows are hidden, since Qt takes focus away from a widget that gets
    // hidden.
    const FieldFocus focus = fieldFocusIn(m_fieldsHost);
    QLayout* layout = m_fieldsHost->layout();
    // `takeAt` hands over the layout item but not its widget, so each is freed separately. The
    // widget goes by `deleteLater` because this may run inside a signal from one of its own
    // buttons; hiding it keeps the old rows from showing beside the new until then.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* fields = buildFields(m_fieldsHost, catalog, task, Clock::now());
    layout->addWidget(fields);
    // The layout would show the new rows only on a later event loop turn; focus is restored right
    // below and needs them visible now.
    fields->show();
    // Qt puts newly made widgets at the end of the window's tab order, though these rows stand
    // mid-page.
    placeInFocusChain(fields);
    restoreFieldFocus(fields, focus);
}

// Starting a running timer restarts it, so the save comes `kAutosaveMs` after the last edit, not
// the first.
void TaskDetailPage::scheduleSave() {
    m_saveTimer->start();
}

// Writes both fields without checking whether they changed. A title "  Buy milk " is stored as
// "Buy milk"; a blank one is left out of the edit, so the stored title stays while the description
// is still written.
void TaskDetailPage::flush() {
    m_saveTimer->stop();
    if (!m_loaded)
        return;
    TaskEdit edit;
    const QString title = m_title->toPlainText().trimmed();
    // A title over the limit came in that way (the field refuses growth past it): left as
    // it is, it is not written, so the stored one stays whole; edited but still too long,
    // the stored one stays too and the user hears why.
    const bool tooLong = title.size() > kTitleMaxLength;
    const bool refused = tooLong && title != m_filledTitle;
    if (!title.isEmpty() && !tooLong)
        edit.title = title;
    edit.description = m_description->toPlainText();
    QFuture<void> write;
    // A throw from the call itself becomes a failed future, so it is reported the same way as a
    // later failure. It must not escape, because `flush` also runs in the destructor, where that
    // would end the program.
    try {
        write = m_repo.updateTask(m_taskId, edit);
    } catch (...) {
        QPromise<void> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        write = failed.future();
    }
    // The page, or its whole window, may be going away right now, and a refusal can arrive
    // at once: it is shown on the window one turn later, when the window still exists.
    QTimer::singleShot(0, qApp, [surface = m_surface, write, refused] {
        guarded(surface, [write] { return write; });
        if (refused && surface)
            showMessage(surface,
                        QStringLiteral("A title holds at most 500 characters: shorten it to save it"));
    });
}

// Saves ahead of an action, skipping the write when the fields match the stored row and no save is
// waiting. A blank title doesn't count as a difference, as `flush` wouldn't write it.
void TaskDetailPage::flushChanges() {
    if (!m_loaded)
        return;
    const QString title = m_title->toPlainText().trimmed();
    const bool differs = !m_task || (!title.isEmpty() && title != m_task->title) ||
                         m_description->toPlainText() != m_task->description;
    if (differs || m_saveTimer->isActive())
        flush();
}

// The first of each pair is the key that `menu` branches on, so a new entry needs a branch there.
// A plain top-level task gets duplicate, parent and delete; a repeating sub-task with a due date
// gets those plus skip, stop and promote.
QList<QPair<QString, QString>> TaskDetailPage::menuItems(const Task& task) {
    QList<QPair<QString, QString>> items;
    const bool repeats = task.recurrence && !task.recurrence->isEmpty() && task.dueDate;
    if (repeats) {
        items.append({QStringLiteral("skip"), QStringLiteral("Skip this time")});
        items.append({QStringLiteral("stop"), QStringLiteral("Stop repeating")});
    }
    items.append({QStringLiteral("duplicate"), QStringLiteral("Duplicate")});
    if (task.parentId)
        items.append({QStringLiteral("promote"), QStringLiteral("Make top-level task")});
    items.append({QStringLiteral("parent"), QStringLiteral("Make sub-task of…")});
    items.append({QStringLiteral("delete"), QStringLiteral("Delete task")});
    return items;
}

void TaskDetailPage::openMenu() {
    if (!m_task)
        return;
    // A copy, because a new row may replace or clear `m_task` while the menu is open.
    const Task task = *m_task;
    QList<MenuItem> items;
    for (const auto& [value, label] : menuItems(task))
        items.append(MenuItem{value, label, true, value == QLatin1String("delete")});
    QPointer<TaskDetailPage> self(this);
    showMenu(m_menuButton, items).then(this, [self, task](const std::optional<QString>& value) {
        if (self && value)
            self->menu(task, *value);
    });
}

void TaskDetailPage::menu(const Task& task, const QString& value) {
    // The action reads the stored task (a copy takes its title, the activity log names it):
    // what is on screen goes first. The worker runs the requests in order.
    flushChanges();
    Repo* repo = &AppScope::repoOf(this);
    QPointer<TaskDetailPage> self(this);
    const QString id = m_taskId;
    // Checked in the continuations below, which run on `qApp` and so can be called after the page
    // has gone.
    auto shown = [self] { return self && detail_page::mounted(self); };

    if (value == QLatin1String("delete")) {
        guarded(this, [=] {
            return repo->deleteTask(id).then(qApp, [=](const QList<QString>& ids) {
                if (!shown())
                    return;
                // The stack is looked up before the pop and then carries the undo message, as this
                // page is on its way out. Undo hands back the ids that the delete returned.
                NavStack* stack = NavStack::nearest(self);
                if (!stack || !stack->pop())
                    return;
                showUndo(stack, QStringLiteral("Task deleted"),
                         [repo, ids] { return repo->restoreTasks(ids); });
            });
        });
    } else if (value == QLatin1String("skip")) {
        guarded(this, [=] {
            return repo->skipOccurrence(id).then(qApp, [=](const std::optional<CompletionOutcome>& outcome) {
                if (!shown())
                    return;
                // No outcome means nothing was skipped, so there is nothing to undo.
                if (!outcome) {
                    showMessage(self, QStringLiteral("This repeat has no next date."));
                    return;
                }
                // Copied into the undo step, which may run long after this continuation has ended.
                const CompletionOutcome o = *outcome;
                showUndo(self,
                         QStringLiteral("Skipped. Next: ") +
                             dueLabel(o.nextDueDate.value_or(QString()), Clock::now()),
                         [repo, o] { return repo->undoCompletion(o); });
            });
        });
    } else if (value == QLatin1String("stop")) {
        guarded(this, [=] {
            return repo->stopRecurrence(id).then(qApp, [=] {
                if (shown())
                    showMessage(self, QStringLiteral("No longer repeats"));
            });
        });
    } else if (value == QLatin1String("duplicate")) {
        guarded(this, [=] {
            return repo->duplicateTask(id).then(qApp, [=](const QString& copyId) {
                if (!shown())
                    return;
                showMessage(self, QStringLiteral("Duplicated"));
                openTask(self, copyId);
            });
        });
    } else if (value == QLatin1String("promote")) {
        // Needs no message or refresh here: the watched row brings the change to the page.
        guarded(this, [=] { return repo->promoteToTopLevel(id); });
    } else if (value == QLatin1String("parent")) {
        const QString projectId = task.projectId;
        QPointer<QWidget> page = this;
        // `guarded` works on futures, so the coroutine is wrapped; a failure in any of its steps
        // then surfaces through the same path as the other actions.
        guarded(this, [=] { return toFuture(chooseParentFlow(page, repo, id, projectId)); });
    }
}

namespace detail_page {

// Lets code that holds just a `QWidget*` save the typed text before acting on the task. For a
// widget that isn't a task page, or null, the cast gives null and nothing happens.
void writeShownText(QWidget* page) {
    if (auto* detail = qobject_cast<TaskDetailPage*>(page))
        detail->flushChanges();
}

} // namespace detail_page

} // namespace kelvarin
