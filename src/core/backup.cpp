/*
 * Turns records into version-2 JSON objects, converts moments to and from backup text, and hands a
 * backup text to the reader of its version. The toJson() methods write an absent value as null, so
 * every key is there in each object. Reading a moment moves one position through the text; the
 * position passes only what was accepted, and anything left unread at the end refuses the text.
 * Bundle::parse() settles syntax, root type and version before any record is read.
 */
#include "core/backup.h"

#include "core/date_parser.h"
#include "core/format_exception.h"
#include "core/json.h"
#include "core/local_time.h"
#include "core/reminder.h"

#include <QSet>
#include <QTimeZone>

#include <limits>

namespace kelvarin {

namespace {

Json text(const QString& s) {
    return toStd(s);
}

Json optionalText(const std::optional<QString>& s) {
    return s ? Json(toStd(*s)) : Json(nullptr);
}

// An invalid QDateTime is written as null and never reaches formatBackupDateTime() from here.
Json moment(const QDateTime& dt) {
    return dt.isValid() ? Json(toStd(formatBackupDateTime(dt))) : Json(nullptr);
}

Json optionalMoment(const std::optional<QDateTime>& dt) {
    return dt ? moment(*dt) : Json(nullptr);
}

// Gives -1 past the end as well as for a non-digit, so callers need no length check. The range
// test takes ASCII digits alone; QChar::isDigit() would let other scripts' digits through.
int digitAt(const QString& s, qsizetype i) {
    if (i >= s.size())
        return -1;
    const char16_t c = s[i].unicode();
    return c >= u'0' && c <= u'9' ? int(c - u'0') : -1;
}

// Reads `count` ASCII digits at `pos`; -1 (pos unchanged) when they are not there.
int digits(const QString& s, qsizetype& pos, int count) {
    int value = 0;
    for (int k = 0; k < count; ++k) {
        const int d = digitAt(s, pos + k);
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    pos += count;
    return value;
}

bool at(const QString& s, qsizetype pos, char16_t c) {
    return pos < s.size() && s[pos].unicode() == c;
}

[[noreturn]] void badMoment() {
    throw FormatException(QStringLiteral("Invalid date-time"));
}

} // namespace

Json ProjectRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["name"] = text(name);
    o["color"] = color;
    o["parentId"] = optionalText(parentId);
    o["isFavorite"] = isFavorite;
    o["isArchived"] = isArchived;
    o["sortOrder"] = sortOrder;
    o["viewOptions"] = optionalText(viewOptions);
    return o;
}

Json SectionRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["projectId"] = text(projectId);
    o["name"] = text(name);
    o["sortOrder"] = sortOrder;
    o["isCollapsed"] = isCollapsed;
    o["isArchived"] = isArchived;
    return o;
}

Json LabelRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["name"] = text(name);
    o["color"] = color;
    o["isFavorite"] = isFavorite;
    o["sortOrder"] = sortOrder;
    return o;
}

Json TaskRec::toJson() const {
    Json labels = Json::array();
    for (const QString& label : labelIds)
        labels.push_back(text(label));
    Json o = Json::object();
    o["id"] = text(id);
    o["title"] = text(title);
    o["description"] = text(description);
    o["projectId"] = text(projectId);
    o["sectionId"] = optionalText(sectionId);
    o["parentId"] = optionalText(parentId);
    o["priority"] = priority;
    o["dueDate"] = optionalText(dueDate);
    o["dueTime"] = optionalText(dueTime);
    o["recurrence"] = optionalText(recurrence);
    o["deadline"] = optionalText(deadline);
    o["durationMinutes"] = durationMinutes ? Json(*durationMinutes) : Json(nullptr);
    o["completedAt"] = optionalMoment(completedAt);
    o["sortOrder"] = sortOrder;
    o["isCollapsed"] = isCollapsed;
    o["labelIds"] = std::move(labels);
    o["createdAt"] = moment(createdAt);
    return o;
}

Json CommentRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["taskId"] = text(taskId);
    o["body"] = text(body);
    o["createdAt"] = moment(createdAt);
    return o;
}

Json ReminderRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["taskId"] = text(taskId);
    o["spec"] = text(spec);
    return o;
}

Json CompletionRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["taskId"] = text(taskId);
    o["completedAt"] = moment(completedAt);
    o["dueDate"] = optionalText(dueDate);
    o["dueTime"] = optionalText(dueTime);
    return o;
}

Json ProjectCommentRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["projectId"] = text(projectId);
    o["body"] = text(body);
    o["createdAt"] = moment(createdAt);
    return o;
}

Json FilterRec::toJson() const {
    Json o = Json::object();
    o["id"] = text(id);
    o["name"] = text(name);
    o["query"] = text(query);
    o["color"] = color;
    o["isFavorite"] = isFavorite;
    o["sortOrder"] = sortOrder;
    o["viewOptions"] = optionalText(viewOptions);
    return o;
}

QString formatBackupDateTime(const QDateTime& moment) {
    // Converted first, because both forms end in a literal Z: 16:07 at +02:00 is written as
    // 14:07Z.
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // Years outside 0..9999 (a corrupt stored time, say milliseconds taken for seconds)
    // get a sign and six digits, the ISO 8601 expanded form, so they still read back.
    const char* form = d.year() >= 0 && d.year() <= 9999 ? "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"
                                                         : "%+07d-%02d-%02dT%02d:%02d:%02d.%03dZ";
    char buffer[64];
    // n is the written length, 24 for a four-digit year and 27 for a six-digit one, well inside
    // the buffer.
    const int n = std::snprintf(buffer, sizeof buffer, form, d.year(), d.month(), d.day(), t.hour(),
                                t.minute(), t.second(), t.msec());
    return QString::fromLatin1(buffer, n);
}

QDateTime parseBackupDateTime(const QString& s) {
    qsizetype pos = 0;
    int year;
    if (at(s, 0, u'+') || at(s, 0, u'-')) {
        pos = 1;
        year = digits(s, pos, 6);
        if (year < 0)
            badMoment();
        // digits() uses -1 for failure, so the sign goes on only after that test: "-000044" is
        // read as 44 and becomes -44.
        if (at(s, 0, u'-'))
            year = -year;
    } else {
        year = digits(s, pos, 4);
        if (year < 0)
            badMoment();
    }
    // Each hyphen is optional by itself, so 20240305 and 2024-03-05 both give 5 March 2024.
    if (at(s, pos, u'-'))
        ++pos;
    const int month = digits(s, pos, 2);
    if (month < 0)
        badMoment();
    if (at(s, pos, u'-'))
        ++pos;
    const int day = digits(s, pos, 2);
    const QDate date(year, month, day);
    // QDate refuses month 13, 30 February and the year 0, which it does not have.
    if (day < 0 || !date.isValid())
        badMoment();
    // A date alone is complete here; a zone straight after a date is refused below.
    if (pos == s.size())
        return startOfDay(date);

    if (!at(s, pos, u'T') && !at(s, pos, u' '))
        badMoment();
    ++pos;
    const int hour = digits(s, pos, 2);
    int minute = 0, second = 0, msec = 0;
    if (hour < 0)
        badMoment();
    // Reads an optional colon and two digits on a copy of pos, so a failed try leaves pos before
    // the colon. For "14:5" the colon stays unread and the zone part below refuses it.
    auto field = [&](int& out) {
        qsizetype p = pos + (at(s, pos, u':') ? 1 : 0);
        const int v = digits(s, p, 2);
        if (v < 0)
            return false;
        out = v;
        pos = p;
        return true;
    };
    // The chain stops at the first missing part: "T14" leaves minute and second at 0, and a
    // fraction is looked for only after seconds.
    if (field(minute) && field(second) && (at(s, pos, u'.') || at(s, pos, u','))) {
        ++pos;
        if (digitAt(s, pos) < 0)
            badMoment();
        int scale = 100;
        // The digits weigh 100, 10, 1 and then 0: ".1239" adds 100 + 20 + 3 + 0 and gives 123 ms.
        for (; digitAt(s, pos) >= 0; ++pos) {
            msec += digitAt(s, pos) * scale; // finer than milliseconds is dropped
            scale /= 10;
        }
    }
    if (hour > 23 || minute > 59 || second > 59)
        badMoment();

    // Empty means that no zone was named and the time is local; Z sets 0, which is not the same.
    std::optional<int> offsetSeconds;
    if (pos < s.size()) {
        if (at(s, pos, u' '))
            ++pos;
        if (at(s, pos, u'Z') || at(s, pos, u'z')) {
            ++pos;
            offsetSeconds = 0;
        } else if (at(s, pos, u'+') || at(s, pos, u'-')) {
            const int sign = at(s, pos, u'-') ? -1 : 1;
            ++pos;
            const int hours = digits(s, pos, 2);
            int minutes = 0;
            if (hours < 0 || hours > 23)
                badMoment();
            // The minutes may be left out: +05, +0530 and +05:30 are taken, "+05:" is not.
            if (pos < s.size()) {
                if (at(s, pos, u':'))
                    ++pos;
                minutes = digits(s, pos, 2);
                if (minutes < 0 || minutes > 59)
                    badMoment();
            }
            offsetSeconds = sign * (hours * 3600 + minutes * 60);
        }
        // Refuses text left after the zone, and a lone trailing blank, which reaches the end
        // without setting an offset.
        if (pos != s.size() || !offsetSeconds)
            badMoment();
    }

    if (!offsetSeconds)
        return localMoment(date, hour * 60 + minute, second).addMSecs(msec);
    // The clock time is first taken as UTC, then the offset is subtracted: 14:07+05:30 has 19800
    // seconds, giving 08:37 UTC.
    const QDateTime utc(date, QTime(hour, minute, second, msec), Qt::UTC);
    return utc.addSecs(-*offsetSeconds).toLocalTime();
}

Bundle Bundle::parse(const QString& text) {
    Json root;
    try {
        root = parseJson(text);
    } catch (const JsonSyntaxException&) {
        throw FormatException(QStringLiteral("Not valid JSON"));
    }
    if (!root.is_object())
        throw FormatException(QStringLiteral("Backup must be a JSON object"));
    const auto version = root.find("version");
    // The number alone marks a version-1 file; version 2 must also carry the format name.
    if (version != root.end() && *version == Json(1))
        return detail::fromV1(root, Clock::now());
    const auto format = root.find("format");
    // is_string() has to come before get_ref(), which throws the library's own type error for
    // another type.
    if (version != root.end() && *version == Json(2) && format != root.end() && format->is_string() &&
        format->get_ref<const std::string&>() == "kelvarin-backup")
        return detail::readV2(root);
    throw FormatException(QStringLiteral("Unknown backup version"));
}

} // namespace kelvarin
