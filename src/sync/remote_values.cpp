/*
 * Judges a single column value that came from the server and says in words why it cannot be
 * stored, or returns nothing when there is no objection. The table's own column definition gives
 * the kind and whether null is allowed; after that come the narrower rules for particular columns.
 * The order matters, since the later rules read the value without testing its kind again.
 */
#include "sync/remote_values.h"

#include "core/date_parser.h"
#include "core/errors.h"
#include "core/recurrence.h"
#include "core/recurrence_exception.h"
#include "core/reminder.h"
#include "core/text.h"
#include "data/tables.h"

#include <QDateTime>
#include <QHash>

#include <limits>

namespace kelvarin {

namespace {

// Epoch seconds of 0001-01-01 and 9999-12-31 23:59:59 UTC: beyond them no date shows.
constexpr qint64 kFirstSecond = -62135596800;
constexpr qint64 kLastSecond = 253402300799;
// In minutes: ten days of 1440.
constexpr qint64 kMaxDuration = 14400;
// Colours are compared as whole numbers with the opacity in the top byte, so the opaque ones are
// exactly the range from kOpaque to kMaxColor.
constexpr qint64 kOpaque = 0xFF000000LL;
constexpr qint64 kMaxColor = 0xFFFFFFFFLL;

// Built once on first use; a table that is not listed gives nullptr.
const TableSpec* specOf(const QString& table) {
    static const QHash<QString, const TableSpec*> specs = [] {
        QHash<QString, const TableSpec*> out;
        for (const TableSpec* s :
             {&Project::tableSpec(), &Section::tableSpec(), &Label::tableSpec(), &Task::tableSpec(),
              &TaskLabel::tableSpec(), &Comment::tableSpec(), &Reaction::tableSpec(), &Reminder::tableSpec(),
              &Attachment::tableSpec(), &Completion::tableSpec(), &ProjectComment::tableSpec(),
              &ActivityEntry::tableSpec(), &Filter::tableSpec()})
            out.insert(s->sqlName, s);
        return out;
    }();
    return specs.value(table);
}

std::optional<qint64> wholeNumber(const Json& v) {
    if (!v.is_number_integer())
        return std::nullopt;
    // Above the signed maximum the conversion would wrap: 9223372036854775808 would turn into a
    // negative number and could slip under an upper bound.
    if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return v.get<qint64>();
}

std::optional<QString> kindProblem(const ColumnDefinition& c, const Json& v) {
    switch (c.kind) {
    case ColumnKind::Text:
        if (!v.is_string())
            return QStringLiteral("not text");
        break;
    case ColumnKind::Integer:
        if (!wholeNumber(v))
            return QStringLiteral("not a whole number");
        break;
    case ColumnKind::Boolean: {
        // Both JSON booleans and the numbers 0 and 1 are accepted; 2 or "true" is not.
        const auto n = wholeNumber(v);
        if (!v.is_boolean() && !(n && (*n == 0 || *n == 1)))
            return QStringLiteral("not true or false");
        break;
    }
    case ColumnKind::DateTime: {
        const auto n = wholeNumber(v);
        // The bounds also catch times sent in milliseconds: 1700000000 passes, 1700000000000 is
        // past kLastSecond.
        if (!n || *n < kFirstSecond || *n > kLastSecond)
            return QStringLiteral("not a time in epoch seconds");
        break;
    }
    }
    return std::nullopt;
}

bool is(const QString& table, const QString& column, const char* t, const char* c) {
    return table == QLatin1String(t) && column == QLatin1String(c);
}

// The forms the task rules give a column's value, past its kind.
std::optional<QString> formProblem(const QString& table, const QString& column, const Json& v) {
    // The numeric rules below dereference wholeNumber(v) unchecked. That holds as long as
    // kindProblem() has passed the value and the column is an integer one, so a new numeric rule
    // needs such a column too.
    const bool tasks = table == QLatin1String("tasks");
    const bool datesOfTasks = tasks || table == QLatin1String("completions");
    if (is(table, column, "tasks", "priority")) {
        const qint64 n = *wholeNumber(v);
        if (n < 1 || n > 4)
            return QStringLiteral("outside 1 to 4");
    } else if (is(table, column, "tasks", "duration_minutes")) {
        const qint64 n = *wholeNumber(v);
        if (n < 1 || n > kMaxDuration)
            return QStringLiteral("outside 1 to 14400 minutes");
    } else if ((datesOfTasks && column == QLatin1String("due_date")) ||
               is(table, column, "tasks", "deadline")) {
        if (!parseIsoDate(jsonText(v)))
            return QStringLiteral("not a date");
    } else if (datesOfTasks && column == QLatin1String("due_time")) {
        if (!parseClock(jsonText(v)))
            return QStringLiteral("not a time of day");
    } else if (is(table, column, "tasks", "recurrence")) {
        // Parsed just to see whether it can be; the rule itself is dropped. An exception of
        // another type is not caught here.
        try {
            (void)parseRecurrence(jsonText(v), QDateTime::currentDateTime());
        } catch (const RecurrenceException&) {
            return QStringLiteral("not a repeat rule");
        }
    } else if (is(table, column, "reminders", "spec")) {
        if (!ReminderSpec::decode(jsonText(v)))
            return QStringLiteral("not a reminder");
    } else if (column == QLatin1String("color")) {
        // Every colour the app offers or makes is opaque; any other would draw faint or not at all.
        const qint64 n = *wholeNumber(v);
        // 0xFFFF0000 passes, while the half-transparent 0x80FF0000 lies below kOpaque and is
        // refused. This applies to a colour column of any table.
        if (n < kOpaque || n > kMaxColor)
            return QStringLiteral("not an opaque colour");
    } else if (column == QLatin1String("name") || is(table, column, "tasks", "title")) {
        // The app never stores a blank name or title.
        if (trimmed(jsonText(v)).isEmpty())
            return QStringLiteral("blank");
    } else if (column == QLatin1String("view_options")) {
        // What the app writes: its options as one JSON object.
        bool object = false;
        // The column holds JSON inside a text value. Text that does not parse leaves `object`
        // false and so gets the same answer as a valid array such as [].
        try {
            object = parseJson(jsonText(v)).is_object();
        } catch (const KelvarinException&) {
        }
        if (!object)
            return QStringLiteral("not a set of view options");
    } else if (is(table, column, "attachments", "size_bytes")) {
        // Zero passes; the download limit in BlobSync treats it as no recorded size.
        if (*wholeNumber(v) < 0)
            return QStringLiteral("below zero");
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> remoteValueProblem(const QString& table, const QString& column, const Json& value) {
    const TableSpec* spec = specOf(table);
    const ColumnDefinition* c = spec ? spec->column(column) : nullptr;
    // An unknown table or column gets no objection here, so an empty result does not prove that
    // the column exists.
    if (!c)
        return std::nullopt;
    std::optional<QString> why;
    if (value.is_null())
        why = c->nullable ? std::nullopt
                          : std::optional<QString>(QStringLiteral("empty where a value is needed"));
    else
        why = kindProblem(*c, value);
    // Runs only on a value of the right kind; a null that the column allows skips it. For
    // tasks.priority, 5 passes as a whole number and then fails here, giving "The value for
    // tasks.priority is outside 1 to 4".
    if (!why && !value.is_null())
        why = formProblem(table, column, value);
    if (!why)
        return std::nullopt;
    return QStringLiteral("The value for ") + table + QLatin1Char('.') + column + QStringLiteral(" is ") +
           *why;
}

} // namespace kelvarin
