/*
 * Turns one typed line into task fields, a title and the spans of the recognised tokens. The
 * recognisers run in a fixed order over a working copy, and each accepted span is blanked so that
 * later ones cannot claim it. The copy keeps the line's length, so offsets found in it also hold
 * for the line as typed. The title is whatever no token covers, which is why text that looks like
 * a token but is not accepted stays in it.
 */
#include "core/quick_add.h"

#include "core/date_parser.h"
#include "core/regex.h"
#include "core/text.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace kelvarin {

namespace {

// The guards on both sides demand white space or the edge of the line, so "p1" counts but "mp1"
// and "p12" do not.
const Regex& priorityPattern() {
    static const Regex re(QStringLiteral("(?<!\\S)p([1-4])(?!\\S)"), Regex::CaseInsensitive);
    return re;
}

// No guard at the end: in "@home," the label is "home" and the comma stays behind in the title.
const Regex& labelPattern() {
    static const Regex re(QStringLiteral("(?<!\\S)[%@]([\\p{L}\\p{N}_-]+)"));
    return re;
}

const Regex& projectPattern() {
    static const Regex re(QStringLiteral("(?<!\\S)#(?:\"([^\"]+)\"|([\\p{L}\\p{N}_-]+))"));
    return re;
}

const Regex& sectionPattern() {
    static const Regex re(QStringLiteral("(?<!\\S)/(?:\"([^\"]+)\"|([\\p{L}\\p{N}_-]+))"));
    return re;
}

const Regex& assigneePattern() {
    static const Regex re(QStringLiteral("(?<!\\S)\\+([\\p{L}\\p{N}_-]+)"));
    return re;
}

const Regex& deadlinePattern() {
    static const Regex re(QStringLiteral("\\{([^{}]+)\\}"));
    return re;
}

// The guard at the end also settles the unit: for "!5mins" the alternative "min" is tried first,
// fails on the "s", and the match moves on to "mins". Group 1 leaves out the "!".
const Regex& reminderPattern() {
    static const Regex re(
        QStringLiteral("(?<!\\S)!(\\d{1,2}:\\d{2}|\\d{1,2}\\s*(?:am|pm)|\\d+\\s*(?:min|mins|minute|"
                       "minutes|m|hour|hours|hr|hrs|h|day|days|d)(?:\\s+before)?)(?!\\S)"),
        Regex::CaseInsensitive);
    return re;
}

// The working copy of the line: recognised spans are blanked with spaces so that later
// kinds neither see them nor shift offsets.
class Scanner {
public:
    explicit Scanner(const QString& line)
        : m_work(line) {}

    [[nodiscard]] const QString& work() const { return m_work; }
    [[nodiscard]] QList<QuickAddToken>& tokens() { return m_tokens; }

    // One space replaces each character, so the length never changes. `start` and `end` must lie
    // within the line, with `end` exclusive.
    void recognise(QuickAddKind kind, int start, int end) {
        m_tokens.append({kind, start, end});
        for (int i = start; i < end; ++i) {
            m_work[i] = QLatin1Char(' ');
        }
    }
    void recognise(QuickAddKind kind, const RegexMatch& m) { recognise(kind, m.start(), m.end()); }

private:
    QString m_work;
    QList<QuickAddToken> m_tokens;
};

// The quoted name (group 1) or else the bare one (group 2), as typed: a quoted name may
// enclose an earlier token (#"Big p1 Plans"), which the working copy has blanked.
QString quotedOrBare(const QString& line, const RegexMatch& m) {
    const int group = m.hasCaptured(1) ? 1 : 2;
    return line.mid(m.start(group), m.length(group));
}

// A member matches by the start of the name or by its whole hyphenated form, so "ann-lee" finds
// "Ann Lee". A second match makes the text ambiguous and gives nothing: "an" with both Ann and
// Andy present picks neither.
std::optional<QString> uniqueMember(const QString& typed, const QStringList& memberNames) {
    const QString n = typed.toLower();
    std::optional<QString> found;
    for (const QString& member : memberNames) {
        const QString lower = member.toLower();
        if (lower.startsWith(n) || normaliseName(member) == n) {
            if (found) {
                return std::nullopt;
            }
            found = member;
        }
    }
    return found;
}

// Keeps the list free of nesting. A blanked span can only lie wholly inside a later token,
// never partly, since every pattern begins and ends on a character that is not white
// space; sorted by start with the longer span first, a token is enclosed exactly when it
// begins before the end of one already kept.
QList<QuickAddToken> outermost(QList<QuickAddToken> tokens) {
    std::stable_sort(tokens.begin(), tokens.end(), [](const QuickAddToken& a, const QuickAddToken& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    QList<QuickAddToken> kept;
    kept.reserve(tokens.size());
    int keptEnd = 0;
    for (const QuickAddToken& token : tokens) {
        // For #"Big p1 Plans" the project spans 0 to 15 and the priority 6 to 8; the project sorts
        // first and the priority is dropped, as 6 lies before 15. A token that starts right where
        // the last one ended is kept.
        if (token.start >= keptEnd) {
            kept.append(token);
            keptEnd = token.end;
        }
    }
    return kept;
}

} // namespace

QuickAddResult parseQuickAdd(const QString& line, const QDateTime& now, int weekStart,
                             const QStringList& memberNames) {
    QuickAddResult result;
    Scanner scan(line);

    for (const RegexMatch& m : priorityPattern().matchAll(scan.work())) {
        // The first priority wins, but later ones are blanked too: "p3 p1" gives 3 and neither
        // stays in the title.
        if (!result.priority) {
            result.priority = m.captured(1).toInt();
        }
        scan.recognise(QuickAddKind::priority, m);
    }

    QSet<QString> seenLabels;
    for (const RegexMatch& m : labelPattern().matchAll(scan.work())) {
        const QString name = m.captured(1).toLower();
        // Labels are compared in lower case: "@Home @home" adds one label but yields two tokens.
        if (!seenLabels.contains(name)) {
            seenLabels.insert(name);
            result.labels.append(name);
        }
        scan.recognise(QuickAddKind::label, m);
    }

    if (const RegexMatch m = projectPattern().match(scan.work())) {
        result.project = quotedOrBare(line, m);
        scan.recognise(QuickAddKind::project, m);
        // A section is looked for only once a project is found; otherwise "/name" stays in the
        // title. It may stand on either side of the project.
        if (const RegexMatch s = sectionPattern().match(scan.work())) {
            result.section = quotedOrBare(line, s);
            scan.recognise(QuickAddKind::section, s);
        }
    }

    if (!memberNames.isEmpty()) {
        for (const RegexMatch& m : assigneePattern().matchAll(scan.work())) {
            // A "+name" that fits no member, or several, is left in the title and the next one is
            // tried.
            if (const std::optional<QString> member = uniqueMember(m.captured(1), memberNames)) {
                result.assignee = member;
                scan.recognise(QuickAddKind::assignee, m);
                break;
            }
        }
    }

    // Runs before the date search so that a date in braces cannot be taken as the task's own date.
    // Braces whose text gives no date are passed over.
    for (const RegexMatch& m : deadlinePattern().matchAll(scan.work())) {
        if (const std::optional<DateMatch> date = parseDate(m.captured(1), now, weekStart)) {
            result.deadline = date->value;
            scan.recognise(QuickAddKind::deadline, m);
            break;
        }
    }

    // Blanked ahead of the time search, otherwise the "10:30" of "!10:30" could become the task's
    // time.
    for (const RegexMatch& m : reminderPattern().matchAll(scan.work())) {
        if (const std::optional<ReminderSpec> spec = parseReminderText(m.captured(1))) {
            result.reminders.append(*spec);
            scan.recognise(QuickAddKind::reminder, m);
        }
    }

    // Searched before plain dates and times, so that words belonging to a repeat rule are not
    // taken as a date of their own.
    const RecurrenceSearch search = findRecurrence(scan.work(), now);
    if (search.match) {
        result.recurrence = search.match->recurrence;
        result.time = search.match->recurrence.timeOfDay;
        scan.recognise(QuickAddKind::repeat, search.match->start, search.match->end);
    } else {
        result.recurrenceError = search.error;
    }

    if (const std::optional<DateMatch> date = parseDate(scan.work(), now, weekStart)) {
        result.date = date->value;
        scan.recognise(QuickAddKind::date, date->start, date->end);
    }

    // Comes last and overrides the time taken from the recurrence.
    if (const std::optional<TimeMatch> time = parseTime(scan.work())) {
        result.time = time->minutes;
        scan.recognise(QuickAddKind::time, time->start, time->end);
    }

    // Has to follow the date search: a date typed in the line takes precedence over the rule's
    // first occurrence.
    if (result.recurrence && !result.date) {
        result.date = firstOccurrence(*result.recurrence, now);
    }

    // Marks characters instead of cutting spans out, so nested tokens need no special handling.
    // "Buy p1 milk" leaves two spaces between the words, hence the collapsing below.
    std::vector<bool> covered(std::size_t(line.size()), false);
    for (const QuickAddToken& t : scan.tokens()) {
        std::fill(covered.begin() + t.start, covered.begin() + t.end, true);
    }
    QString rest;
    rest.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!covered[std::size_t(i)]) {
            rest.append(line.at(i));
        }
    }
    result.title = collapseWhitespace(rest);
    result.tokens = outermost(scan.tokens());
    return result;
}

QString normaliseName(const QString& name) {
    // Hyphens stand in for white space because the assignee pattern accepts "-" but stops at a
    // space.
    static const Regex space(QStringLiteral("\\s+"));
    return space.replaceAll(trimmed(name).toLower(), QStringLiteral("-"));
}

} // namespace kelvarin
