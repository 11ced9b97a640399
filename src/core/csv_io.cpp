#include "core/csv_io.h"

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

const QStringList& todoistColumns() {
    static const QStringList columns{QStringLiteral("TYPE"),        QStringLiteral("CONTENT"),
                                     QStringLiteral("DESCRIPTION"), QStringLiteral("PRIORITY"),
                                     QStringLiteral("INDENT"),      QStringLiteral("AUTHOR"),
                                     QStringLiteral("RESPONSIBLE"), QStringLiteral("DATE"),
                                     QStringLiteral("DATE_LANG"),   QStringLiteral("TIMEZONE")};
    return columns;
}

int clampedCell(const QString& cell, int fallback) {
    const auto value = readInteger(cell);
    if (!value)
        return fallback;
    return int(std::clamp<qint64>(*value, 1, 4));
}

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
    if (!field.isEmpty() || started || !row.isEmpty()) {
        endField();
        rows.append(row);
    }
    return rows;
}

ImportReport parseTodoistCsv(const QString& text) {
    const QList<QStringList> rows = parseCsvRows(text);
    if (rows.isEmpty())
        throw FormatException(QStringLiteral("The file is empty"));

    // The first header field of each name counts.
    const QStringList& header = rows.front();
    auto columnOf = [&](QLatin1String name) -> qsizetype {
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (trimmed(header[i]).toUpper() == name)
                return i;
        }
        return -1;
    };
    const qsizetype typeColumn = columnOf(QLatin1String("TYPE"));
    const qsizetype contentColumn = columnOf(QLatin1String("CONTENT"));
    if (typeColumn < 0 || contentColumn < 0)
        throw FormatException(
            QStringLiteral("This is not a Todoist CSV: the TYPE and CONTENT columns are missing"));
    const qsizetype descriptionColumn = columnOf(QLatin1String("DESCRIPTION"));
    const qsizetype priorityColumn = columnOf(QLatin1String("PRIORITY"));
    const qsizetype indentColumn = columnOf(QLatin1String("INDENT"));
    const qsizetype dateColumn = columnOf(QLatin1String("DATE"));

    static const Regex labelPattern(QStringLiteral("(?:^|\\s)@([\\p{L}\\p{N}_-]+)"));

    ImportReport report;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        auto cell = [&](qsizetype index) -> QString {
            return index >= 0 && index < row.size() ? row[index] : QString();
        };
        if (std::all_of(row.cbegin(), row.cend(), [](const QString& f) { return trimmed(f).isEmpty(); }))
            continue;

        const QString type = trimmed(cell(typeColumn)).toLower();
        QString content = trimmed(cell(contentColumn));
        if (type == u"section" || type == u"note") {
            if (!content.isEmpty()) {
                ImportItem item;
                item.kind = type;
                item.content = content;
                report.items.append(item);
            }
        } else if (type == u"task") {
            if (content.isEmpty()) {
                ++report.skipped;
                continue;
            }
            ImportItem item;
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
            if (content.isEmpty()) {
                ++report.skipped;
                continue;
            }
            item.kind = QStringLiteral("task");
            item.content = content;
            item.description = cell(descriptionColumn);
            item.priority = clampedCell(cell(priorityColumn), 4);
            item.indent = clampedCell(cell(indentColumn), 1);
            const QString date = trimmed(cell(dateColumn));
            if (!date.isEmpty())
                item.when = date;
            report.items.append(item);
        } else if (type != u"meta") {
            ++report.skipped;
        }
    }
    return report;
}

std::optional<ImportedWhen> parseImportedWhen(const QString& text, const QDateTime& now, int weekStart) {
    const QString line = trimmed(text);
    if (line.isEmpty())
        return std::nullopt;
    const QuickAddResult parsed = parseQuickAdd(line, now, weekStart);
    if (!parsed.date && !parsed.recurrence)
        return std::nullopt;

    ImportedWhen when;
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
    rows.append(todoistColumns());
    for (const QString& note : projectNotes)
        rows.append(plainRow(QStringLiteral("note"), note));
    for (const ExportSection& section : sections) {
        if (section.name)
            rows.append(plainRow(QStringLiteral("section"), *section.name));
        for (const ExportTask& task : section.tasks) {
            QString content = task.title;
            for (const QString& label : task.labels)
                content += QStringLiteral(" @") + label;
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
    const bool quote = field.contains(u'"') || field.contains(u',') || field.contains(u'\r') ||
                       field.contains(u'\n') ||
                       (!field.isEmpty() && (isJsSpace(field.front()) || isJsSpace(field.back())));
    if (!quote)
        return field;
    QString out = field;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace kelvarin
