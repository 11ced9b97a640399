/*
 * Runs the project editor dialog and the menu actions of projects, sections and labels as
 * coroutines, and draws the colour swatches the editor uses. A menu entry point hands a key to its
 * coroutine, which asks the user where needed, awaits the answer and then writes through the
 * repository. The calling widget may vanish during any wait, so it is held in a QPointer and
 * checked with isShown before most follow-up steps. Writes go through one helper that turns
 * success or failure into a bool, and undo closures keep ids and the repository instead of the
 * widget.
 */
#include "ui/editing/project_dialogs.h"

#include "core/text.h"
#include "data/repository/repo.h"
#include "platform/coro_future.h"
#include "ui/kit/feedback.h"
#include "ui/kit/first_of.h"
#include "ui/kit/icons.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/text_limit.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoroFuture>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

namespace {

constexpr int kSwatchColumns = 8;

// An already finished future, so a caller can await it even when there was nothing to do.
QFuture<void> done() {
    return QtFuture::makeReadyFuture();
}

// Runs `write` like `guarded` (or, not `shown`, like `quiet`) and answers whether it
// succeeded.
QFuture<bool> writeOk(QWidget* context, std::function<QFuture<void>()> write, bool shown) {
    // Becomes true only in the continuation of the write. A failed QFuture skips that
    // continuation, so the flag stays false. It is shared because it has to outlive this call.
    auto ok = std::make_shared<bool>(false);
    QFuture<void> running = detail::guardedFuture(
        context, [write, ok] { return write().then([ok] { *ok = true; }); }, shown);
    return running.then([ok] { return *ok; });
}

// Drops the value of a write so that it fits the void signature writeOk expects. A failure still
// passes through, because the continuation does not run for it.
template <class T> QFuture<void> ignoreValue(QFuture<T> f) {
    return f.then([](const T&) {});
}

// The id, edit and parent are taken by value because the coroutine keeps running after its caller
// has returned. The repository is only referenced and must outlive both writes.
QCoro::Task<void> updateThenMove(Repo& repo, QString id, ProjectEdit edit, std::optional<QString> parent,
                                 bool move) {
    QFuture<void> update = repo.updateProject(id, edit);
    // A failed update throws here, so the move below is not tried after it.
    co_await update;
    if (move) {
        QFuture<void> moved = repo.moveProject(id, parent);
        co_await moved;
    }
}

// Undo of a project deletion, in two steps: the project comes back first, then its tasks. If the
// first step fails, the exception leaves the coroutine and the tasks are not touched.
QCoro::Task<void> restoreProjectAndTasks(Repo& repo, QString id, QList<QString> tasks) {
    QFuture<void> back = repo.restoreProject(id);
    co_await back;
    QFuture<void> tasksBack = repo.restoreTasks(tasks);
    co_await tasksBack;
}

void popPage(const QPointer<QWidget>& context) {
    if (NavStack* stack = NavStack::nearest(context))
        stack->pop();
}

// Pushes the page on the nearest stack and completes when it leaves the stack.
QFuture<void> pushAndWait(const QPointer<QWidget>& context, const std::function<QWidget*(QWidget*)>& build) {
    NavStack* stack = NavStack::nearest(context);
    // Without a stack or a page builder the future is finished at once, so a coroutine awaiting it
    // carries on instead of hanging.
    if (!stack || !build)
        return done();
    auto popped = std::make_shared<OnceAnswer<bool>>();
    // The second argument is called when the page leaves the stack, and it completes the future
    // the caller waits on. The value true carries no meaning; the next line drops it.
    stack->push(build, [popped] { popped->give(true); });
    return popped->future().then([](bool) {});
}

// A dialog with a message and a row of buttons; answers the pressed button's index, or none
// when dismissed.
QFuture<std::optional<int>> chooseAction(QWidget* context, const QString& title, const QString& message,
                                         const QStringList& buttons, int filled) {
    // Shared by the button callback and this function, since the answer arrives long after the
    // function has returned. With no overlay host the answer is none, the same as a dismissed
    // dialog.
    auto answer = std::make_shared<OnceAnswer<std::optional<int>>>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(std::nullopt);
        return answer->future();
    }
    auto* card = new DialogCard(title);
    auto* text = new QLabel(message, card);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    card->body()->addWidget(text);
    QList<QPushButton*> pressed;
    for (int i = 0; i < buttons.size(); ++i)
        pressed.append(card->addButton(buttons[i], i == filled));
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    // An index outside the list, such as -1, leaves the dialog without a default button and
    // without preset focus.
    if (filled >= 0 && filled < pressed.size()) {
        overlay->setDefaultButton(pressed[filled]);
        pressed[filled]->setFocus(Qt::PopupFocusReason);
    }
    // Describes the same question as data, with the options in button order, so that an index
    // means the same in the request and in the dialog.
    PromptRequest request;
    request.kind = PromptRequest::Kind::pick;
    request.title = title;
    request.message = message;
    request.options = buttons;
    // A negative index stands for a dismissed dialog and becomes none; 0 is the first button, so
    // callers must tell none and 0 apart.
    answerByButtons(overlay, request, pressed, filled,
                    [answer](int i) { answer->give(i < 0 ? std::nullopt : std::optional<int>(i)); });
    return answer->future();
}

// What the project editor dialog hands back when it closes.
struct EditorAnswer {
    // False in a default-built answer, which is how cancelling is reported. The editor coroutine
    // reads the other fields only when this is true.
    bool save = false;
    QString name;
    quint32 color = 0;
    // None means the top level.
    std::optional<QString> parent;
};

// Used for both the text and the accessible name of the nest button. If the catalog does not hold
// the parent, only the prefix is shown.
QString parentLabel(const Catalog& catalog, const std::optional<QString>& parent) {
    if (!parent)
        return QStringLiteral("Top level");
    const auto p = catalog.project(*parent);
    return QStringLiteral("Inside ") + (p ? p->name : QString());
}

QFuture<EditorAnswer> openEditorDialog(QWidget* context, Catalog& catalog,
                                       const std::optional<Project>& project) {
    auto answer = std::make_shared<OnceAnswer<EditorAnswer>>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(EditorAnswer{});
        return answer->future();
    }
    // The working copy of the dialog. Swatch clicks and the nest list change it while the dialog
    // is open; the name stays in its line edit and is read when Save is pressed.
    auto state = std::make_shared<EditorAnswer>();
    state->color = project ? quint32(project->color) : 0xFF369307u;
    state->parent = project ? project->parentId : std::nullopt;
    // Handed to nestChoices so that a project is not offered as its own parent. A new project has
    // no id yet, so nothing is left out.
    const std::optional<QString> editedId = project ? std::optional<QString>(project->id) : std::nullopt;

    auto* card = new DialogCard(project ? QStringLiteral("Edit project") : QStringLiteral("New project"));
    auto* name = new QLineEdit(project ? project->name : QString(), card);
    // A longer stored name (sync, a quick-add line of another device) stays as it is.
    limitGrowth(name, Repo::kMaxProjectName);
    name->setAccessibleName(QStringLiteral("Name"));
    auto* nameLabel = new QLabel(QStringLiteral("Name"), card);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setBuddy(name);
    setTextStyle(nameLabel, TextStyle::labelMedium);
    nameLabel->setProperty("muted", true);
    card->setPreferredWidth(320);
    auto* namePair = new QVBoxLayout;
    namePair->setSpacing(4);
    namePair->addWidget(nameLabel);
    namePair->addWidget(name);
    card->body()->addLayout(namePair);
    auto* swatches = new SwatchGrid(state->color, true, card);
    card->body()->addWidget(swatches);
    auto* nest = new QPushButton(makeIcon(Icon::subdirectory, &ColorScheme::primary, 18),
                                 parentLabel(catalog, state->parent), card);
    nest->setAccessibleName(parentLabel(catalog, state->parent));
    card->body()->addWidget(nest, 0, Qt::AlignLeft);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* save = card->addButton(QStringLiteral("Save"), true);
    // No default button: Enter in the name field must not close the dialog.
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    name->setFocus(Qt::PopupFocusReason);

    QObject::connect(swatches, &SwatchGrid::picked, card, [state](quint32 c) { state->color = c; });
    // The list opened by the button is answered later, when the dialog may already be closed, so
    // the button is watched by a QPointer.
    QPointer<QPushButton> nestButton = nest;
    Catalog* cat = &catalog;
    QObject::connect(nest, &QPushButton::clicked, card, [state, nestButton, cat, editedId] {
        // The current parent is passed as the preselected value. The top level is written as an
        // empty string, which is also the id of the first row from nestChoices.
        QFuture<std::optional<QString>> chosen =
            pickFromList<QString>(nestButton, QStringLiteral("Nest inside"), nestChoices(*cat, editedId),
                                  state->parent.value_or(QString()));
        (void)chosen.then(nestButton.data(), [state, nestButton, cat](std::optional<QString> value) {
            // Three outcomes have to be kept apart: none means the list was dismissed and the
            // parent stays, an empty string means the top level, and anything else is the id of
            // the new parent.
            if (!value || !nestButton)
                return;
            state->parent = value->isEmpty() ? std::nullopt : std::optional<QString>(*value);
            const QString label = parentLabel(*cat, state->parent);
            nestButton->setText(label);
            nestButton->setAccessibleName(label);
        });
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, answer] {
        // The answer is given before finish(), because closing the overlay triggers the handler
        // further down, which answers as cancelled. The same order matters for Save.
        answer->give(EditorAnswer{});
        overlay->finish();
    });
    QObject::connect(save, &QPushButton::clicked, overlay, [overlay, answer, state, name] {
        // Takes colour and parent from the working copy and adds the name as it stands in the
        // field, without trimming.
        EditorAnswer a = *state;
        a.save = true;
        a.name = name->text();
        answer->give(a);
        overlay->finish();
    });
    // Covers a dialog closed by other means than its buttons; without it the awaiting coroutine
    // would never resume. The receiver is qApp and not the card, so the connection does not end
    // with the dialog's widgets.
    QObject::connect(overlay, &Overlay::closed, qApp, [answer] { answer->give(EditorAnswer{}); });
    return answer->future();
}

// Answers the id of the created or edited project, or none when the dialog was cancelled, the
// widget is no longer shown or the creation failed.
QCoro::Task<std::optional<QString>> runProjectEditor(QPointer<QWidget> context,
                                                     std::optional<QString> projectId) {
    Catalog& catalog = AppScope::of(context);
    Repo& repo = AppScope::repoOf(context);
    const std::optional<Project> project = projectId ? catalog.project(*projectId) : std::nullopt;
    // Remembered before the dialog opens, to tell later whether the parent was changed.
    const std::optional<QString> oldParent = project ? project->parentId : std::nullopt;
    QFuture<EditorAnswer> asked = openEditorDialog(context, catalog, project);
    const EditorAnswer a = co_await asked;
    if (!a.save || !isShown(context))
        co_return std::nullopt;
    if (!project) {
        // writeOk reports only success, so the new id travels through this shared slot, filled by
        // the continuation of the write.
        auto created = std::make_shared<std::optional<QString>>();
        const auto create = [&repo, a, created] {
            return repo.createProject(a.name, qint64(a.color), a.parent).then([created](const QString& id) {
                *created = id;
            });
        };
        QFuture<bool> written = writeOk(context, create, true);
        const bool ok = co_await written;
        co_return ok ? *created : std::nullopt;
    }
    const QString id = project->id;
    ProjectEdit edit;
    edit.name = a.name;
    edit.color = qint64(a.color);
    // The move is a write of its own and is left out when the parent is the same; two empty
    // parents compare equal, so a project that stays at the top level is not moved.
    const bool move = a.parent != oldParent;
    const auto write = [&repo, id, edit, a, move] {
        return toFuture(updateThenMove(repo, id, edit, a.parent, move));
    };
    QFuture<bool> written = writeOk(context, write, true);
    (void)co_await written;
    // Unlike creation, editing answers the id whether or not the write succeeded, because the
    // project exists either way.
    co_return id;
}

// ---- Menus

// The writes below are built outside their `co_await`: g++ 12 mishandles temporaries that
// live across a suspension.

QCoro::Task<void> runProjectMenu(QPointer<QWidget> context, QString projectId, QString key) {
    // Each key has its own branch, and an unknown key ends the coroutine without doing anything.
    // Catalog, repository and destinations are looked up before the first wait, while the widget
    // is still there.
    Catalog& catalog = AppScope::of(context);
    Repo& repo = AppScope::repoOf(context);
    const Destinations& to = Destinations::of(context);
    if (key == QLatin1String("edit")) {
        // An installed destination takes the place of the built-in editor. The result is not
        // needed, but awaiting it keeps the menu's future open until the editor is done.
        QFuture<std::optional<QString>> edited = to.showProjectEditor
                                                     ? to.showProjectEditor(context, projectId)
                                                     : showProjectEditor(context, projectId);
        (void)co_await edited;
    } else if (key == QLatin1String("section")) {
        QFuture<std::optional<QString>> asked = promptText(
            context, QStringLiteral("New section"), QStringLiteral("Add"), QStringLiteral("Section name"));
        const std::optional<QString> name = co_await asked;
        // Stops on a dismissed prompt, on a name of nothing but spaces, and when the widget went
        // away during the wait. Trimming is only for this test; the text is passed on as typed.
        if (!name || trimmed(*name).isEmpty() || !isShown(context))
            co_return;
        const QString text = *name;
        const auto write = [&repo, projectId, text] {
            return ignoreValue(repo.createSection(projectId, text));
        };
        QFuture<bool> written = writeOk(context, write, true);
        (void)co_await written;
    } else if (key == QLatin1String("notes") || key == QLatin1String("share")) {
        // Both keys differ only in the page they open. The builder is copied, so the closure
        // handed to the stack does not depend on the destinations object.
        const auto page = key == QLatin1String("notes") ? to.projectNotes : to.share;
        QFuture<void> closed =
            pushAndWait(context, [page, projectId](QWidget* parent) { return page(parent, projectId); });
        co_await closed;
    } else if (key == QLatin1String("duplicate")) {
        const auto write = [&repo, projectId] { return ignoreValue(repo.duplicateProject(projectId)); };
        QFuture<bool> written = writeOk(context, write, true);
        const bool ok = co_await written;
        if (ok && isShown(context))
            showMessage(context, QStringLiteral("Project duplicated"));
    } else if (key == QLatin1String("export")) {
        if (to.exportProject) {
            QFuture<void> exported = to.exportProject(context, projectId);
            co_await exported;
        }
    } else if (key == QLatin1String("template")) {
        // Only supplies the suggested template name; if the catalog does not know the project, the
        // prompt starts empty.
        const auto project = catalog.project(projectId);
        QFuture<std::optional<QString>> asked =
            promptText(context, QStringLiteral("Save as template"), QStringLiteral("Save"),
                       QStringLiteral("Template name"), project ? project->name : QString());
        const std::optional<QString> name = co_await asked;
        if (!name || trimmed(*name).isEmpty() || !isShown(context))
            co_return;
        const QString text = *name;
        const auto write = [&repo, projectId, text] { return repo.saveTemplate(text, projectId); };
        QFuture<bool> written = writeOk(context, write, true);
        const bool ok = co_await written;
        if (ok && isShown(context))
            showMessage(context, QStringLiteral("Template saved. Dates were left out."));
    } else if (key == QLatin1String("archive")) {
        const auto write = [&repo, projectId] {
            ProjectEdit edit;
            edit.isArchived = true;
            return repo.updateProject(projectId, edit);
        };
        QFuture<bool> written = writeOk(context, write, false);
        const bool ok = co_await written;
        if (!ok || !isShown(context))
            co_return;
        // The bar lives on the window, so it outlasts the popped page.
        QWidget* surface = OverlayHost::of(context)->surface();
        // The page may be destroyed by the pop, which is why the surface was fetched before it and
        // the context is not used after it.
        popPage(context);
        // Writes the opposite flag through the repository. It captures just the id and the
        // repository, as the page that started the action is gone by then.
        showUndo(surface, QStringLiteral("Project archived"), [&repo, projectId]() -> QFuture<void> {
            ProjectEdit edit;
            edit.isArchived = false;
            return repo.updateProject(projectId, edit);
        });
    } else if (key == QLatin1String("delete")) {
        // Takes one snapshot of the watched list; it is needed only for the count that decides the
        // message and the buttons.
        QFuture<TaskList> firstList = firstOf(repo.watchProjectTasks(projectId, false));
        const TaskList tasks = co_await firstList;
        if (!isShown(context))
            co_return;
        const int count = int(tasks.size());
        // With 3 tasks the buttons are Cancel (0), Move to Inbox (1) and Delete tasks too (2), so
        // last is 2. With none they are Cancel (0) and Delete (1), so last is 1. Cancel has to
        // stay at index 0 and the full deletion at the end, because the checks below go by
        // position.
        QStringList buttons{QStringLiteral("Cancel")};
        if (count > 0)
            buttons.append(QStringLiteral("Move to Inbox"));
        buttons.append(count > 0 ? QStringLiteral("Delete tasks too") : QStringLiteral("Delete"));
        const int last = int(buttons.size()) - 1;
        QFuture<std::optional<int>> asked = chooseAction(context, QStringLiteral("Delete project?"),
                                                         deleteProjectMessage(count), buttons, last);
        const std::optional<int> pressed = co_await asked;
        if (!pressed || *pressed == 0 || !isShown(context))
            co_return;
        // True for the last button in both layouts, so the plain Delete of a project without tasks
        // passes true as well. Only Move to Inbox gives false.
        const bool deleteTasks = *pressed == last;
        // Receives the task ids the deletion answers with; the undo hands exactly these back to be
        // restored.
        auto trashed = std::make_shared<QList<QString>>();
        const auto write = [&repo, projectId, deleteTasks, trashed] {
            return repo.deleteProject(projectId, deleteTasks).then([trashed](const QList<QString>& ids) {
                *trashed = ids;
            });
        };
        QFuture<bool> written = writeOk(context, write, false);
        const bool ok = co_await written;
        if (!ok || !isShown(context))
            co_return;
        QWidget* surface = OverlayHost::of(context)->surface();
        popPage(context);
        // Copied out of the shared slot so that the undo closure owns its list for as long as the
        // bar may call it.
        const QList<QString> ids = *trashed;
        showUndo(surface, QStringLiteral("Project deleted"), [&repo, projectId, ids]() -> QFuture<void> {
            return toFuture(restoreProjectAndTasks(repo, projectId, ids));
        });
    }
}

// The section is taken by value, so its id and name stay as they were when the menu was used, even
// if the list is rebuilt during a wait.
QCoro::Task<void> runSectionMenu(QPointer<QWidget> context, Section section, QString key) {
    Repo& repo = AppScope::repoOf(context);
    const QString id = section.id;
    if (key == QLatin1String("add")) {
        const Destinations& to = Destinations::of(context);
        // Presets the project and the section, so a task added from this menu starts out in the
        // section it was opened on.
        QuickAddDefaults defaults;
        defaults.defaultProjectId = section.projectId;
        defaults.defaultSectionId = section.id;
        if (to.showQuickAdd) {
            QFuture<void> closed = to.showQuickAdd(context, defaults);
            co_await closed;
        }
    } else if (key == QLatin1String("rename")) {
        QFuture<std::optional<QString>> asked =
            promptText(context, QStringLiteral("Rename section"), QStringLiteral("Save"), {}, section.name);
        const std::optional<QString> name = co_await asked;
        if (!name || trimmed(*name).isEmpty())
            co_return;
        const QString text = *name;
        const auto write = [&repo, id, text] {
            SectionEdit edit;
            edit.name = text;
            return repo.updateSection(id, edit);
        };
        QFuture<bool> written = writeOk(context, write, false);
        (void)co_await written;
    } else if (key == QLatin1String("archive")) {
        const auto write = [&repo, id] {
            SectionEdit edit;
            edit.isArchived = true;
            return repo.updateSection(id, edit);
        };
        QFuture<bool> written = writeOk(context, write, false);
        const bool ok = co_await written;
        if (!ok || !isShown(context))
            co_return;
        // The page stays open here, so the bar can be shown from the context itself; archiving a
        // project pops its page and needs the surface instead.
        showUndo(context, QStringLiteral("Section archived"), [&repo, id]() -> QFuture<void> {
            SectionEdit edit;
            edit.isArchived = false;
            return repo.updateSection(id, edit);
        });
    } else if (key == QLatin1String("delete")) {
        QFuture<bool> asked = confirm(context, QStringLiteral("Delete section?"),
                                      QStringLiteral("Its tasks stay in the project, without a section."),
                                      QStringLiteral("Delete"));
        const bool yes = co_await asked;
        if (!yes)
            co_return;
        // No undo bar follows this write, so the confirmation above is the one point at which the
        // user can still stop it.
        const auto write = [&repo, id] { return repo.deleteSection(id); };
        QFuture<bool> written = writeOk(context, write, false);
        (void)co_await written;
    }
}

QCoro::Task<void> runLabelMenu(QPointer<QWidget> context, QString labelId, QString key) {
    Catalog& catalog = AppScope::of(context);
    Repo& repo = AppScope::repoOf(context);
    const std::optional<Label> label = catalog.label(labelId);
    // A label the catalog no longer holds ends every action here, before any dialog opens.
    if (!label)
        co_return;
    if (key == QLatin1String("rename")) {
        QFuture<std::optional<QString>> asked =
            promptText(context, QStringLiteral("Rename label"), QStringLiteral("Save"), {}, label->name);
        const std::optional<QString> name = co_await asked;
        if (!name || !isShown(context))
            co_return;
        const QString text = *name;
        const auto write = [&repo, labelId, text] {
            LabelEdit edit;
            edit.name = text;
            return repo.updateLabel(labelId, edit);
        };
        QFuture<bool> written = writeOk(context, write, true);
        (void)co_await written;
    } else if (key == QLatin1String("merge")) {
        QList<QPair<QString, QString>> choices;
        // Offers all labels but this one, so a label cannot be merged into itself.
        for (const Label& l : catalog.labels()) {
            if (l.id != labelId)
                choices.append({l.id, l.name});
        }
        if (choices.isEmpty()) {
            showMessage(context, QStringLiteral("There is no other label to merge into."));
            co_return;
        }
        const QString title = QStringLiteral("Merge \"") + label->name + QStringLiteral("\" into");
        QFuture<std::optional<QString>> asked = pickFromList<QString>(context, title, choices);
        const std::optional<QString> target = co_await asked;
        if (!target || !isShown(context))
            co_return;
        const QString into = *target;
        // The order of the arguments counts: the label of this menu comes first, the chosen target
        // second.
        const auto write = [&repo, labelId, into] { return repo.mergeLabels(labelId, into); };
        QFuture<bool> written = writeOk(context, write, false);
        const bool ok = co_await written;
        // The page is left only after a successful write; on failure it stays as it is.
        if (ok && isShown(context))
            popPage(context);
    } else if (key == QLatin1String("delete")) {
        QFuture<bool> asked =
            confirm(context, QStringLiteral("Delete label?"),
                    QStringLiteral("It is removed from every task. The tasks themselves stay."),
                    QStringLiteral("Delete"));
        const bool yes = co_await asked;
        if (!yes)
            co_return;
        const auto write = [&repo, labelId] { return repo.deleteLabel(labelId); };
        QFuture<bool> written = writeOk(context, write, false);
        const bool ok = co_await written;
        if (ok && isShown(context))
            popPage(context);
    }
}

// Keeps a routine's failure that escaped (a programming error) away from the event loop.
QFuture<void> reported(QWidget* context, QCoro::Task<void> task) {
    QPointer<QWidget> ctx = context;
    // The continuation takes the future itself and not its value, so it runs after a failure too.
    // waitForFinished does not block at that point; it rethrows the stored exception for the
    // catch. The future handed back then finishes normally.
    return toFuture(std::move(task)).then(qApp, [ctx](QFuture<void> f) {
        try {
            f.waitForFinished();
        } catch (...) {
            reportUnexpected(ctx, std::current_exception());
        }
    });
}

} // namespace

// ---- Swatches

ColorSwatch::ColorSwatch(quint32 color, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color) {
    // The checked state is what paintEvent reads to draw the tick.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Computed on a QRectF because QRect::center() rounds to whole pixels: for a width of 36 it
    // gives 17 instead of 18, and the circles would sit off centre.
    const QPointF centre = QRectF(rect()).center();
    if (hasKeyboardFocus(this)) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        // With a pen of 2 the ring covers radius 15.5 to 17.5, which leaves a gap of 1.5 around
        // the disc of radius 14.
        p.drawEllipse(centre, 16.5, 16.5);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(m_color));
    p.drawEllipse(centre, 14, 14);
    if (isChecked()) {
        // A check mark of size 16, drawn as a stroke so it needs no icon font.
        QPainterPath tick;
        tick.moveTo(centre + QPointF(-6, 0));
        tick.lineTo(centre + QPointF(-2, 4.5));
        tick.lineTo(centre + QPointF(6.5, -4.5));
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick is an open path; with a brush set, drawPath would also fill the area between
        // its strokes.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

SwatchGrid::SwatchGrid(quint32 chosen, bool named, QWidget* parent)
    : QWidget(parent)
    , m_chosen(chosen) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setSpacing(4);
    for (int i = 0; i < int(projectPalette.size()); ++i) {
        auto* swatch = new ColorSwatch(projectPalette[size_t(i)], this);
        if (named)
            swatch->setAccessibleName(QStringLiteral("Colour"));
        // A colour that is not in the palette checks no swatch, but it stays in m_chosen.
        swatch->setChecked(swatch->color() == chosen);
        // Fills row by row: with 8 columns, swatch 10 lands in row 1, column 2.
        grid->addWidget(swatch, i / kSwatchColumns, i % kSwatchColumns);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] {
            // A click toggles a checkable button before this runs, so clicking the chosen swatch
            // would uncheck it. Setting all the checks again from the colour puts that right and
            // clears the previous choice.
            setChosen(swatch->color());
            Q_EMIT picked(swatch->color());
        });
        m_swatches.append(swatch);
    }
}

// Does not emit picked, so setting the colour from code does not come back as a user's choice.
void SwatchGrid::setChosen(quint32 color) {
    m_chosen = color;
    for (ColorSwatch* s : m_swatches)
        s->setChecked(s->color() == color);
}

// ---- Pure parts

QList<QPair<QString, QString>> nestChoices(const Catalog& catalog, const std::optional<QString>& editedId) {
    // The first row has an empty id, which the editor dialog reads back as no parent.
    QList<QPair<QString, QString>> out{{QString(), QStringLiteral("Top level")}};
    for (const auto& [project, depth] : catalog.projectTree()) {
        if (editedId && project.id == *editedId)
            continue;
        // Shows the nesting by indenting four spaces a level, so depth 2 puts eight before the
        // name.
        out.append({project.id, QString(depth * 4, QLatin1Char(' ')) + project.name});
    }
    return out;
}

QString deleteProjectMessage(int openTasks) {
    // Without open tasks there is nothing to ask, so the text only tells what happens. Otherwise 1
    // gives "its 1 open task?" and 3 gives "its 3 open tasks?".
    if (openTasks <= 0)
        return QStringLiteral("The project goes to the trash for 30 days.");
    return QStringLiteral("What should happen to its ") + QString::number(openTasks) +
           QStringLiteral(" open task") + (openTasks == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral("?");
}

// ---- Entry points

QFuture<std::optional<QString>> showProjectEditor(QWidget* context, const std::optional<QString>& projectId) {
    QPointer<QWidget> ctx = context;
    // The continuation receives the future, so result() rethrows a failure inside the try. It is
    // reported and becomes none, which callers already handle as a cancelled editor.
    return toFuture(runProjectEditor(ctx, projectId)).then(qApp, [ctx](QFuture<std::optional<QString>> f) {
        try {
            return f.result();
        } catch (...) {
            reportUnexpected(ctx, std::current_exception());
            return std::optional<QString>();
        }
    });
}

QFuture<void> projectMenu(QWidget* context, const QString& projectId, const QString& key) {
    // The coroutine's parameters are values, so the id and key are copied into it and the caller's
    // strings need not outlive this call. The same holds for the two menus below.
    return reported(context, runProjectMenu(context, projectId, key));
}

QFuture<void> sectionMenu(QWidget* context, const Section& section, const QString& key) {
    return reported(context, runSectionMenu(context, section, key));
}

QFuture<void> labelMenu(QWidget* context, const QString& labelId, const QString& key) {
    return reported(context, runLabelMenu(context, labelId, key));
}

} // namespace kelvarin
