#include "core/csv_io.h"
#include "core/csv_stream.h"

#include "core/date_parser.h"
#include "core/errors.h"
#include "core/format_exception.h"
#include "core/quick_add.h"
#include "core/recurrence.h"
#include "core/recurrence_exception.h"
#include "core/regex.h"
#include "core/text.h"

#include <algorithm>

namespace kelvarin {

namespace {

// plainRow and the task row in writeTodoistCsv fill their cells by position, so a change of order
// or number here must be made there too.
const QStringList& todoistColumns() {
    static const QStringList columns{QStringLiteral("TYPE"),        QStringLiteral("CONTENT"),
                                     QStringLiteral("DESCRIPTION"), QStringLiteral("PRIORITY"),
                                     QStringLiteral("INDENT"),      QStringLiteral("AUTHOR"),
                                     QStringLiteral("RESPONSIBLE"), QStringLiteral("DATE"),
                                     QStringLiteral("DATE_LANG"),   QStringLiteral("TIMEZONE")};
    return columns;
}

// A cell that is no integer gives the fallback, while a number out of range moves to the nearer
// bound: "0" becomes 1 and "9" becomes 4. Clamping happens in 64 bits, before the cast, so a huge
// number cannot wrap into the range.
int clampedCell(const QString& cell, int fallback) {
    const auto value = readInteger(cell);
    if (!value)
        return fallback;
    return int(std::clamp<qint64>(*value, 1, 4));
}

// Fills the row with empty cells up to the header's width, so that section, note and blank rows
// have ten fields like the task rows.
QStringList plainRow(const QString& type, const QString& content) {
    QStringList row{type, content};
    while (row.size() < todoistColumns().size())
        row.append(QString());
    return row;
}

} // namespace

QString ImportItem::toString() const {
    // Concatenated rather than arg()-formatted: the content may itself hold "%1".
    return kind + u'(' + content + QStringLiteral(", p") + QString::number(priority) +
           QStringLiteral(", indent ") + QString::number(indent) + QStringLiteral(", ") +
           (when ? *when : QStringLiteral("null")) + QStringLiteral(", [") +
           labels.join(QStringLiteral(", ")) + QStringLiteral("])");
}

int ImportReport::taskCount() const {
    return int(std::count_if(items.cbegin(), items.cend(),
                             [](const ImportItem& item) { return item.kind == u"task"; }));
}

QList<QStringList> parseCsvRows(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    // Set once the current field has any content, an opening quote included. It decides whether a
    // quote opens quoting or is plain text, and it lets a final field of just two quotes count
    // although it is empty.
    bool started = false;

    const qsizetype n = text.size();
    qsizetype i = (n > 0 && text[0] == QChar(0xFEFF)) ? 1 : 0;
    auto endField = [&] {
        row.append(field);
        field.clear();
        started = false;
    };
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                // Inside quoting a doubled quote stands for one: "a""b" reads as a"b. The extra
                // step skips the second of the pair, which would otherwise close the quoting.
                if (i + 1 < n && text[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // The run up to the next quote at once.
                qsizetype end = i + 1;
                while (end < n && text[end] != u'"')
                    ++end;
                field.append(QStringView(text).mid(i, end - i));
                // Stops one short, because the loop's own increment then lands on the quote that
                // ended the run.
                i = end - 1;
            }
            continue;
        }
        if (c == u'"' && !started) {
            inQuotes = true;
            started = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endField();
            rows.append(row);
            row.clear();
        } else {
            // The run up to the next separator at once; a quote inside a field is text.
            qsizetype end = i + 1;
            while (end < n && text[end] != u',' && text[end] != u'\n' && text[end] != u'\r')
                ++end;
            field.append(QStringView(text).mid(i, end - i));
            i = end - 1;
            started = true;
        }
    }
    // Takes a last row that has no line end. For "a," the field is empty and not started, but the
    // row already holds "a", so an empty second field is added. After a final line end all three
    // tests fail and no row appears.
    if (!field.isEmpty() || started || !row.isEmpty()) {
        endField();
        rows.append(row);
    }
    return rows;
}

ImportReport parseTodoistCsv(const QString& text) {
    detail::TodoistCsvStream stream;
    stream.feed(text);
    stream.finish();
    return std::move(stream.report());
}

namespace detail {

namespace {

// The header names a row's cells are kept for, in the order of TodoistCsvStream's slots.
constexpr QLatin1String kKeptColumns[] = {QLatin1String("TYPE"),        QLatin1String("CONTENT"),
                                          QLatin1String("DESCRIPTION"), QLatin1String("PRIORITY"),
                                          QLatin1String("INDENT"),      QLatin1String("DATE")};
// These values index kKeptColumns, m_columns and m_cells alike. A new slot needs the same place in
// the name list, and kSlots and the -1 initialisers in the header must grow with it.
enum Slot { typeSlot, contentSlot, descriptionSlot, prioritySlot, indentSlot, dateSlot };

} // namespace

// A piece may end anywhere, even between two quotes or between CR and LF. The parser therefore
// never decides by looking at the next character, as parseCsvRows does, but notes the open
// question in a member and settles it when the next character comes.
void TodoistCsvStream::feed(QStringView text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (m_atStart && n > 0) {
        m_atStart = false;
        if (text[0] == QChar(0xFEFF))
            i = 1;
    }
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (m_skipLf) {
            m_skipLf = false;
            if (c == u'\n')
                continue;
        }
        if (m_inQuotes) {
            if (m_quoteSeen) {
                // A quote, then: a second one is a quote of the text, anything else ends the quoting.
                m_quoteSeen = false;
                if (c == u'"') {
                    m_field.append(u'"');
                    continue;
                }
                m_inQuotes = false;
                // Steps back so that the character after the closing quote is read again outside
                // quoting, where a comma or line end has its effect. When the quote ended the
                // previous piece, i drops to -1 here and the loop brings it back to 0, so the
                // index must stay signed.
                --i;
                continue;
            }
            if (c == u'"') {
                m_quoteSeen = true;
            } else {
                // The run up to the next quote at once.
                qsizetype end = i + 1;
                while (end < n && text[end] != u'"')
                    ++end;
                m_field.append(text.mid(i, end - i));
                i = end - 1;
            }
            continue;
        }
        if (c == u'"' && !m_started) {
            m_inQuotes = true;
            m_started = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            // The row ends at the CR itself; a following LF, perhaps in the next piece, is then
            // swallowed instead of ending a second, blank row.
            m_skipLf = c == u'\r';
            endField();
            endRow();
        } else {
            // The run up to the next separator at once; a quote inside a field is text.
            qsizetype end = i + 1;
            while (end < n && text[end] != u',' && text[end] != u'\n' && text[end] != u'\r')
                ++end;
            m_field.append(text.mid(i, end - i));
            i = end - 1;
            m_started = true;
        }
    }
}

void TodoistCsvStream::finish() {
    // A quote that closed the quoting as the text's last character.
    m_quoteSeen = false;
    m_inQuotes = false;
    // Takes a last row without a line end. Finished fields are no longer at hand, so m_fieldIndex
    // above 0 tells that the row has some. That row may be the header, so endRow can throw its
    // exception from here as well.
    if (!m_field.isEmpty() || m_started || m_fieldIndex > 0) {
        endField();
        endRow();
    }
    // Must come after the flush above, since endRow is what counts the rows.
    if (m_rows == 0)
        throw FormatException(QStringLiteral("The file is empty"));
}

void TodoistCsvStream::endField() {
    const qsizetype index = m_fieldIndex++;
    m_started = false;
    if (m_rows == 0) {
        // The header: the first field of each name counts.
        const QString name = trimmed(m_field).toUpper();
        for (int s = 0; s < kSlots; ++s) {
            if (m_columns[s] < 0 && name == kKeptColumns[s])
                m_columns[s] = index;
        }
        m_field.clear();
        return;
    }
    // Looks at every cell, also those of columns that are not kept, so a row with text only in
    // such a column is not taken for blank.
    if (m_blankRow && !trimmed(m_field).isEmpty())
        m_blankRow = false;
    // Slot names differ, so a column belongs to at most one slot and the search can stop at the
    // first hit. Cells of other columns are dropped here, which keeps a very wide row from piling
    // up in memory.
    for (int s = 0; s < kSlots; ++s) {
        if (m_columns[s] == index) {
            m_cells[s] = std::move(m_field);
            break;
        }
    }
    m_field.clear();
}

void TodoistCsvStream::endRow() {
    const bool header = m_rows++ == 0;
    m_fieldIndex = 0;
    if (header) {
        if (m_columns[typeSlot] < 0 || m_columns[contentSlot] < 0)
            throw FormatException(
                QStringLiteral("This is not a Todoist CSV: the TYPE and CONTENT columns are missing"));
        return;
    }
    const bool blank = m_blankRow;
    m_blankRow = true;
    // Empties every slot before any return below. A later row may have fewer fields, and would
    // otherwise inherit cells from this one.
    QString cells[kSlots];
    for (int s = 0; s < kSlots; ++s)
        cells[s] = std::exchange(m_cells[s], QString());
    // Blank rows are not counted as skipped; writeTodoistCsv itself puts one after each section.
    if (blank)
        return;

    // The at sign must stand at the start or after white space, so "a@b" is left alone. The match
    // takes in the white space before it.
    static const Regex labelPattern(QStringLiteral("(?:^|\\s)@([\\p{L}\\p{N}_-]+)"));

    const QString type = trimmed(cells[typeSlot]).toLower();
    QString content = trimmed(cells[contentSlot]);
    if (type == u"section" || type == u"note") {
        if (!content.isEmpty()) {
            ImportItem item;
            item.kind = type == u"section" ? QStringLiteral("section") : QStringLiteral("note");
            item.content = content;
            m_report.items.append(std::move(item));
        }
    } else if (type == u"task") {
        if (content.isEmpty()) {
            ++m_report.skipped;
            return;
        }
        ImportItem item;
        // Cuts the labels out and joins what lies between them. "Buy milk @Home now" gives the
        // label "home" and the pieces "Buy milk" and " now", hence the content "Buy milk now".
        const QList<RegexMatch> matches = labelPattern.matchAll(content);
        if (!matches.isEmpty()) {
            QString rest;
            int from = 0;
            for (const RegexMatch& m : matches) {
                item.labels.append(m.captured(1).toLower());
                rest += QStringView(content).mid(from, m.start() - from);
                from = m.end();
            }
            rest += QStringView(content).mid(from);
            content = collapseWhitespace(rest);
        }
        // A task made of labels alone, such as "@home", has no text left. It is skipped to keep
        // the rule that an item's content is never empty.
        if (content.isEmpty()) {
            ++m_report.skipped;
            return;
        }
        item.kind = QStringLiteral("task");
        item.content = content;
        item.description = std::move(cells[descriptionSlot]);
        item.priority = clampedCell(cells[prioritySlot], 4);
        item.indent = clampedCell(cells[indentSlot], 1);
        const QString date = trimmed(cells[dateSlot]);
        if (!date.isEmpty())
            item.when = date;
        m_report.items.append(std::move(item));
    } else if (type != u"meta") {
        // An unknown or empty type is counted here, while "meta" rows are passed over without
        // being counted.
        ++m_report.skipped;
    }
}

} // namespace detail

std::optional<ImportedWhen> parseImportedWhen(const QString& text, const QDateTime& now, int weekStart) {
    const QString line = trimmed(text);
    if (line.isEmpty())
        return std::nullopt;
    const QuickAddResult parsed = parseQuickAdd(line, now, weekStart);
    // A time alone is not enough: without a date or a rule there is nothing to attach it to, and
    // the caller gets nullopt.
    if (!parsed.date && !parsed.recurrence)
        return std::nullopt;

    ImportedWhen when;
    // Token positions count from the trimmed line that was parsed, so the words must be cut from
    // `line`, not from `text`. If there are several repeat tokens, the last one stands.
    for (const QuickAddToken& token : parsed.tokens) {
        if (token.kind == QuickAddKind::repeat)
            when.repeat = trimmed(line.mid(token.start, token.end - token.start));
    }
    // The token list leaves out a rule that a later date phrase encloses ("next every day
    // fri"); the rule's own text keeps it from being lost.
    if (!when.repeat && parsed.recurrence)
        when.repeat = parsed.recurrence->text;
    if (parsed.date)
        when.dueDate = formatDate(*parsed.date);
    if (parsed.time)
        when.dueTime = formatTime(*parsed.time);
    return when;
}

bool isReadableRepeat(const QString& text, const QDateTime& now) {
    try {
        (void)parseRecurrence(text, now);
        return true;
    } catch (const RecurrenceException&) {
        return false;
    }
}

QString writeTodoistCsv(const QList<ExportSection>& sections, const QStringList& projectNotes,
                        bool asTemplate) {
    QList<QStringList> rows;
    // The header has to be the first row, since the reader finds its columns by these names.
    rows.append(todoistColumns());
    // A note row carries no reference to its owner; only its place tells. Project notes come
    // before all sections, and a task's notes directly after the task.
    for (const QString& note : projectNotes)
        rows.append(plainRow(QStringLiteral("note"), note));
    for (const ExportSection& section : sections) {
        if (section.name)
            rows.append(plainRow(QStringLiteral("section"), *section.name));
        for (const ExportTask& task : section.tasks) {
            QString content = task.title;
            // Labels go back into the title as " @home", the form that endRow strips out again on
            // import.
            for (const QString& label : task.labels)
                content += QStringLiteral(" @") + label;
            // One cell has to hold the whole schedule, so a rule takes precedence over the due
            // date, and a time is written only together with a date. A template leaves the cell
            // empty, and with it the language cell.
            QString date;
            if (!asTemplate) {
                if (task.recurrence && !task.recurrence->isEmpty())
                    date = *task.recurrence;
                else if (task.dueDate && task.dueTime)
                    date = *task.dueDate + u' ' + *task.dueTime;
                else if (task.dueDate)
                    date = *task.dueDate;
            }
            rows.append(QStringList{QStringLiteral("task"), content, task.description,
                                    QString::number(task.priority), QString::number(task.indent), QString(),
                                    QString(), date, date.isEmpty() ? QString() : QStringLiteral("en"),
                                    QString()});
            for (const QString& body : task.notes)
                rows.append(plainRow(QStringLiteral("note"), body));
        }
        rows.append(plainRow(QString(), QString()));
    }
    return writeCsvRows(rows);
}

QString writeCsvRows(const QList<QStringList>& rows) {
    QString out;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += u',';
            out += csvField(row[i]);
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

QString csvField(const QString& field) {
    // White space at either end is quoted too, so that a reader which trims bare fields does not
    // lose it. An empty field stays bare.
    const bool quote = field.contains(u'"') || field.contains(u',') || field.contains(u'\r') ||
                       field.contains(u'\n') ||
                       (!field.isEmpty() && (isJsSpace(field.front()) || isJsSpace(field.back())));
    if (!quote)
        return field;
    QString out = field;
    // Doubling must come before the outer quotes are added, or those would be doubled as well. The
    // text say "hi" becomes "say ""hi""".
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace kelvarin
