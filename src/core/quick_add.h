// The quick-add line: one typed line becomes the parts of a new task.
//
// Tokens are recognised kind by kind in a fixed order (priority, labels, project, section,
// assignee, deadline, reminders, repeat rule, date, time). Each recognised span is blanked
// with spaces before the next kind is searched, so offsets stay those of the typed line
// (UTF-16 code units) and a later pattern may run across an earlier token ("next p1 fri" is
// next Friday with priority 1). The title is what no token covers.
#pragma once

#include "core/recurrence.h"
#include "core/reminder.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvarin {

enum class QuickAddKind {
    date,
    time,
    repeat,
    deadline,
    reminder,
    priority,
    label,
    project,
    section,
    assignee
};

// One recognised span [start, end) of the line, in UTF-16 code units.
struct QuickAddToken {
    QuickAddKind kind = QuickAddKind::date;
    int start = 0;
    int end = 0;

    friend bool operator==(const QuickAddToken&, const QuickAddToken&) = default;
};

struct QuickAddResult {
    // The line without its tokens, white space collapsed and trimmed; may be empty.
    QString title;
    // Sorted by start and never overlapping: a token that a later one encloses (p1 inside
    // "next p1 fri") is left out of the list, while its value stays in the result.
    QList<QuickAddToken> tokens;
    std::optional<QDate> date;
    std::optional<int> time; // minutes after midnight
    std::optional<Recurrence> recurrence;
    // The message of a rule that was clearly meant but failed; its words stay in the title.
    std::optional<QString> recurrenceError;
    std::optional<QDate> deadline;
    QList<ReminderSpec> reminders;   // in the order typed
    std::optional<int> priority;     // 1 .. 4
    QStringList labels;              // lower case, each once, in order of first appearance
    std::optional<QString> project;  // as typed, without its quotes
    std::optional<QString> section;  // as typed, without its quotes; only with a project
    std::optional<QString> assignee; // the member's name exactly as in memberNames

    friend bool operator==(const QuickAddResult&, const QuickAddResult&) = default;
};

// Parses a typed line relative to `now`; `weekStart` (1 = Monday .. 7 = Sunday) places
// "next week" and "next <weekday>". An assignee is recognised only among `memberNames`,
// and only when the typed name picks exactly one member. Throws nothing for any line:
// what does not read stays in the title.
[[nodiscard]] QuickAddResult parseQuickAdd(const QString& line, const QDateTime& now, int weekStart,
                                           const QStringList& memberNames = {});

// The form in which typed names are compared with stored ones: trimmed, lower case, each
// run of white space replaced by "-" ("My  Big Project" -> "my-big-project").
[[nodiscard]] QString normaliseName(const QString& name);

} // namespace kelvarin
