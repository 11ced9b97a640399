// iCalendar to-dos and plain-text or Markdown lists, read into the same ImportReport as the
// Todoist CSV import (core/csv_io.h). Neither reader refuses a file: what it cannot use is
// passed over or counted in `skipped`.
#pragma once

#include "core/csv_io.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace kelvarin {

// The VTODO components of an iCalendar text: tasks with indent 1 and no labels. A repeating
// to-do's date text is its repeat words; its own date is not kept. The properties of a
// component inside a to-do (an alarm) are passed over. A to-do that never reaches its
// END:VTODO line (the next begins first, or the text ends) counts as skipped.
[[nodiscard]] ImportReport parseIcsTasks(const QString& text);
// The same from the file's bytes: lines are split and unfolded before the UTF-8 decoding
// (malformed bytes become replacement characters), so a line folded inside a character of
// several bytes reads right.
[[nodiscard]] ImportReport parseIcsTasks(const QByteArray& bytes);

// One task per line; Markdown headings become sections, list markers and check boxes are
// removed, leading blanks and tabs give the nesting. A bullet or box with nothing after it
// ("- [ ]") is an empty line, counted as skipped.
[[nodiscard]] ImportReport parseTextTasks(const QString& text);

namespace detail {
// An RRULE value as repeat words ("every day", "every 2 weeks", "every mon, fri"), or
// nothing for a rule it does not convert.
[[nodiscard]] std::optional<QString> icsRepeat(const QString& rule);
// The heading text of a Markdown heading line ("## Groceries ##" gives Groceries), or nothing.
[[nodiscard]] std::optional<QString> markdownHeading(const QString& line);

// The to-dos of unfolded iCalendar lines, given one at a time.
class TodoWalker {
public:
    void line(const QString& line);
    // The end of the text: a to-do still open counts as skipped.
    void end();
    [[nodiscard]] ImportReport& report() { return m_report; }

private:
    ImportReport m_report;
    std::optional<QMap<QString, QString>> m_todo;
    // Components open inside the to-do. Their properties are not the to-do's: every display
    // alarm must carry a DESCRIPTION ("Reminder"), which became the notes of a to-do without
    // any of its own.
    int m_nested = 0;
};

// One line of a text or Markdown list (without its line break) into the report.
void textLine(const QString& line, ImportReport& report);
} // namespace detail

} // namespace kelvarin
