#include "core/import_io.h"

#include "core/regex.h"
#include "core/text.h"

#include <QMap>
#include <QStringList>

#include <algorithm>

namespace kelvarin {

namespace {

constexpr int maxTitleLength = 500;

// Breaks at each LF; a CR right before it belongs to the break.
QStringList splitLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

bool isFoldMark(QChar c) {
    return c == u' ' || c == u'\t';
}
bool isFoldMark(char c) {
    return c == ' ' || c == '\t';
}

// A line that begins with a blank or a tab continues the one before it. On bytes as on
// text: on bytes a fold may fall inside a character of several bytes.
template <class Lines> Lines unfold(const Lines& lines) {
    Lines out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        if (!out.isEmpty() && !line.isEmpty() && isFoldMark(line[0]))
            out.back() += line.mid(1);
        else
            out.append(line);
    }
    return out;
}

QList<QByteArray> splitLines(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// TEXT value escapes, read once from left to right: a pair is never read again.
QString unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value[i + 1];
            if (next == u'n' || next == u'N') {
                out += u'\n';
                ++i;
                continue;
            }
            if (next == u',' || next == u';' || next == u'\\') {
                out += next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

int icsPriority(const QString& value) {
    const qint64 p = readInteger(value).value_or(0);
    if (p == 0)
        return 4;
    if (p == 1)
        return 1;
    if (p <= 4)
        return 2;
    if (p == 5)
        return 3;
    return 4;
}

// YYYYMMDD, optionally THHMM...: the clock digits as they stand, zone ignored.
std::optional<QString> icsDateText(const QString& value) {
    static const Regex pattern(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:T(\\d{2})(\\d{2}))?"));
    const RegexMatch m = pattern.match(value);
    if (!m)
        return std::nullopt;
    QString out = m.captured(1) + u'-' + m.captured(2) + u'-' + m.captured(3);
    if (m.hasCaptured(4))
        out += u' ' + m.captured(4) + u':' + m.captured(5);
    return out;
}

std::optional<ImportItem> finishTodo(const QMap<QString, QString>& props) {
    const QString title = trimmed(unescape(props.value(QStringLiteral("SUMMARY"))));
    if (title.isEmpty())
        return std::nullopt;

    ImportItem item;
    item.kind = QStringLiteral("task");
    item.content = title;
    item.description = unescape(props.value(QStringLiteral("DESCRIPTION")));
    item.priority = icsPriority(props.value(QStringLiteral("PRIORITY")));
    item.completed = props.value(QStringLiteral("STATUS")).toUpper() == u"COMPLETED";

    const auto due = props.constFind(QStringLiteral("DUE"));
    const auto start = props.constFind(QStringLiteral("DTSTART"));
    std::optional<QString> dateText;
    if (due != props.cend())
        dateText = icsDateText(*due);
    else if (start != props.cend())
        dateText = icsDateText(*start);

    std::optional<QString> repeat;
    const auto rule = props.constFind(QStringLiteral("RRULE"));
    if (rule != props.cend())
        repeat = detail::icsRepeat(*rule);
    item.when = repeat ? repeat : dateText;
    return item;
}

// Leading blanks and tabs: a tab is one level, two blanks in a row are one level.
int indentOf(const QString& line) {
    int levels = 0;
    int pending = 0;
    for (const QChar c : line) {
        if (c == u'\t') {
            ++levels;
            pending = 0;
        } else if (c == u' ') {
            if (++pending == 2) {
                ++levels;
                pending = 0;
            }
        } else {
            break;
        }
        if (levels >= 3)
            break;
    }
    return std::min(levels + 1, 4);
}

bool isLineTerminator(QChar c) {
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

} // namespace

namespace detail {

// Matches "^\s*#{1,6}\s+(.+?)\s*#*\s*$" with the same result as the ECMAScript pattern, in
// linear time: the backtracking engine is quadratic on long runs of blanks or "#" and gives
// up without a match on long lines.
std::optional<QString> markdownHeading(const QString& line) {
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n && isJsSpace(line[i]))
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < n && line[i + hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    const qsizetype t = i + hashes; // the blanks after the marks begin here
    qsizetype w = 0;
    while (t + w < n && isJsSpace(line[t + w]))
        ++w;
    if (w == 0)
        return std::nullopt;
    // The longest tail of the form blanks, "#", blanks: the heading text ends where it begins.
    qsizetype tail = n;
    while (tail > t && isJsSpace(line[tail - 1]))
        --tail;
    while (tail > t && line[tail - 1] == u'#')
        --tail;
    while (tail > t && isJsSpace(line[tail - 1]))
        --tail;
    // Try the longest run of blanks first, as the greedy \s+ does, then give blanks back.
    for (qsizetype s = w; s >= 1; --s) {
        const qsizetype from = t + s;
        const qsizetype to = std::max(from + 1, tail);
        if (to > n)
            continue;
        bool ok = true;
        for (qsizetype k = from; k < to && ok; ++k)
            ok = !isLineTerminator(line[k]);
        if (ok)
            return line.mid(from, to - from);
        if (tail > from)
            return std::nullopt; // a longer text holds the same refused character
    }
    return std::nullopt;
}

std::optional<QString> icsRepeat(const QString& rule) {
    QMap<QString, QString> parts;
    for (const QString& part : rule.split(u';')) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            continue;
        const qsizetype next = part.indexOf(u'=', eq + 1);
        parts.insert(part.left(eq).toUpper(), part.mid(eq + 1, next < 0 ? -1 : next - eq - 1));
    }
    const qint64 interval = readInteger(parts.value(QStringLiteral("INTERVAL"))).value_or(1);
    const QString n = QString::number(interval);
    const QString freq = parts.value(QStringLiteral("FREQ"));

    auto every = [&](const char* one, const char* many) {
        if (interval == 1)
            return QString(QStringLiteral("every ") + QLatin1String(one));
        return QString(QStringLiteral("every ") + n + u' ' + QLatin1String(many));
    };
    if (freq == u"DAILY")
        return every("day", "days");
    if (freq == u"WEEKLY") {
        static const QMap<QString, QString> codes{
            {QStringLiteral("MO"), QStringLiteral("mon")}, {QStringLiteral("TU"), QStringLiteral("tue")},
            {QStringLiteral("WE"), QStringLiteral("wed")}, {QStringLiteral("TH"), QStringLiteral("thu")},
            {QStringLiteral("FR"), QStringLiteral("fri")}, {QStringLiteral("SA"), QStringLiteral("sat")},
            {QStringLiteral("SU"), QStringLiteral("sun")}};
        QStringList days;
        const auto byDay = parts.constFind(QStringLiteral("BYDAY"));
        if (byDay != parts.cend()) {
            for (QString entry : byDay->split(u',')) {
                entry.removeIf([](QChar c) { return c == u'-' || c == u'+' || (c >= u'0' && c <= u'9'); });
                const auto code = codes.constFind(entry);
                if (code != codes.cend())
                    days.append(*code);
            }
        }
        if (!days.isEmpty() && interval == 1)
            return QStringLiteral("every ") + days.join(QStringLiteral(", "));
        return every("week", "weeks");
    }
    if (freq == u"MONTHLY")
        return every("month", "months");
    if (freq == u"YEARLY")
        return every("year", "years");
    return std::nullopt;
}

} // namespace detail

namespace {

// The colon that ends a property's name and parameters. A quoted parameter value may hold
// colons of its own (TZID="(UTC+01:00) Amsterdam", ALTREP="cid:part1@example.org"); with a
// quote left open, the first colon.
qsizetype valueColon(const QString& line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted)
            return i;
    }
    return line.indexOf(u':');
}

} // namespace

namespace detail {

void TodoWalker::line(const QString& line) {
    // Upper-casing never shortens a text, so only short lines can be a begin or end line.
    const QString upper = line.size() <= 11 ? line.toUpper() : QString();
    if (upper == u"BEGIN:VTODO") {
        // One that never ended is not taken, and says so in the count.
        if (m_todo)
            ++m_report.skipped;
        m_todo.emplace();
        m_nested = 0;
        return;
    }
    if (upper == u"END:VTODO") {
        if (m_todo) {
            if (auto item = finishTodo(*m_todo))
                m_report.items.append(std::move(*item));
            else
                ++m_report.skipped;
        }
        m_todo.reset();
        return;
    }
    if (!m_todo)
        return;
    if (line.startsWith(QLatin1String("BEGIN:"), Qt::CaseInsensitive)) {
        ++m_nested;
        return;
    }
    if (m_nested > 0) {
        if (line.startsWith(QLatin1String("END:"), Qt::CaseInsensitive))
            --m_nested;
        return;
    }
    const qsizetype colon = valueColon(line);
    if (colon < 1)
        return;
    QString name = line.left(colon);
    const qsizetype semicolon = name.indexOf(u';');
    if (semicolon >= 0)
        name.truncate(semicolon);
    name = name.toUpper();
    if (!m_todo->contains(name))
        m_todo->insert(name, line.mid(colon + 1));
}

void TodoWalker::end() {
    if (m_todo)
        ++m_report.skipped; // a file cut off inside a to-do
    m_todo.reset();
}

void textLine(const QString& line, ImportReport& report) {
    // The line is trimmed first, so an empty item of an editor ("- [ ] ") ends at its marker
    // or box: that end counts as the white space after it.
    static const Regex marker(QStringLiteral("^(?:[-*+]|\\d+[.)])(?:\\s+|$)"));
    static const Regex box(QStringLiteral("^\\[( |x|X)\\](?:\\s+|$)"));

    QString title = trimmed(line);
    if (title.isEmpty())
        return;
    if (const auto heading = markdownHeading(line)) {
        // A heading of blanks alone names nothing: counted like an empty title.
        const QString name = trimmed(*heading);
        if (name.isEmpty()) {
            ++report.skipped;
            return;
        }
        ImportItem section;
        section.kind = QStringLiteral("section");
        section.content = name;
        report.items.append(std::move(section));
        return;
    }
    ImportItem item;
    item.kind = QStringLiteral("task");
    item.indent = indentOf(line);
    if (const RegexMatch m = marker.match(title))
        title.remove(0, m.end());
    if (const RegexMatch b = box.match(title)) {
        item.completed = b.captured(1) != u" ";
        title.remove(0, b.end());
    }
    title = trimmed(title);
    if (title.isEmpty()) {
        ++report.skipped;
        return;
    }
    if (title.size() > maxTitleLength) {
        // Never split a surrogate pair: half a character is not text.
        const bool splitsPair =
            title[maxTitleLength - 1].isHighSurrogate() && title[maxTitleLength].isLowSurrogate();
        title.truncate(splitsPair ? maxTitleLength - 1 : maxTitleLength);
    }
    item.content = title;
    report.items.append(std::move(item));
}

} // namespace detail

namespace {

template <class Lines, class Decode> ImportReport readTodos(const Lines& unfolded, Decode decode) {
    detail::TodoWalker walker;
    for (const auto& raw : unfolded)
        walker.line(decode(raw));
    walker.end();
    return std::move(walker.report());
}

} // namespace

ImportReport parseIcsTasks(const QString& text) {
    return readTodos(unfold(splitLines(text)), [](const QString& line) { return line; });
}

ImportReport parseIcsTasks(const QByteArray& bytes) {
    // Each unfolded line on its own: the breaks and fold marks are single bytes that never
    // stand inside a character, so this decodes as the whole file would.
    return readTodos(unfold(splitLines(bytes)),
                     [](const QByteArray& line) { return QString::fromUtf8(line); });
}

ImportReport parseTextTasks(const QString& text) {
    ImportReport report;
    for (const QString& line : splitLines(text))
        detail::textLine(line, report);
    return report;
}

} // namespace kelvarin
