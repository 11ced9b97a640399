/*
 * Builds the block of editable fields on a task's detail page, from due date down to assignee,
 * along with the dialog that picks labels. buildFields reads a Task and the Catalog once and
 * stacks one row per field, leaving out rows that do not apply. A click typically finds the page,
 * opens a picker, and, if an answer comes back and the page still fits, sends the change to Repo
 * through guarded. Plain fields travel as a TaskEdit through write, while reminders, moves and
 * assignment call their own Repo methods. The handlers do not relabel their chips, so a new value
 * appears once the rows are built again from a fresh Task.
 */
#include "core/date_parser.h"
#include "core/reminder.h"
#include "data/repository/repo.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/kit/theme_follow.h"
#include "ui/kit/date_picker.h"
#include "ui/kit/date_text.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin::detail_page {

namespace {

Repo& repoOf(QWidget* w) {
    return AppScope::repoOf(w);
}

// Sends one edit to the repository through guarded. The closure holds its own copies of the id and
// the edit plus a bare Repo pointer, so it does not depend on the caller's locals. The context
// must be alive at the call, since the Repo is looked up from it.
void write(QWidget* context, const QString& taskId, const TaskEdit& edit) {
    Repo* repo = &repoOf(context);
    guarded(context, [repo, taskId, edit] { return repo->updateTask(taskId, edit); });
}

// The chip is also the context object of the connection, so onRemove can no longer be called once
// the chip is deleted. The chip does not take itself out of the layout here; it only reports the
// click.
QWidget* removableChip(QWidget* parent, const QString& text, const QIcon& icon,
                       std::function<void()> onRemove) {
    auto* chip = new RemovableChip(text, icon, parent);
    QObject::connect(chip, &RemovableChip::removed, chip, std::move(onRemove));
    return chip;
}

// Picks the day the calendar opens on: the stored date if it parses, otherwise the day of now.
// Text that does not parse is treated like a missing date, not as an error.
QDate pickerStart(const std::optional<QString>& stored, const QDateTime& now) {
    if (stored) {
        if (std::optional<QDate> d = parseIsoDate(*stored))
            return *d;
    }
    return now.date();
}

// Opens the date picker over the fixed range (initial moved into it).
QFuture<std::optional<QDate>> pickDay(QWidget* context, const std::optional<QString>& stored,
                                      const QDateTime& now, const QString& help = {}) {
    // The range follows the year of now: with now in 2024 it runs from 1 January 2022 to 1 January
    // 2034, so the last year offers only its first day.
    const QDate first(now.date().year() - 2, 1, 1);
    const QDate last(now.date().year() + 10, 1, 1);
    return pickDate(context, pickerStart(stored, now), first, last, AppScope::of(context).weekStart(), help);
}

// Builds the due chips according to what the task has. With no date it offers Today and Tomorrow;
// with a date it offers a time chip and Clear. The handlers capture the id and the stored values
// by copy, because the Task reference need not outlive this call.
QWidget* dueRow(QWidget* parent, const Task& task, const QDateTime& now) {
    auto* box = new QWidget(parent);
    auto* flow = new FlowLayout(box);
    const QString id = task.id;
    QPointer<QWidget> ctx(box);

    auto* date = new Chip(task.dueDate ? dueLabel(*task.dueDate, now) : QStringLiteral("No date"), box);
    date->setObjectName(QStringLiteral("dueDateChip"));
    QObject::connect(date, &QPushButton::clicked, box, [ctx, id, stored = task.dueDate, now] {
        // The page is looked up at the click and carried into the continuation instead of the row.
        // A pointer to the row would turn null if the row were deleted while the picker is open,
        // and the answer would be lost.
        const QPointer<QWidget> page(NavStack::pageOf(ctx));
        pickDay(page, stored, now).then(qApp, [ctx = page, id](const std::optional<QDate>& picked) {
            // No value means the picker was left without a choice, which must not be confused with
            // clearing the date. stillShows is asked after the wait, because the page can change
            // or go away in the meantime.
            if (!picked || !stillShows(ctx, id))
                return;
            TaskEdit e;
            e.dueDate = formatDate(*picked);
            write(ctx, id, e);
        });
    });
    flow->addWidget(date);

    // A time can be added or changed only once there is a date.
    if (task.dueDate) {
        // A stored time that does not parse leaves minutes empty, so the time picker opens without
        // a preset while the chip still gets its label from the stored text.
        const std::optional<int> minutes = task.dueTime ? parseClock(*task.dueTime) : std::nullopt;
        auto* time = new Chip(task.dueTime ? timeLabel(box, *task.dueTime) : QStringLiteral("Add time"), box);
        time->setObjectName(QStringLiteral("dueTimeChip"));
        if (!task.dueTime)
            setThemedIcon(time, [] { return makeIcon(Icon::clock, currentScheme().outline, 18); });
        QObject::connect(time, &QPushButton::clicked, box, [ctx, id, minutes] {
            const QPointer<QWidget> page(NavStack::pageOf(ctx));
            askTime(page, minutes).then(qApp, [ctx = page, id](const std::optional<int>& picked) {
                if (!picked || !stillShows(ctx, id))
                    return;
                TaskEdit e;
                e.dueTime = formatTime(*picked, true);
                write(ctx, id, e);
            });
        });
        flow->addWidget(time);
    }
    // This depends on the time alone, so a task that has a time but no date still gets a way to
    // drop it.
    if (task.dueTime) {
        auto* remove = new Chip(QStringLiteral("Remove time"), box);
        setThemedIcon(remove, [] { return makeIcon(Icon::close, currentScheme().outline, 18); });
        QObject::connect(remove, &QPushButton::clicked, box, [ctx, id] {
            TaskEdit e;
            e.dueTime = std::nullopt;
            write(ctx, id, e);
        });
        flow->addWidget(remove);
    }
    if (!task.dueDate) {
        auto* today = new Chip(QStringLiteral("Today"), box);
        QObject::connect(today, &QPushButton::clicked, box, [ctx, id] {
            TaskEdit e;
            // The clock is read at the click, not taken from the now the row was built with. A row
            // built at 23:50 on 4 March and clicked at 00:10 writes 5 March.
            e.dueDate = formatDate(Clock::now().date());
            write(ctx, id, e);
        });
        auto* tomorrow = new Chip(QStringLiteral("Tomorrow"), box);
        // The next calendar date: 24 hours after midnight is still today on a 25-hour day.
        QObject::connect(tomorrow, &QPushButton::clicked, box, [ctx, id] {
            TaskEdit e;
            e.dueDate = formatDate(Clock::now().date().addDays(1));
            write(ctx, id, e);
        });
        flow->addWidget(today);
        flow->addWidget(tomorrow);
    } else {
        auto* clear = new Chip(QStringLiteral("Clear"), box);
        QObject::connect(clear, &QPushButton::clicked, box, [ctx, id] {
            // Time and recurrence go together with the date. buildFields shows the Repeat row only
            // for a task with a due date, so a rule left behind would have no row to edit it.
            TaskEdit e;
            e.dueDate = std::nullopt;
            e.dueTime = std::nullopt;
            e.recurrence = std::nullopt;
            write(ctx, id, e);
        });
        flow->addWidget(clear);
    }
    return box;
}

// Shows the recurrence text as it is stored. A missing rule and an empty one look the same here:
// both read as not repeating and both start the dialog with empty text.
QWidget* repeatRow(QWidget* parent, const Task& task) {
    const QString rule = task.recurrence.value_or(QString());
    auto* chip = new Chip(rule.isEmpty() ? QStringLiteral("Does not repeat") : rule, parent);
    chip->setObjectName(QStringLiteral("repeatChip"));
    QPointer<QWidget> ctx(chip);
    const QString id = task.id;
    QObject::connect(chip, &QPushButton::clicked, chip, [ctx, id, rule] {
        const QPointer<QWidget> page(NavStack::pageOf(ctx));
        askRepeat(page, rule).then(qApp, [ctx = page, id](const std::optional<QString>& text) {
            if (!text || !stillShows(ctx, id))
                return;
            TaskEdit e;
            // The dialog has three outcomes: no value is a cancel and has already returned, empty
            // text removes the rule, and other text replaces it. Both branches name Value<QString>
            // because the conditional operator needs a common type.
            e.recurrence = text->isEmpty() ? Value<QString>(std::nullopt) : Value<QString>(*text);
            write(ctx, id, e);
        });
    });
    return chip;
}

// The deadline is kept apart from the due date: it has no time chip, and its Clear touches neither
// the due date nor the recurrence.
QWidget* deadlineRow(QWidget* parent, const Task& task, const QDateTime& now) {
    auto* box = new QWidget(parent);
    auto* flow = new FlowLayout(box);
    QPointer<QWidget> ctx(box);
    const QString id = task.id;
    auto* chip = new Chip(task.deadline ? dueLabel(*task.deadline, now) : QStringLiteral("No deadline"), box);
    chip->setObjectName(QStringLiteral("deadlineChip"));
    QObject::connect(chip, &QPushButton::clicked, box, [ctx, id, stored = task.deadline, now] {
        const QPointer<QWidget> page(NavStack::pageOf(ctx));
        pickDay(page, stored, now, QStringLiteral("Deadline"))
            .then(qApp, [ctx = page, id](const std::optional<QDate>& picked) {
                if (!picked || !ctx)
                    return;
                TaskEdit e;
                e.deadline = formatDate(*picked);
                write(ctx, id, e);
            });
    });
    flow->addWidget(chip);
    if (task.deadline) {
        auto* clear = new Chip(QStringLiteral("Clear"), box);
        clear->setObjectName(QStringLiteral("clearDeadline"));
        QObject::connect(clear, &QPushButton::clicked, box, [ctx, id] {
            TaskEdit e;
            e.deadline = std::nullopt;
            write(ctx, id, e);
        });
        flow->addWidget(clear);
    }
    return box;
}

// Minutes are stored as a 64-bit number but the dialog and the formatter work with int, so the
// value is narrowed here and widened again when written.
QWidget* durationRow(QWidget* parent, const Task& task) {
    const std::optional<int> minutes =
        task.durationMinutes ? std::optional<int>(int(*task.durationMinutes)) : std::nullopt;
    auto* chip = new Chip(minutes ? formatDuration(*minutes) : QStringLiteral("No duration"), parent);
    chip->setObjectName(QStringLiteral("durationChip"));
    QPointer<QWidget> ctx(chip);
    const QString id = task.id;
    QObject::connect(chip, &QPushButton::clicked, chip, [ctx, id, minutes] {
        const QPointer<QWidget> page(NavStack::pageOf(ctx));
        askDuration(page, minutes).then(qApp, [ctx = page, id](const std::optional<int>& picked) {
            if (!picked || !stillShows(ctx, id))
                return;
            TaskEdit e;
            // Zero is the dialog's way of saying no duration, so it is stored as null: 0 clears
            // the field, 45 stores 45.
            e.durationMinutes = *picked == 0 ? Value<qint64>(std::nullopt) : Value<qint64>(qint64(*picked));
            write(ctx, id, e);
        });
    });
    return chip;
}

// Reminders are not part of the Task, so this row watches them through a LiveView instead of
// reading them once. The due time flag, the automatic reminder and the clock format are copied
// now; a change to those shows only when the whole row is built again.
QWidget* remindersRow(QWidget* parent, Catalog& catalog, const Task& task) {
    Repo* repo = &catalog.repo();
    const QString id = task.id;
    const bool hasTime = task.dueTime.has_value();
    const std::optional<int> automatic = catalog.autoReminder();
    const bool use24h = catalog.use24h();
    auto build = [repo, id, hasTime, automatic,
                  use24h](QWidget* host, const std::optional<QList<Reminder>>& value) -> QWidget* {
        auto* box = new QWidget(host);
        auto* flow = new FlowLayout(box);
        // A missing value counts as an empty list, so the row can be drawn, with its add chip,
        // without a list in hand.
        const QList<Reminder> reminders = value.value_or(QList<Reminder>());
        QPointer<QWidget> ctx(box);
        for (const Reminder& r : reminders) {
            // A spec that does not decode is shown as its raw text, which keeps the reminder
            // visible and removable. Removal goes by the reminder's id and never needs the decoded
            // form.
            const std::optional<ReminderSpec> spec = ReminderSpec::decode(r.spec);
            const QString text = spec ? spec->describe(use24h) : r.spec;
            const QString reminderId = r.id;
            flow->addWidget(removableChip(box, text, {}, [ctx, repo, reminderId] {
                guarded(ctx, [repo, reminderId] { return repo->removeReminder(reminderId); });
            }));
        }
        // The automatic reminder is shown only when the task has a due time, a default is set and
        // no explicit reminder exists. Its chip is disabled because there is no Reminder entry
        // behind it to remove.
        if (reminders.isEmpty() && hasTime && automatic) {
            auto* chip = new Chip(
                QStringLiteral("Automatic: ") + ReminderSpec::before(*automatic).describe(use24h), box);
            setThemedIcon(chip, [] { return makeIcon(Icon::sparkle, currentScheme().outline, 18); });
            chip->setEnabled(false);
            flow->addWidget(chip);
        }
        auto* add = new Chip(QStringLiteral("Reminder"), box);
        setThemedIcon(add, [] { return makeIcon(Icon::plus, currentScheme().outline, 18); });
        QObject::connect(add, &QPushButton::clicked, box, [ctx, repo, id, hasTime] {
            const QPointer<QWidget> page(NavStack::pageOf(ctx));
            askReminder(page, hasTime)
                .then(qApp, [ctx = page, repo, id](const std::optional<ReminderSpec>& spec) {
                    if (!spec || !stillShows(ctx, id))
                        return;
                    const ReminderSpec s = *spec;
                    guarded(ctx, [repo, id, s] { return repo->addReminder(id, s); });
                });
        });
        flow->addWidget(add);
        return box;
    };
    return new LiveView<QList<Reminder>>(
        parent, [repo, id] { return repo->watchReminders(id); }, build, id);
}

QWidget* priorityRow(QWidget* parent, const Task& task) {
    // Priorities run from 1 to 4 and segment indexes from 0 to 3. Priority 3 becomes index 2 and
    // is written back as 2 + 1. Clamping keeps the index valid for odd stored values: 0 selects P1
    // and 7 selects P4.
    const int current = std::clamp(int(task.priority), 1, 4) - 1;
    auto* choice = new SegmentedChoice(
        {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4")}, current,
        parent);
    choice->setAccessibleName(QStringLiteral("Priority"));
    QPointer<QWidget> ctx(choice);
    const QString id = task.id;
    QObject::connect(choice, &SegmentedChoice::changed, choice, [ctx, id, current](int index) {
        if (index == current)
            return;
        TaskEdit e;
        e.priority = index + 1;
        write(ctx, id, e);
    });
    return choice;
}

// Shows the project and lets the user move the task. A subtask gets plain text, so it cannot be
// moved on its own from here. A project the catalog does not find gives an empty name.
QWidget* projectRow(QWidget* parent, Catalog& catalog, const Task& task) {
    const std::optional<Project> project = catalog.project(task.projectId);
    const QString name = project ? project->name : QString();
    if (task.parentId)
        return plainText(name, parent);
    auto* button = new QPushButton(name, parent);
    button->setProperty("kind", QStringLiteral("text"));
    button->setAccessibleName(QStringLiteral("Project"));
    button->setIcon(
        makeIcon(Icon::disc, QColor::fromRgba(quint32(CatalogColors::colorOf(catalog, task.projectId))), 12));
    QPointer<QWidget> ctx(button);
    Repo* repo = &catalog.repo();
    const QString id = task.id;
    const QString current = task.projectId;
    QList<QPair<QString, QString>> options{{QStringLiteral("inbox"), QStringLiteral("Inbox")}};
    // Nesting is shown by leading spaces, four per level, so a project at depth 2 has eight before
    // its name. The indent is only in the label; the id stays as it is.
    for (const auto& [p, depth] : catalog.projectTree())
        options.append({p.id, QString(depth * 4, QLatin1Char(' ')) + p.name});
    QObject::connect(button, &QPushButton::clicked, button, [ctx, repo, id, current, options] {
        const QPointer<QWidget> page(NavStack::pageOf(ctx));
        pickFromList<QString>(page, QStringLiteral("Move to project"), options, current)
            .then(qApp, [ctx = page, repo, id, current](const std::optional<QString>& chosen) {
                // Picking the project the task is already in is dropped, so it causes no move.
                if (!chosen || *chosen == current || !stillShows(ctx, id))
                    return;
                const QString target = *chosen;
                // This comes before the move is requested, so text shown on the page is handed
                // over ahead of the change of project.
                writeShownText(ctx);
                guarded(ctx, [repo, id, target] { return repo->moveTask(id, target); });
            });
    });
    return button;
}

// Moves the task between sections of its present project. An empty id stands for no section in the
// option list, because a missing answer from the picker already means cancel.
QWidget* sectionRow(QWidget* parent, Catalog& catalog, const Task& task, const QList<Section>& sections) {
    const std::optional<Section> section = catalog.section(task.sectionId);
    auto* button = new QPushButton(section ? section->name : QStringLiteral("No section"), parent);
    button->setProperty("kind", QStringLiteral("text"));
    button->setAccessibleName(QStringLiteral("Section"));
    QList<QPair<QString, QString>> options{{QString(), QStringLiteral("No section")}};
    for (const Section& s : sections)
        options.append({s.id, s.name});
    QPointer<QWidget> ctx(button);
    Repo* repo = &catalog.repo();
    const QString id = task.id;
    const QString projectId = task.projectId;
    const QString current = task.sectionId.value_or(QString());
    QObject::connect(button, &QPushButton::clicked, button, [ctx, repo, id, projectId, current, options] {
        const QPointer<QWidget> page(NavStack::pageOf(ctx));
        pickFromList<QString>(page, QStringLiteral("Section"), options, current)
            .then(qApp, [ctx = page, repo, id, projectId](const std::optional<QString>& chosen) {
                if (!chosen || !stillShows(ctx, id))
                    return;
                const std::optional<QString> target =
                    chosen->isEmpty() ? std::nullopt : std::optional(*chosen);
                writeShownText(ctx);
                // The project id is passed along unchanged and only the section differs; a null
                // target takes the task out of its section.
                guarded(ctx, [repo, id, projectId, target] { return repo->moveTask(id, projectId, target); });
            });
    });
    return button;
}

// Shows one removable chip per label and a chip that opens the label dialog. The catalog is kept
// as a bare pointer for that click, so it must outlive the row; the task and its labels are
// copied.
QWidget* labelsRow(QWidget* parent, Catalog& catalog, const Task& task, const QList<Label>& labels) {
    auto* box = new QWidget(parent);
    auto* flow = new FlowLayout(box);
    QPointer<QWidget> ctx(box);
    const QString id = task.id;
    QList<QString> ids;
    for (const Label& l : labels)
        ids.append(l.id);
    for (const Label& l : labels) {
        // An edit carries the full list of label ids, not a difference, so each chip prepares the
        // list without its own label. With a, b and c, removing b writes a and c.
        QList<QString> rest = ids;
        rest.removeAll(l.id);
        flow->addWidget(removableChip(
            box, l.name, makeIcon(Icon::tagFilled, QColor::fromRgba(quint32(l.color)), 14), [ctx, id, rest] {
                TaskEdit e;
                e.labelIds = rest;
                write(ctx, id, e);
            }));
    }
    auto* add = new Chip(QStringLiteral("Label"), box);
    setThemedIcon(add, [] { return makeIcon(Icon::plus, currentScheme().outline, 18); });
    Catalog* cat = &catalog;
    QObject::connect(add, &QPushButton::clicked, box, [ctx, cat, task, labels] {
        if (ctx)
            pickLabels(NavStack::pageOf(ctx), *cat, task, labels);
    });
    flow->addWidget(add);
    return box;
}

// Offers Nobody plus the members of the shared project. The button is disabled when the catalog
// says the project cannot be edited, so the current assignee stays readable. Without sharing data,
// Nobody is the only option.
QWidget* assigneeRow(QWidget* parent, Catalog& catalog, const Task& task) {
    auto* button = new QPushButton(
        task.assigneeId ? catalog.displayName(task.assigneeId) : QStringLiteral("Nobody"), parent);
    button->setProperty("kind", QStringLiteral("text"));
    button->setAccessibleName(QStringLiteral("Assigned to"));
    setThemedIcon(button, [] { return makeIcon(Icon::person, currentScheme().outline, 18); });
    button->setEnabled(catalog.canEdit(task.projectId));
    QList<QPair<QString, QString>> options{{QString(), QStringLiteral("Nobody")}};
    if (std::optional<SharedProject> shared = catalog.sharedOf(task.projectId)) {
        for (const ShareMember& m : shared->members) {
            const bool me = catalog.myUserId() && m.id == *catalog.myUserId();
            options.append({m.id, me ? m.name + QStringLiteral(" (you)") : m.name});
        }
    }
    QPointer<QWidget> ctx(button);
    Repo* repo = &catalog.repo();
    const QString id = task.id;
    const QString current = task.assigneeId.value_or(QString());
    QObject::connect(button, &QPushButton::clicked, button, [ctx, repo, id, current, options] {
        const QPointer<QWidget> page(NavStack::pageOf(ctx));
        pickFromList<QString>(page, QStringLiteral("Assign to"), options, current)
            .then(qApp, [ctx = page, repo, id](const std::optional<QString>& chosen) {
                if (!chosen || !stillShows(ctx, id))
                    return;
                // The empty id of the Nobody option becomes null, which removes the assignee. A
                // cancelled picker has returned above and changes nothing.
                const std::optional<QString> who = chosen->isEmpty() ? std::nullopt : std::optional(*chosen);
                guarded(ctx, [repo, id, who] { return repo->assignTask(id, who); });
            });
    });
    return button;
}

} // namespace

// Builds the whole block for one state of the task. Each row is created with the block as parent,
// so deleting the block deletes them all. Due, deadline, duration, reminders, priority, project
// and labels are always present; the others depend on the task and its project.
QWidget* buildFields(QWidget* parent, Catalog& catalog, const Task& task, const QDateTime& now) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("taskFields"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    const QList<Label> labels = catalog.labelsFor(task.id);
    const QList<Section> sections = catalog.sectionsOf(task.projectId);
    const bool isSubtask = task.parentId.has_value();

    column->addWidget(fieldRow(block, Icon::event, QStringLiteral("Due"), dueRow(block, task, now)));
    if (task.dueDate)
        column->addWidget(fieldRow(block, Icon::repeat, QStringLiteral("Repeat"), repeatRow(block, task)));
    column->addWidget(
        fieldRow(block, Icon::deadline, QStringLiteral("Deadline"), deadlineRow(block, task, now)));
    column->addWidget(fieldRow(block, Icon::timer, QStringLiteral("Duration"), durationRow(block, task)));
    column->addWidget(
        fieldRow(block, Icon::bell, QStringLiteral("Reminders"), remindersRow(block, catalog, task)));
    column->addWidget(fieldRow(block, Icon::flag, QStringLiteral("Priority"), priorityRow(block, task)));
    column->addWidget(
        fieldRow(block, Icon::folder, QStringLiteral("Project"), projectRow(block, catalog, task)));
    // Subtasks get no section row, just as projectRow gives them no move button. A project without
    // sections has nothing to choose from.
    if (!isSubtask && !sections.isEmpty())
        column->addWidget(fieldRow(block, Icon::agenda, QStringLiteral("Section"),
                                   sectionRow(block, catalog, task, sections)));
    column->addWidget(
        fieldRow(block, Icon::tag, QStringLiteral("Labels"), labelsRow(block, catalog, task, labels)));
    const bool shared = catalog.isShared(task.projectId);
    if (shared)
        column->addWidget(
            fieldRow(block, Icon::person, QStringLiteral("Assigned to"), assigneeRow(block, catalog, task)));
    // The note is left out when people assigned the task to themselves, since it would only repeat
    // the name in the row above.
    if (shared && task.assigneeId && task.assignedBy && *task.assignedBy != *task.assigneeId) {
        auto* note = plainText(QStringLiteral("Assigned by ") + catalog.displayName(task.assignedBy), block);
        note->setObjectName(QStringLiteral("assignedBy"));
        note->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(currentScheme().outline.name()));
        note->setContentsMargins(40, 0, 0, 0);
        column->addWidget(note);
    }
    return block;
}

// Opens a dialog with a checkbox per label and a field for a new one. The returned future finishes
// once the dialog is answered, whether saved or cancelled, and is ready at once if there is no
// overlay host. It does not wait for the save itself.
QFuture<void> pickLabels(QWidget* context, Catalog& catalog, const Task& task, const QList<Label>& labels) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return QtFuture::makeReadyFuture();
    // Ids in the order they were ticked, starting with the task's own.
    auto selection = std::make_shared<QList<QString>>();
    for (const Label& l : labels)
        selection->append(l.id);

    auto* card = new DialogCard(QStringLiteral("Labels"));
    card->setObjectName(QStringLiteral("labelsDialog"));
    card->setPreferredWidth(320);
    auto* list = new QWidget(card);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const Label& l : catalog.labels()) {
        auto* row = new QWidget(list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(l.name, row);
        box->setAccessibleName(l.name);
        box->setChecked(selection->contains(l.id));
        auto* tag = new QLabel(row);
        tag->setPixmap(makeIcon(Icon::tagFilled, QColor::fromRgba(quint32(l.color)), 18).pixmap(18, 18));
        line->addWidget(box, 1);
        line->addWidget(tag);
        // Removing first keeps each id at most once and puts a newly ticked label last: from a, b,
        // unticking and reticking a gives b, a. The list is shared because the checkboxes, the new
        // label field and the final save all work on it.
        QObject::connect(box, &QCheckBox::toggled, row, [selection, labelId = l.id](bool on) {
            selection->removeAll(labelId);
            if (on)
                selection->append(labelId);
        });
        rows->addWidget(row);
    }
    auto* field = new QLineEdit(list);
    field->setPlaceholderText(QStringLiteral("New label"));
    field->setAccessibleName(QStringLiteral("New label"));
    rows->addWidget(field);
    card->body()->addWidget(list);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* done = card->addButton(QStringLiteral("Done"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);

    // QPromise can be moved but not copied, while the closures below are copied, so they share one
    // through a pointer.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    Repo* repo = &catalog.repo();
    const QString id = task.id;
    QPointer<QWidget> ctx(context);
    QPointer<Overlay> open(overlay);
    // Saves if asked and if the page still shows the task, then finishes the promise in either
    // case, so a caller waiting on the future is released even when nothing is written.
    auto finishWith = [promise, repo, id, ctx, selection](bool save) {
        if (save && stillShows(ctx, id)) {
            TaskEdit e;
            e.labelIds = *selection;
            guarded(ctx, [repo, id, e] { return repo->updateTask(id, e); });
        }
        promise->finish();
    };
    // Buttons, the new label field and the closing of the overlay can all try to answer. The first
    // one counts; later calls return at once, so the promise is finished only once.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, finishWith](bool save) {
        if (*answered)
            return;
        *answered = true;
        finishWith(save);
    };
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, answer] {
        answer(false);
        overlay->finish();
    });
    // The answer must come before finish. Closing the overlay answers with false, so with the
    // order reversed that could arrive first and the ticked labels would not be saved. Cancel
    // keeps the same order.
    QObject::connect(done, &QPushButton::clicked, overlay, [overlay, answer] {
        answer(true);
        overlay->finish();
    });
    // Enter creates the label, adds it to the selection, saves everything ticked and closes the
    // dialog. Blank text does nothing and leaves the dialog open.
    QObject::connect(field, &QLineEdit::returnPressed, overlay, [field, repo, selection, open, answer, ctx] {
        const QString text = field->text();
        if (text.trimmed().isEmpty())
            return;
        guarded(ctx, [=] {
            return repo->createLabel(text).then(qApp, [=](const QString& labelId) {
                // The returned id may already be ticked, for instance if createLabel hands back an
                // existing label, and must not be listed twice.
                if (!selection->contains(labelId))
                    selection->append(labelId);
                // The dialog can be closed while the label is being created. field is a bare
                // pointer to a widget inside it, so it is touched only while the overlay is alive.
                // After a cancel the label has still been created but is not put on the task.
                if (open) {
                    field->clear();
                    answer(true);
                    open->finish();
                }
            });
        });
    });
    // Covers closing by any way other than the buttons, which counts as a cancel. After a button
    // or Enter this call finds the question answered and does nothing.
    QObject::connect(overlay, &Overlay::closed, qApp, [answer] { answer(false); });
    field->setFocus(Qt::PopupFocusReason);
    return promise->future();
}

} // namespace kelvarin::detail_page
