// What the quick-add sheet shows and adds, apart from its widgets: the typed line, the
// values chosen with the chips, the defaults of the opening screen and a snapshot of the
// Catalog's projects and labels. Every effective value combines, first match winning, a
// chip's override, the line, and the defaults. `now` is fixed when the model is made, so
// "tomorrow" keeps meaning the day after the sheet opened.
#pragma once

#include "core/quick_add.h"
#include "core/reminder.h"
#include "data/repository/repo.h"
#include "ui/editing/quick_add_highlight.h"
#include "ui/kit/destinations.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace kelvarin {

// A chip's choice of one text value: absent (follow the line and the defaults), cleared
// (none whatever the line says) or set to a text. Once present it stays present.
class TextOverride {
public:
    [[nodiscard]] static TextOverride cleared() { return TextOverride(true, std::nullopt); }
    [[nodiscard]] static TextOverride set(const QString& text) { return TextOverride(true, text); }
    TextOverride() = default;

    [[nodiscard]] bool isPresent() const { return m_present; }
    [[nodiscard]] const std::optional<QString>& value() const { return m_value; }
    friend bool operator==(const TextOverride&, const TextOverride&) = default;

private:
    TextOverride(bool present, std::optional<QString> value)
        : m_present(present)
        , m_value(std::move(value)) {}
    bool m_present = false;
    std::optional<QString> m_value;
};

class QuickAddModel {
public:
    inline static const quint32 kUnknownProjectColor = 0xFF6A6A6A;

    QuickAddModel(QuickAddDefaults defaults, const QDateTime& now, int weekStart);

    [[nodiscard]] const QuickAddDefaults& defaults() const { return m_defaults; }
    [[nodiscard]] const HighlightController& controller() const { return m_controller; }
    [[nodiscard]] const QDateTime& now() const { return m_controller.now(); }

    // The Catalog's live projects and labels, in Catalog order.
    void setCatalog(const QList<Project>& projects, const QList<Label>& labels);
    [[nodiscard]] const QList<Label>& labels() const { return m_labels; }

    void setText(const QString& text) { m_text = text; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const QuickAddResult& parsed() const { return m_controller.parse(m_text); }

    // ---- Effective values (ISO dates, 24-hour clock text, rule text).
    [[nodiscard]] int effectivePriority() const;
    [[nodiscard]] QList<ReminderSpec> effectiveReminders() const;
    [[nodiscard]] std::optional<QString> effectiveDeadline() const;
    [[nodiscard]] std::optional<QString> effectiveRepeat() const;
    [[nodiscard]] std::optional<QString> typedTime() const;
    [[nodiscard]] std::optional<QString> effectiveTime() const;
    [[nodiscard]] std::optional<QString> effectiveDate() const;
    [[nodiscard]] QString effectiveProjectId() const;
    // The line names a project that matches nothing, and no project was picked.
    [[nodiscard]] bool newProjectMark() const;
    // The id of the first Catalog project whose normalised name, or lower-case id, equals
    // the normalised name; none for none.
    [[nodiscard]] std::optional<QString> resolveProject(const std::optional<QString>& name) const;
    // "%a %b": the line's labels, then the picked ones, each once; "Labels" when none.
    [[nodiscard]] QString labelSummary() const;
    // The new task's when-and-priority fields: no time and no repeat without a date.
    [[nodiscard]] TaskFields fields() const;

    // ---- Chip faces.
    [[nodiscard]] QString dateLabel() const;
    [[nodiscard]] QString timeLabel(bool use24h) const;
    [[nodiscard]] QString repeatLabel() const;
    [[nodiscard]] QString deadlineLabel() const;
    [[nodiscard]] QString reminderLabel() const;
    [[nodiscard]] QString priorityLabel() const;
    [[nodiscard]] QString projectLabel() const;
    [[nodiscard]] QColor projectColor() const;
    // Clear is offered while a date, a time or a repeat is in effect.
    [[nodiscard]] bool clearOffered() const;

    // ---- What the chips' pickers open with.
    [[nodiscard]] QDate datePickerStart() const;
    [[nodiscard]] QDate deadlinePickerStart() const;
    // 1 January of the year before now's, and 1 January ten years after now's.
    [[nodiscard]] QDate pickerFirst() const;
    [[nodiscard]] QDate pickerLast() const;

    // ---- Chip choices.
    void pickDate(const QDate& date);
    void pickTime(int minutes);
    // "" clears the repeat; another text sets it.
    void pickRepeat(const QString& rule);
    // Clears date, time and repeat.
    void clear();
    void pickDeadline(const QDate& date);
    void addReminder(const ReminderSpec& spec);
    void removeReminder(int index);
    void pickPriority(int priority);
    void pickProject(const QString& projectId);
    // Replaces the picked labels (insertion order kept, each id once).
    void setExtraLabels(const QList<QString>& labelIds);

    [[nodiscard]] const QList<ReminderSpec>& extraReminders() const { return m_extraReminders; }
    [[nodiscard]] const QList<QString>& extraLabelIds() const { return m_extraLabelIds; }
    [[nodiscard]] const std::optional<QString>& projectOverride() const { return m_projectOverride; }

private:
    [[nodiscard]] std::optional<Project> projectById(const QString& id) const;

    QuickAddDefaults m_defaults;
    HighlightController m_controller;
    QString m_text;
    QList<Project> m_projects;
    QList<Label> m_labels;

    TextOverride m_dateOverride;
    TextOverride m_timeOverride;
    TextOverride m_repeatOverride;
    TextOverride m_deadlineOverride;
    QList<ReminderSpec> m_extraReminders;
    std::optional<int> m_priorityOverride;
    std::optional<QString> m_projectOverride;
    QList<QString> m_extraLabelIds;
};

// The project picker's options: ("inbox", "Inbox"), then each (project, depth) of the
// Catalog's project tree, its name after four spaces per level.
[[nodiscard]] QList<QPair<QString, QString>> projectOptions(const QList<QPair<Project, int>>& tree);

} // namespace kelvarin
