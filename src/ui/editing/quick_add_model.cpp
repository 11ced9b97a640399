/*
 * Works out what a quick-add line amounts to once the chip choices and the opening screen's
 * defaults are joined to it, and turns that into chip texts and task fields. The pick methods only
 * record overrides; the effective values are worked out afresh from them and from the parsed line,
 * which the controller caches. The date depends on the repeat and the typed time, and the time on
 * the date and the repeat, so a changed rule for one can move the others. Names and ids are looked
 * up in the snapshot that setCatalog leaves.
 */
#include "ui/editing/quick_add_model.h"

#include "core/date_parser.h"
#include "core/errors.h"
#include "core/recurrence.h"
#include "core/recurrence_exception.h"
#include "ui/kit/date_text.h"

#include <QSet>

#include <algorithm>

namespace kelvarin {

QuickAddModel::QuickAddModel(QuickAddDefaults defaults, const QDateTime& now, int weekStart)
    : m_defaults(std::move(defaults))
    , m_controller(now, weekStart) {}

void QuickAddModel::setCatalog(const QList<Project>& projects, const QList<Label>& labels) {
    m_projects = projects;
    m_labels = labels;
}

std::optional<Project> QuickAddModel::projectById(const QString& id) const {
    for (const Project& p : m_projects) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

// ---- Effective values

int QuickAddModel::effectivePriority() const {
    // Priority 4 stands when neither the chip nor the line gives one.
    if (m_priorityOverride)
        return *m_priorityOverride;
    return parsed().priority.value_or(4);
}

QList<ReminderSpec> QuickAddModel::effectiveReminders() const {
    // Reminders add up instead of overriding: the line's come first, the picked ones after them.
    return parsed().reminders + m_extraReminders;
}

std::optional<QString> QuickAddModel::effectiveDeadline() const {
    if (m_deadlineOverride.isPresent())
        return m_deadlineOverride.value();
    if (const std::optional<QDate>& d = parsed().deadline)
        return formatDate(*d);
    return std::nullopt;
}

std::optional<QString> QuickAddModel::effectiveRepeat() const {
    // Presence is tested, not the value: a cleared override is present without a value and must
    // still hide the repeat in the line.
    if (m_repeatOverride.isPresent())
        return m_repeatOverride.value();
    if (const std::optional<Recurrence>& rule = parsed().recurrence)
        return rule->text;
    return std::nullopt;
}

std::optional<QString> QuickAddModel::typedTime() const {
    // Leaves the default time out, so that effectiveDate can tell a time that was typed or picked
    // from one that came with the opening screen.
    if (m_timeOverride.isPresent())
        return m_timeOverride.value();
    if (const std::optional<int>& minutes = parsed().time)
        return formatTime(*minutes);
    return std::nullopt;
}

std::optional<QString> QuickAddModel::effectiveTime() const {
    const std::optional<QString> typed = typedTime();
    // A cleared time stays cleared.
    if (typed || m_timeOverride.isPresent())
        return typed;
    // The default time belongs to the default day and goes when that day does. With a default of
    // Monday at 09:00, a picked day, a typed date or a repeat leaves the task without a time,
    // while a line with just a title keeps 09:00.
    if (!m_defaults.defaultDue || m_dateOverride.isPresent())
        return std::nullopt;
    if (!parsed().date && !effectiveRepeat())
        return m_defaults.defaultTime;
    return std::nullopt;
}

std::optional<QString> QuickAddModel::effectiveDate() const {
    if (m_dateOverride.isPresent())
        return m_dateOverride.value();
    if (const std::optional<QDate>& d = parsed().date)
        return formatDate(*d);
    // A repeat picked in the dialog starts on its first occurrence; the line's own repeat
    // already gave the parsed date.
    if (const std::optional<QString> repeat = effectiveRepeat()) {
        // A rule text that does not parse is no error here: the date then comes from the default
        // rules below, as if there were no repeat.
        try {
            return formatDate(firstOccurrence(parseRecurrence(*repeat, now()), now()));
        } catch (const RecurrenceException&) {
        }
    }
    if (!typedTime())
        return m_defaults.defaultDue;
    // A time needs a day: the default one, else today.
    return m_defaults.defaultDue ? m_defaults.defaultDue : std::optional<QString>(formatDate(now().date()));
}

std::optional<QString> QuickAddModel::resolveProject(const std::optional<QString>& name) const {
    if (!name)
        return std::nullopt;
    const QString wanted = normaliseName(*name);
    for (const Project& p : m_projects) {
        if (normaliseName(p.name) == wanted || p.id.toLower() == wanted)
            return p.id;
    }
    return std::nullopt;
}

QString QuickAddModel::effectiveProjectId() const {
    if (m_projectOverride)
        return *m_projectOverride;
    // A name that matches no project ends at the default project; newProjectMark is what tells
    // that case apart.
    if (const std::optional<QString> id = resolveProject(parsed().project))
        return *id;
    return m_defaults.defaultProjectId;
}

bool QuickAddModel::newProjectMark() const {
    return !m_projectOverride && parsed().project && !resolveProject(parsed().project);
}

QString QuickAddModel::labelSummary() const {
    QStringList names;
    QSet<QString> seen;
    // The line's names go in as parsed and the picked ones in lower case, so a typed "work" and a
    // picked "Work" show once, as %work. A picked id that the snapshot lacks adds nothing.
    auto add = [&](const QString& name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    for (const QString& name : parsed().labels)
        add(name);
    for (const QString& id : m_extraLabelIds) {
        for (const Label& label : m_labels) {
            if (label.id == id) {
                add(label.name.toLower());
                break;
            }
        }
    }
    if (names.isEmpty())
        return QStringLiteral("Labels");
    for (QString& name : names)
        name.prepend(QLatin1Char('%'));
    return names.join(QLatin1Char(' '));
}

TaskFields QuickAddModel::fields() const {
    TaskFields f;
    f.dueDate = effectiveDate();
    if (f.dueDate) {
        f.dueTime = effectiveTime();
        f.recurrence = effectiveRepeat();
    }
    f.deadline = effectiveDeadline();
    f.reminders = effectiveReminders();
    f.priority = effectivePriority();
    return f;
}

// ---- Chip faces

QString QuickAddModel::dateLabel() const {
    const std::optional<QString> d = effectiveDate();
    return d ? dueLabel(*d, now()) : QStringLiteral("Date");
}

QString QuickAddModel::timeLabel(bool use24h) const {
    const std::optional<QString> t = effectiveTime();
    if (!t)
        return QStringLiteral("Time");
    // The time is held as 24-hour clock text; it is read back into minutes to be shown in the
    // wanted format, and shown as it stands when it cannot be read.
    const std::optional<int> minutes = parseClock(*t);
    return minutes ? formatTime(*minutes, use24h) : *t;
}

QString QuickAddModel::repeatLabel() const {
    return effectiveRepeat().value_or(QStringLiteral("Repeat"));
}

QString QuickAddModel::deadlineLabel() const {
    const std::optional<QString> d = effectiveDeadline();
    return d ? dueLabel(*d, now()) : QStringLiteral("Deadline");
}

QString QuickAddModel::reminderLabel() const {
    const qsizetype n = effectiveReminders().size();
    if (n < 1)
        return QStringLiteral("Reminder");
    return QString::number(n) + QStringLiteral(" reminder") + (n == 1 ? QString() : QStringLiteral("s"));
}

QString QuickAddModel::priorityLabel() const {
    return QStringLiteral("P") + QString::number(effectivePriority());
}

QString QuickAddModel::projectLabel() const {
    // The new project is tested first, because effectiveProjectId would answer the default project
    // for it. The mark is set only when the line names a project, so the dereference has a value.
    if (newProjectMark())
        return QStringLiteral("#") + *parsed().project + QStringLiteral(" (new)");
    if (const std::optional<Project> p = projectById(effectiveProjectId()))
        return p->name;
    return QStringLiteral("Inbox");
}

QColor QuickAddModel::projectColor() const {
    // A new project, like an id the snapshot lacks, has no colour to show and gets the grey.
    const std::optional<Project> p = newProjectMark() ? std::nullopt : projectById(effectiveProjectId());
    return QColor::fromRgba(p ? quint32(p->color) : kUnknownProjectColor);
}

bool QuickAddModel::clearOffered() const {
    return effectiveDate() || effectiveTime() || effectiveRepeat();
}

// ---- Pickers

QDate QuickAddModel::datePickerStart() const {
    const std::optional<QString> d = effectiveDate();
    // With no date in effect, or one that is not an ISO date, the picker opens on the day the
    // model was made.
    const std::optional<QDate> day = d ? parseIsoDate(*d) : std::nullopt;
    return day.value_or(now().date());
}

QDate QuickAddModel::deadlinePickerStart() const {
    const std::optional<QString> d = effectiveDeadline();
    const std::optional<QDate> day = d ? parseIsoDate(*d) : std::nullopt;
    return day.value_or(now().date());
}

QDate QuickAddModel::pickerFirst() const {
    return QDate(now().date().year() - 1, 1, 1);
}

QDate QuickAddModel::pickerLast() const {
    return QDate(now().date().year() + 10, 1, 1);
}

QList<QPair<QString, QString>> projectOptions(const QList<QPair<Project, int>>& tree) {
    QList<QPair<QString, QString>> options{{QStringLiteral("inbox"), QStringLiteral("Inbox")}};
    // Depth 2 gives 8 spaces; a negative depth counts as 0. The indent is part of the shown text
    // only, never of the id.
    for (const auto& [project, depth] : tree)
        options.append({project.id, QString(4 * std::max(0, depth), QLatin1Char(' ')) + project.name});
    return options;
}

// ---- Choices

void QuickAddModel::pickDate(const QDate& date) {
    m_dateOverride = TextOverride::set(formatDate(date));
}

void QuickAddModel::pickTime(int minutes) {
    m_timeOverride = TextOverride::set(formatTime(minutes));
}

void QuickAddModel::pickRepeat(const QString& rule) {
    m_repeatOverride = rule.isEmpty() ? TextOverride::cleared() : TextOverride::set(rule);
}

void QuickAddModel::clear() {
    // Cleared rather than absent: the line may still say "tomorrow 4pm", and absent overrides
    // would let that through again.
    m_dateOverride = TextOverride::cleared();
    m_timeOverride = TextOverride::cleared();
    m_repeatOverride = TextOverride::cleared();
}

void QuickAddModel::pickDeadline(const QDate& date) {
    m_deadlineOverride = TextOverride::set(formatDate(date));
}

void QuickAddModel::addReminder(const ReminderSpec& spec) {
    m_extraReminders.append(spec);
}

void QuickAddModel::removeReminder(int index) {
    // The index counts the picked reminders alone, not effectiveReminders, which puts the line's
    // first. An index out of range is ignored.
    if (index >= 0 && index < m_extraReminders.size())
        m_extraReminders.removeAt(index);
}

void QuickAddModel::pickPriority(int priority) {
    // A value outside 1 to 4 moves to the nearer end: 0 becomes 1 and 9 becomes 4.
    m_priorityOverride = std::clamp(priority, 1, 4);
}

void QuickAddModel::pickProject(const QString& projectId) {
    m_projectOverride = projectId;
}

void QuickAddModel::setExtraLabels(const QList<QString>& labelIds) {
    m_extraLabelIds.clear();
    for (const QString& id : labelIds) {
        if (!m_extraLabelIds.contains(id))
            m_extraLabelIds.append(id);
    }
}

} // namespace kelvarin
