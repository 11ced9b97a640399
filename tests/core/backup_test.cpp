/*
 * Holds the backup format to its exact text when written and to its exact errors when read. One
 * bundle that uses each record kind feeds most tests: it is written and read back, streamed in
 * pieces, and, as a JSON tree, damaged in one place at a time to see which error comes first.
 * parseOutcome() turns what the reader does into a value that can be compared. The clock is fixed
 * wherever text is written or parsed, because the export time and a missing creation time are
 * taken from it.
 */
#include "core/backup.h"
#include "core/format_exception.h"
#include "core/json_type_exception.h"

#include "core/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace kelvarin;

namespace {

// The milliseconds are not zero, so a writer that dropped them would be noticed.
const QDateTime kNow = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123), Qt::UTC);

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Every record kind, every optional field set in one record and unset in another.
Bundle fullBundle() {
    // The records must refer only to ids that exist here, since the reader refuses the rest. Their
    // positions count as well: the refusal cases edit by index and expect the Inbox at
    // projects[0], t2 with its optional fields at tasks[1] and a plain task at tasks[0].
    Bundle b;
    b.projects = {
        ProjectRec{.id = "inbox", .name = "Inbox", .color = 0xff808080, .sortOrder = 0},
        ProjectRec{.id = "p2",
                   .name = "Wörk \"quoted\"\n\ttab",
                   .color = 0xffcf5147,
                   .parentId = QStringLiteral("inbox"),
                   .isFavorite = true,
                   .isArchived = true,
                   .sortOrder = -3,
                   .viewOptions = QStringLiteral(R"({"layout":"board"})")},
    };
    b.sections = {SectionRec{.id = "s1",
                             .projectId = "p2",
                             .name = "Later",
                             .sortOrder = 2,
                             .isCollapsed = true,
                             .isArchived = false}};
    // A colour of 0 and a name outside Latin script must come back unchanged; 0 must not be taken
    // for a missing colour.
    b.labels = {LabelRec{.id = "l1", .name = "home", .color = 0xff8d75b4, .isFavorite = true, .sortOrder = 1},
                LabelRec{.id = "l2", .name = "日本", .color = 0, .isFavorite = false, .sortOrder = 0}};
    // The values sit on the edges of what is accepted: priorities 4 and 1 are the two ends of the
    // range, 14400 minutes is the longest duration (14401 is refused further down), and 29
    // February exists only in a leap year.
    b.tasks = {
        TaskRec{
            .id = "t1", .title = "Plain", .projectId = "inbox", .priority = 4, .createdAt = utc(2024, 1, 1)},
        TaskRec{.id = "t2",
                .title = "Everything",
                .description = "line one\nline two",
                .projectId = "p2",
                .sectionId = QStringLiteral("s1"),
                .parentId = QStringLiteral("t1"),
                .priority = 1,
                .dueDate = QStringLiteral("2024-02-29"),
                .dueTime = QStringLiteral("09:30"),
                .recurrence = QStringLiteral("every other week"),
                .deadline = QStringLiteral("2024-03-31"),
                .durationMinutes = 14400,
                .completedAt = utc(2024, 3, 1, 18, 30),
                .sortOrder = 7,
                .isCollapsed = true,
                .labelIds = {QStringLiteral("l1"), QStringLiteral("l2")},
                .createdAt = utc(2023, 12, 31, 23, 59, 59)},
    };
    b.comments = {
        CommentRec{.id = "c1", .taskId = "t2", .body = "Looks 👍", .createdAt = utc(2024, 2, 2, 2, 2, 2)}};
    // The two kinds of spec: a span of time and a time of day.
    b.reminders = {ReminderRec{.id = "r1", .taskId = "t2", .spec = "30m"},
                   ReminderRec{.id = "r2", .taskId = "t2", .spec = "09:00"}};
    b.completions = {CompletionRec{.id = "k1",
                                   .taskId = "t2",
                                   .completedAt = utc(2024, 2, 1, 8),
                                   .dueDate = QStringLiteral("2024-02-01"),
                                   .dueTime = QStringLiteral("08:00")},
                     CompletionRec{.id = "k2", .taskId = "t1", .completedAt = utc(2024, 2, 3)}};
    b.projectComments = {
        ProjectCommentRec{.id = "n1", .projectId = "p2", .body = "Note", .createdAt = utc(2024, 1, 5)}};
    b.filters = {FilterRec{.id = "f1",
                           .name = "Soon",
                           .query = "(today | overdue) & #Work",
                           .color = 0xff00ff00,
                           .isFavorite = true,
                           .sortOrder = 2,
                           .viewOptions = QStringLiteral("{}")},
                 FilterRec{.id = "f2", .name = "All", .query = "all", .color = 1}};
    // Deliberately not in alphabetical order: settings are a list of pairs, and the round trip
    // must keep their order.
    b.settings = {{QStringLiteral("themeMode"), QStringLiteral("dark")},
                  {QStringLiteral("sync.cursor"), QStringLiteral("12")},
                  {QStringLiteral("dailyGoal"), QStringLiteral("5")}};
    return b;
}

// The bundle as a tree that tests can edit. It goes through the written text, so the edits start
// from what a real file holds.
Json fullJson() {
    ScopedClock clock(kNow);
    return parseJson(fullBundle().toJsonString());
}

// A file that cannot be opened gives a text with its name, so a comparison fails with a readable
// reason and not against an empty string.
QString readData(const QString& name) {
    QFile file(QStringLiteral(KELVARIN_TEST_DATA "/backup/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing %1)").arg(name);
    return QString::fromUtf8(file.readAll());
}

// Format and Type are the two errors a caller of the reader has to expect; Other stands for any
// exception besides them and is a failure wherever it turns up.
enum class Kind { Accepted, Format, Type, Other };

// The message is filled in for the two known errors and stays empty otherwise.
struct Outcome {
    Kind kind;
    QString message;
};

// Reads the text and keeps only how it ended. The last catch takes everything, so an unexpected
// exception becomes a result the test can report together with its input.
Outcome parseOutcome(const QString& text) {
    try {
        ScopedClock clock(kNow);
        (void)Bundle::parse(text);
        return {Kind::Accepted, {}};
    } catch (const FormatException& e) {
        return {Kind::Format, e.message()};
    } catch (const JsonTypeException& e) {
        return {Kind::Type, e.message()};
    } catch (...) {
        return {Kind::Other, {}};
    }
}

} // namespace

TEST(BackupWriter, RoundTripsEveryRecordKindAndIsByteIdenticalWhenWrittenAgain) {
    const Bundle original = fullBundle();
    // Covers both writes: with a running clock the second text would carry another export time,
    // and the comparison at the end would fail.
    ScopedClock clock(kNow);
    const QString text = original.toJsonString();
    const Bundle read = Bundle::parse(text);
    EXPECT_EQ(read.sourceVersion, 2);
    // Compared list by list before the whole, so that a failure names the kind of record that went
    // wrong.
    EXPECT_EQ(read.projects, original.projects);
    EXPECT_EQ(read.sections, original.sections);
    EXPECT_EQ(read.labels, original.labels);
    EXPECT_EQ(read.tasks, original.tasks);
    EXPECT_EQ(read.comments, original.comments);
    EXPECT_EQ(read.reminders, original.reminders);
    EXPECT_EQ(read.completions, original.completions);
    EXPECT_EQ(read.projectComments, original.projectComments);
    EXPECT_EQ(read.filters, original.filters);
    EXPECT_EQ(read.settings, original.settings);
    EXPECT_EQ(read, original);
    // Stronger than equal records: key order, escapes and spacing have to come out the same again.
    EXPECT_EQ(read.toJsonString(), text);
}

// The writer streams its text without building a tree, so its output is held against the same data
// laid out from a full tree. The two must agree to the character.
TEST(BackupWriter, StreamedTextEqualsTheLayoutOfTheRecordTrees) {
    Bundle b = fullBundle();
    // Characters that are easy to escape wrongly: control characters with and without a short
    // form, DEL, quotes, both slashes and one beyond the 16-bit range.
    b.tasks[0].title =
        QStringLiteral("ctl \u0001\u001f\b\f\r del \u007f quote \" slash \\ / emoji \U0001F600");
    b.settings.append({QStringLiteral("themeMode"), QStringLiteral("light")}); // a repeated key
    // A key that itself needs escaping, with an empty value.
    b.settings.append({QStringLiteral("k\n\"ey"), QString()});
    auto list = [](const auto& records) {
        Json out = Json::array();
        for (const auto& r : records)
            out.push_back(r.toJson());
        return out;
    };
    // Built by assignment, so a repeated key keeps its first place and takes the last value, which
    // is what the writer has to reproduce.
    Json settings = Json::object();
    for (const auto& [key, value] : b.settings)
        settings[toStd(key)] = toStd(value);
    // The members stand in the order of the file: the header, the settings, then the record lists.
    // A new list has to be added here at the place where the writer puts it.
    const Json tree = {{"format", "kelvarin-backup"},
                       {"version", 2},
                       {"exportedAt", toStd(formatBackupDateTime(kNow))},
                       {"settings", settings},
                       {"projects", list(b.projects)},
                       {"sections", list(b.sections)},
                       {"labels", list(b.labels)},
                       {"tasks", list(b.tasks)},
                       {"comments", list(b.comments)},
                       {"reminders", list(b.reminders)},
                       {"completions", list(b.completions)},
                       {"projectComments", list(b.projectComments)},
                       {"filters", list(b.filters)}};
    ScopedClock clock(kNow);
    EXPECT_EQ(b.toJsonString(), writeJsonLayout(tree));
    // themeMode comes first in the bundle as "dark" and again later as "light". After reading it
    // is still the first setting, now with "light".
    EXPECT_EQ(Bundle::parse(b.toJsonString()).settings.first().second, QStringLiteral("light"));
}

TEST(BackupWriter, PiecesJoinIntoTheWholeTextAndKeepTheListOrder) {
    const Bundle b = fullBundle();
    ScopedClock clock(kNow);
    // Written in one go, as the reference for the pieces joined further down.
    const QString whole = b.toJsonString();
    // Pieces end after a whole record; empty lists between written ones still appear.
    for (const qsizetype piece : {qsizetype(1), qsizetype(200), BundleWriter::kPiece}) {
        // The sink only collects what it is given. The writer calls it when the text gathered so
        // far reaches the limit, and again at the end for the rest.
        QStringList pieces;
        BundleWriter w([&pieces](const QString& p) { pieces.append(p); }, piece);
        // The order of calls is fixed: begin() with the settings, then the records list by list,
        // then finish(), without which the end of the text would be missing.
        w.begin(b.settings);
        for (const TaskRec& t : b.tasks)
            w.add(t);
        for (const FilterRec& f : b.filters)
            w.add(f);
        w.finish();
        // Holds the same records and nothing else, so its text has the skipped lists as empty
        // ones, just as the streamed text must.
        Bundle only;
        only.settings = b.settings;
        only.tasks = b.tasks;
        only.filters = b.filters;
        EXPECT_EQ(pieces.join(QString()), only.toJsonString()) << piece;
        if (piece == 1) {
            // With a limit of 1 each record completes a piece: 2 tasks and 2 filters make 4, and
            // the end written by finish() makes 5. The opening part has no piece of its own; it
            // leaves together with the first record.
            EXPECT_EQ(pieces.size(), b.tasks.size() + b.filters.size() + 1);
        }
    }
    QString joined;
    BundleWriter all([&joined](const QString& p) { joined += p; }, 64);
    // The second half adds the lists in the order of the file, with none left out, and has to give
    // exactly what toJsonString() gives.
    all.begin(b.settings);
    for (const ProjectRec& r : b.projects)
        all.add(r);
    for (const SectionRec& r : b.sections)
        all.add(r);
    for (const LabelRec& r : b.labels)
        all.add(r);
    for (const TaskRec& r : b.tasks)
        all.add(r);
    for (const CommentRec& r : b.comments)
        all.add(r);
    for (const ReminderRec& r : b.reminders)
        all.add(r);
    for (const CompletionRec& r : b.completions)
        all.add(r);
    for (const ProjectCommentRec& r : b.projectComments)
        all.add(r);
    for (const FilterRec& r : b.filters)
        all.add(r);
    all.finish();
    EXPECT_EQ(joined, whole);

    BundleWriter late([](const QString&) {});
    EXPECT_THROW(late.add(b.tasks[0]), std::logic_error); // before begin
    // An empty settings list is allowed; what matters is that begin() has been called before the
    // first record.
    late.begin({});
    late.add(b.tasks[0]);
    // Projects come before tasks in the file. Once a task is written their place has passed, and
    // since text already handed to the sink cannot be changed, the writer refuses.
    EXPECT_THROW(late.add(b.projects[0]), std::logic_error);
}

TEST(BackupWriter, WritesTheExactLayout) {
    // Held against a stored file, because a writer and a reader that change together would still
    // pass the round trip, while files already on disk would no longer match.
    Bundle b;
    // 4286611584 is 0xff808080 in decimal: beyond a signed 32-bit number, and it must not come out
    // negative.
    b.projects = {ProjectRec{.id = "inbox", .name = "Inbox", .color = 4286611584, .sortOrder = 0}};
    b.tasks = {TaskRec{.id = "t1",
                       .title = "Ünïcode \"q\" \\ \u0001",
                       .projectId = "inbox",
                       .priority = 2,
                       .labelIds = {QStringLiteral("a")},
                       .createdAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC)}};
    b.settings = {{QStringLiteral("k"), QStringLiteral("v")}};
    ScopedClock clock(kNow);
    EXPECT_EQ(b.toJsonString(),
              readData(QStringLiteral("layout-v2.json")).chopped(1)); // file ends with a newline
}

TEST(BackupWriter, DateTimesAreUtcWithMilliseconds) {
    const test::ScopedTimeZone zone("Europe/Berlin");
    // Berlin is two hours ahead of UTC in July, so noon there is written as 10:00 with a Z.
    EXPECT_EQ(formatBackupDateTime(test::local(2024, 7, 1, 12, 0, 0)),
              QStringLiteral("2024-07-01T10:00:00.000Z"));
    // A time already in UTC is not shifted again, and its milliseconds are kept.
    EXPECT_EQ(formatBackupDateTime(kNow), QStringLiteral("2024-03-05T14:07:09.123Z"));
    // A time far outside four-digit years still reads back.
    for (const QDateTime& far : {QDateTime::fromSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC),
                                 QDateTime(QDate(-1, 12, 31), QTime(23, 0), Qt::UTC),
                                 QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)}) {
        // Only the way back is checked here, for a year above 55000, the year before year 1 (QDate
        // has no year 0) and year 1 itself. The trace shows the text if one of them fails.
        const QString text = formatBackupDateTime(far);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parseBackupDateTime(text), far);
    }
    // A year with more than four digits gets a sign and is filled up to six digits, so 55000
    // becomes +055000.
    EXPECT_EQ(formatBackupDateTime(QDateTime(QDate(55000, 1, 2), QTime(3, 4, 5), Qt::UTC)),
              QStringLiteral("+055000-01-02T03:04:05.000Z"));
    // Half past midnight on 1 January in Berlin is 23:30 on 31 December in UTC, so the day and the
    // year change too. The 5 milliseconds must be padded to .005.
    ScopedClock clock(test::local(2024, 1, 1, 0, 30, 0).addMSecs(5));
    EXPECT_EQ(parseJson(Bundle{}.toJsonString())["exportedAt"], "2023-12-31T23:30:00.005Z");
}

TEST(BackupDateTime, ReadsTheIsoForms) {
    // A fixed zone, because texts without an offset are read as local time and would otherwise
    // depend on the machine.
    const test::ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* text;
        QDateTime expected;
    };
    // An offset is subtracted to reach UTC: 14+02 is 12:00 and 14:00-05:30 is 19:30. Digits beyond
    // the milliseconds are cut, so ,123456 gives 123 ms. Without an offset or Z the time is local,
    // and a date alone is local midnight.
    const QList<Case> cases = {
        {"2024-03-05T14:07:09.000Z", utc(2024, 3, 5, 14, 7, 9)},
        {"2024-03-05T14:07:09.5Z", utc(2024, 3, 5, 14, 7, 9).addMSecs(500)},
        {"2024-03-05T14:07:09,123456Z", utc(2024, 3, 5, 14, 7, 9).addMSecs(123)},
        {"20240305T140709Z", utc(2024, 3, 5, 14, 7, 9)},
        {"2024-03-05 14:07z", utc(2024, 3, 5, 14, 7)},
        {"2024-03-05T14+02", utc(2024, 3, 5, 12)},
        {"2024-03-05T14:00-05:30", utc(2024, 3, 5, 19, 30)},
        {"2024-03-05T14:00:00 +0130", utc(2024, 3, 5, 12, 30)},
        {"2024-03-05", test::local(2024, 3, 5)},
        {"2024-07-01T12:00:00", test::local(2024, 7, 1, 12)},
        // In the spring gap the wall time moves forward.
        {"2024-03-31T02:30:00", test::local(2024, 3, 31, 3, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseBackupDateTime(QString::fromLatin1(c.text)), c.expected);
    }
    for (const char* bad :
         {"", "2024", "2024-3-5", "2024-13-01", "2023-02-29", "2024-03-05T", "2024-03-05T24:00",
          "2024-03-05T12:60", "2024-03-05T12:00:60", "2024-03-05T12:00:00.Z", "2024-03-05T12:00:00Q",
          "2024-03-05T12:00+2", "2024-03-05T12:00+24", "2024-03-05Z", " 2024-03-05", "2024-03-05T12:00:00Z ",
          "２０２４-03-05"}) {
        SCOPED_TRACE(bad);
        // Among the refused forms are values just past a limit (hour 24, second 60, offset +24),
        // parts cut short (a bare T, a point without digits, a one-digit offset), spaces around
        // the text and full-width digits. The last are why the text is decoded as UTF-8 here.
        EXPECT_THROW((void)parseBackupDateTime(QString::fromUtf8(bad)), FormatException);
    }
}

TEST(BackupReader, DefaultsOfAbsentOptionalFields) {
    const QString text = QStringLiteral(
        R"({"version":2,"format":"kelvarin-backup","projects":[{"id":"inbox","name":"I","color":1,"isFavorite":"true"}],
        "sections":null,"tasks":[{"id":"t","title":"T","projectId":"inbox"}],"settings":{"a":7,"b":true,"c":null,"d":"x","e":2.5,"f":[1]}})");
    // The task in the text has no creation time, and the reader then takes the current one, so the
    // clock must stand still for the comparison below.
    ScopedClock clock(kNow);
    const Bundle b = Bundle::parse(text);
    ASSERT_EQ(b.projects.size(), 1);
    // The file has the text "true" and not a boolean. That counts as false and is no error, unlike
    // a wrong type in sortOrder or parentId.
    EXPECT_FALSE(b.projects[0].isFavorite);
    EXPECT_EQ(b.projects[0].sortOrder, 0);
    EXPECT_EQ(b.projects[0].parentId, std::nullopt);
    ASSERT_EQ(b.tasks.size(), 1);
    const TaskRec& t = b.tasks[0];
    EXPECT_EQ(t.priority, 4);
    EXPECT_EQ(t.description, QString());
    EXPECT_TRUE(t.labelIds.isEmpty());
    EXPECT_EQ(t.completedAt, std::nullopt);
    EXPECT_EQ(t.durationMinutes, std::nullopt);
    EXPECT_EQ(t.createdAt, kNow);
    // A list given as null is read like an absent one, as an empty list.
    EXPECT_TRUE(b.sections.isEmpty());
    // Settings are texts in the bundle. A string is taken as it is; any other value becomes its
    // JSON text, so 7 gives "7", null gives "null" and [1] gives "[1]".
    const BundleSettings expected = {{"a", "7"}, {"b", "true"}, {"c", "null"},
                                     {"d", "x"}, {"e", "2.5"},  {"f", "[1]"}};
    EXPECT_EQ(b.settings, expected);
}

// Marks the limits of the checks: files like this exist as valid input, and a stricter reader
// would refuse to restore them.
TEST(BackupReader, AcceptsWhatTheReferenceCheckDoesNotDemand) {
    Json j = fullJson();
    j["tasks"][1]["sectionId"] = "s1";
    j["tasks"][1]["projectId"] = "inbox";      // its section belongs to p2
    j["comments"].push_back(j["comments"][0]); // comment ids are not checked for repeats
    // A null priority is treated as absent, not as a value outside 1 to 4.
    j["tasks"][0]["priority"] = nullptr;
    // The shortest duration allowed; the longest, 14400, is in the bundle already.
    j["tasks"][1]["durationMinutes"] = 1;
    EXPECT_EQ(parseOutcome(writeJson(j)).kind, Kind::Accepted);
}

TEST(BackupReader, RefusesWithTheExactMessage) {
    using Edit = std::function<void(Json&)>;
    // One edit to a good file and the error it must cause.
    struct Case {
        const char* name;
        Edit edit;
        Kind kind;
        // Compared only for format failures; for a type failure the kind alone is checked.
        const char* message; // for format failures
    };
    // Makes an edit that follows a path through the tree and replaces what it finds there. A step
    // that begins with a digit is a list index, the others are keys: {"tasks", "1", "dueDate"}
    // reaches j["tasks"][1]["dueDate"]. Path and value are captured by copy, because the edit runs
    // long after this call has returned.
    auto set = [](std::vector<std::string> path, Json value) -> Edit {
        return [path, value](Json& j) {
            Json* at = &j;
            for (const std::string& step : path)
                at = std::isdigit(static_cast<unsigned char>(step[0])) ? &(*at)[std::stoul(step)]
                                                                       : &(*at)[step];
            *at = value;
        };
    };
    // The counterpart for a missing field: removes one key from one record of a list.
    auto erase = [](std::string list, size_t index, std::string key) -> Edit {
        return [=](Json& j) { j[list][index].erase(key); };
    };
    // Roughly in the order in which the reader checks: header, then the fields of each list, then
    // duplicate ids, then references, then settings. Cases that break two things fix which is
    // reported first. A missing or wrong required field is a format error with its own message,
    // while an optional one of the wrong type is mostly a type error.
    const QList<Case> cases = {
        {"version 3", set({"version"}, 3), Kind::Format, "Unknown backup version"},
        {"version text", set({"version"}, "2"), Kind::Format, "Unknown backup version"},
        {"other format", set({"format"}, "other"), Kind::Format, "Unknown backup version"},
        {"no format", [](Json& j) { j.erase("format"); }, Kind::Format, "Unknown backup version"},
        {"no version", [](Json& j) { j.erase("version"); }, Kind::Format, "Unknown backup version"},
        {"projects object", set({"projects"}, Json::object()), Kind::Format, "Invalid projects"},
        {"a task not an object, the rest unread",
         [](Json& j) {
             // The bad entry is the last and the first task has a bad id. "Invalid tasks" still
             // wins, so the entries of a list are checked to be objects before the fields of any
             // are read.
             j["tasks"].push_back(1);
             j["tasks"][0]["id"] = 5;
         },
         Kind::Format, "Invalid tasks"},
        {"project id", set({"projects", "1", "id"}, 1), Kind::Format, "Invalid project id"},
        {"project name", erase("projects", 1, "name"), Kind::Format, "Invalid project name"},
        {"project color float", set({"projects", "1", "color"}, 1.0), Kind::Format, "Invalid project color"},
        {"project color beyond 64 bits", set({"projects", "1", "color"}, 18446744073709551615ull),
         Kind::Format, "Invalid project color"},
        {"project parent number", set({"projects", "1", "parentId"}, 3), Kind::Type, ""},
        {"project sortOrder float", set({"projects", "1", "sortOrder"}, 2.5), Kind::Type, ""},
        {"project viewOptions object", set({"projects", "1", "viewOptions"}, Json::object()), Kind::Type, ""},
        {"no inbox", set({"projects", "0", "id"}, "in"), Kind::Format, "Backup has no Inbox"},
        {"no inbox beats bad sections",
         [](Json& j) {
             // The Inbox is looked for as soon as the projects are read, before the sections are
             // touched.
             j["projects"][0]["id"] = "x";
             j["sections"] = 1;
         },
         Kind::Format, "Backup has no Inbox"},
        {"sections", set({"sections"}, "x"), Kind::Format, "Invalid sections"},
        {"section id", erase("sections", 0, "id"), Kind::Format, "Invalid section id"},
        {"section project", set({"sections", "0", "projectId"}, nullptr), Kind::Format,
         "Invalid section project"},
        {"section name", set({"sections", "0", "name"}, 1), Kind::Format, "Invalid section name"},
        {"label id", set({"labels", "0", "id"}, true), Kind::Format, "Invalid label id"},
        {"label name", erase("labels", 0, "name"), Kind::Format, "Invalid label name"},
        {"label color", set({"labels", "0", "color"}, "red"), Kind::Format, "Invalid label color"},
        {"due date before missing id",
         [](Json& j) {
             // Within a task the due date is checked before the id, so the date is reported
             // although the id is missing as well.
             j["tasks"][1]["dueDate"] = "2023-02-29";
             j["tasks"][1].erase("id");
         },
         Kind::Format, "Invalid due date"},
        {"due date number", set({"tasks", "1", "dueDate"}, 20240101), Kind::Type, ""},
        {"priority 0", set({"tasks", "1", "priority"}, 0), Kind::Format, "Invalid priority"},
        {"priority 5", set({"tasks", "1", "priority"}, 5), Kind::Format, "Invalid priority"},
        {"priority 2.5", set({"tasks", "1", "priority"}, 2.5), Kind::Format, "Invalid priority"},
        {"priority text", set({"tasks", "1", "priority"}, "1"), Kind::Format, "Invalid priority"},
        {"due time", set({"tasks", "1", "dueTime"}, "9:30"), Kind::Format, "Invalid due time"},
        {"due time 24:00", set({"tasks", "1", "dueTime"}, "24:00"), Kind::Format, "Invalid due time"},
        {"deadline", set({"tasks", "1", "deadline"}, "2024-04-31"), Kind::Format, "Invalid deadline"},
        {"duration 0", set({"tasks", "1", "durationMinutes"}, 0), Kind::Format, "Invalid duration"},
        {"duration 14401", set({"tasks", "1", "durationMinutes"}, 14401), Kind::Format, "Invalid duration"},
        {"duration huge", set({"tasks", "1", "durationMinutes"}, 9223372036854775807ll), Kind::Format,
         "Invalid duration"},
        {"duration float", set({"tasks", "1", "durationMinutes"}, 30.0), Kind::Type, ""},
        {"task id", erase("tasks", 1, "id"), Kind::Format, "Invalid task id"},
        {"task title", set({"tasks", "1", "title"}, Json::array()), Kind::Format, "Invalid task title"},
        {"description number", set({"tasks", "1", "description"}, 1), Kind::Type, ""},
        {"task project", erase("tasks", 1, "projectId"), Kind::Format, "Invalid task project"},
        {"recurrence number", set({"tasks", "1", "recurrence"}, 7), Kind::Type, ""},
        {"completedAt number", set({"tasks", "1", "completedAt"}, 1700000000), Kind::Type, ""},
        {"completedAt unreadable", set({"tasks", "1", "completedAt"}, "yesterday"), Kind::Format,
         "Invalid date-time"},
        {"labelIds text", set({"tasks", "1", "labelIds"}, "l1"), Kind::Type, ""},
        {"createdAt unreadable", set({"tasks", "1", "createdAt"}, "2024-13-01"), Kind::Format,
         "Invalid date-time"},
        {"comment id", erase("comments", 0, "id"), Kind::Format, "Invalid comment id"},
        {"comment task", set({"comments", "0", "taskId"}, 1), Kind::Format, "Invalid comment task"},
        {"comment body", erase("comments", 0, "body"), Kind::Format, "Invalid comment body"},
        {"comment time", erase("comments", 0, "createdAt"), Kind::Format, "Invalid comment time"},
        {"reminder id", erase("reminders", 0, "id"), Kind::Format, "Invalid reminder id"},
        {"reminder task", erase("reminders", 0, "taskId"), Kind::Format, "Invalid reminder task"},
        {"reminder spec", erase("reminders", 0, "spec"), Kind::Format, "Invalid reminder spec"},
        {"completion id", erase("completions", 0, "id"), Kind::Format, "Invalid completion id"},
        {"completion task", erase("completions", 0, "taskId"), Kind::Format, "Invalid completion task"},
        {"completion time", erase("completions", 0, "completedAt"), Kind::Format, "Invalid completion time"},
        {"completion due date not checked", set({"completions", "0", "dueDate"}, "soon"), Kind::Accepted, ""},
        {"completion due time number", set({"completions", "0", "dueTime"}, 8), Kind::Type, ""},
        {"note id", erase("projectComments", 0, "id"), Kind::Format, "Invalid note id"},
        {"note project", erase("projectComments", 0, "projectId"), Kind::Format, "Invalid note project"},
        {"note body", erase("projectComments", 0, "body"), Kind::Format, "Invalid note body"},
        {"note time", erase("projectComments", 0, "createdAt"), Kind::Format, "Invalid note time"},
        {"filter id", erase("filters", 0, "id"), Kind::Format, "Invalid filter id"},
        {"filter name", erase("filters", 0, "name"), Kind::Format, "Invalid filter name"},
        {"filter query", erase("filters", 0, "query"), Kind::Format, "Invalid filter query"},
        {"filter color", erase("filters", 0, "color"), Kind::Format, "Invalid filter color"},
        {"filter view options", set({"filters", "0", "viewOptions"}, true), Kind::Type, ""},
        {"duplicate project", set({"projects", "1", "id"}, "inbox"), Kind::Format, "Duplicate project id"},
        {"duplicate section",
         [](Json& j) {
             // The copy is moved to another project and still refused: a section id must be unique
             // in the whole file, not only within its project.
             j["sections"].push_back(j["sections"][0]);
             j["sections"][1]["projectId"] = "inbox";
         },
         Kind::Format, "Duplicate section id"},
        {"duplicate label", set({"labels", "1", "id"}, "l1"), Kind::Format, "Duplicate label id"},
        {"duplicate task", set({"tasks", "1", "id"}, "t1"), Kind::Format, "Duplicate task id"},
        {"duplicate before references",
         [](Json& j) {
             // The project's broken reference comes earlier in the file, yet the repeated task id
             // is reported. Ids are checked in a pass of their own before any reference is
             // followed, so a reference never has two possible targets.
             j["tasks"][1]["id"] = "t1";
             j["projects"][1]["parentId"] = "zz";
         },
         Kind::Format, "Duplicate task id"},
        {"project parent", set({"projects", "1", "parentId"}, "zz"), Kind::Format, "Project parent missing"},
        {"section project missing", set({"sections", "0", "projectId"}, "zz"), Kind::Format,
         "Section project missing"},
        {"task project missing", set({"tasks", "1", "projectId"}, "zz"), Kind::Format,
         "Task project missing"},
        {"task section missing", set({"tasks", "1", "sectionId"}, "zz"), Kind::Format,
         "Task section missing"},
        {"task parent missing", set({"tasks", "1", "parentId"}, "zz"), Kind::Format, "Task parent missing"},
        {"task label missing", set({"tasks", "1", "labelIds", "1"}, "zz"), Kind::Format,
         "Task label missing"},
        {"task label not text", set({"tasks", "1", "labelIds", "0"}, 3), Kind::Type, ""},
        {"label type checked after the task's other references",
         [](Json& j) {
             // The entries of labelIds are looked at only when the task's references are followed,
             // after its parent. That is why a wrong type here loses to the missing parent.
             j["tasks"][1]["labelIds"][0] = 3;
             j["tasks"][1]["parentId"] = "zz";
         },
         Kind::Format, "Task parent missing"},
        {"comment task missing", set({"comments", "0", "taskId"}, "zz"), Kind::Format,
         "Comment task missing"},
        {"reminder task missing before its spec",
         [](Json& j) {
             // Both are wrong, and the missing task is reported. The spec is a valid text as far
             // as its type goes; whether it can be understood is checked only after the reference.
             j["reminders"][0]["taskId"] = "zz";
             j["reminders"][0]["spec"] = "soon";
         },
         Kind::Format, "Reminder task missing"},
        {"reminder spec unreadable", set({"reminders", "1", "spec"}, "25:00"), Kind::Format,
         "Invalid reminder"},
        {"completion task missing", set({"completions", "1", "taskId"}, "zz"), Kind::Format,
         "Completion task missing"},
        {"note project missing", set({"projectComments", "0", "projectId"}, "zz"), Kind::Format,
         "Note project missing"},
        {"settings list", set({"settings"}, Json::array()), Kind::Type, ""},
        {"settings checked last",
         [](Json& j) {
             // Even the last reference check, that of the completions, comes before the settings
             // are looked at.
             j["settings"] = 1;
             j["completions"][1]["taskId"] = "zz";
         },
         Kind::Format, "Completion task missing"},
    };
    const Json base = fullJson();
    // Without this check a base file refused for a reason of its own could make the cases below
    // pass or fail for nothing they changed.
    ASSERT_EQ(parseOutcome(writeJson(base)).kind, Kind::Accepted);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the edits do not add up.
        Json j = base;
        c.edit(j);
        const Outcome outcome = parseOutcome(writeJson(j));
        // Compared as numbers so that a failure prints a readable value for the enum.
        EXPECT_EQ(int(outcome.kind), int(c.kind)) << outcome.message.toStdString();
        if (c.kind == Kind::Format) {
            EXPECT_EQ(outcome.message, QString::fromLatin1(c.message));
        }
    }
}

TEST(BackupReader, RefusesBrokenTextWithoutCrashing) {
    struct Case {
        const char* name;
        QString text;
        const char* message;
    };
    // The cases separate three stages. Text that is not JSON stops first, and so do 1e999, which
    // no double can hold, and 100000 nested brackets, which must be refused without exhausting the
    // stack. JSON that is not an object comes next, then the content. A colour of 30 nines is
    // still valid JSON, so it gets as far as the colour check.
    const QList<Case> cases = {
        {"empty", QString(), "Not valid JSON"},
        {"trailing comma", QStringLiteral(R"({"version":2,})"), "Not valid JSON"},
        {"comment", QStringLiteral("{/* */}"), "Not valid JSON"},
        {"truncated", fullBundle().toJsonString().chopped(10), "Not valid JSON"},
        {"number overflow", QStringLiteral(R"({"version":1e999})"), "Not valid JSON"},
        {"deep nesting", QString(100000, u'[') + QString(100000, u']'), "Not valid JSON"},
        {"deep nesting unclosed", QStringLiteral(R"({"version":2,"x":)") + QString(100000, u'{'),
         "Not valid JSON"},
        {"array", QStringLiteral("[]"), "Backup must be a JSON object"},
        {"string", QStringLiteral(R"("kelvarin-backup")"), "Backup must be a JSON object"},
        {"empty object", QStringLiteral("{}"), "Unknown backup version"},
        {"empty v2 has no inbox", QStringLiteral(R"({"version":2,"format":"kelvarin-backup"})"),
         "Backup has no Inbox"},
        {"huge integer",
         QStringLiteral(
             R"({"version":2,"format":"kelvarin-backup","projects":[{"id":"inbox","name":"I","color":)") +
             QString(30, u'9') + QStringLiteral("}]}"),
         "Invalid project color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = parseOutcome(c.text);
        // Each of these ends in a format error; a type error would be wrong here as well.
        EXPECT_EQ(int(outcome.kind), int(Kind::Format));
        EXPECT_EQ(outcome.message, QString::fromLatin1(c.message));
    }
}

// Damaged copies of a good file: every outcome must be a bundle or one of our two errors,
// never another exception, a crash or a hang.
TEST(BackupReader, DamagedFilesGiveOnlyOurErrors) {
    // One text written by the current writer and one from a stored file, so that the damage
    // reaches more than one layout.
    const QStringList sources = {fullBundle().toJsonString(), readData(QStringLiteral("v1-basic.json"))};
    // The characters JSON is built from: brackets, quotes, separators, number parts, the letters
    // of true, false and null, and the backslash, with a few used in date-times. Random letters
    // would mostly land in names and change little.
    const QString alphabet = QStringLiteral("{}[]\",:.-+eE0123456789 tfnul\\zZT");
    // A fixed start makes each run produce the same damage, so a failure can be repeated.
    quint32 seed = 12345;
    // A small generator whose state wraps at 32 bits. The lowest 8 bits are dropped, since in this
    // kind of generator they repeat after a short cycle. The result lies in 0 to bound - 1, and
    // bound must not be 0.
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    int accepted = 0;
    for (const QString& source : sources) {
        for (int round = 0; round < 1500; ++round) {
            QString text = source;
            // Between one and four edits, made one after another on the same text.
            const int edits = 1 + int(next(4));
            for (int e = 0; e < edits; ++e) {
                // The length is taken anew for each edit. Four edits remove at most 4 * 8 = 32
                // characters, far fewer than the sources have, so the text never becomes empty and
                // the bound never 0.
                const qsizetype at = next(quint32(text.size()));
                switch (next(3)) {
                case 0:
                    // Removes one to eight characters; near the end of the text only what is left
                    // goes.
                    text.remove(at, 1 + next(8));
                    break;
                case 1:
                    text.insert(at, alphabet[next(quint32(alphabet.size()))]);
                    break;
                default:
                    text[at] = alphabet[next(quint32(alphabet.size()))];
                }
            }
            const Outcome outcome = parseOutcome(text);
            // Stops at the first unexpected exception and prints the damaged text, which is all
            // that is needed to reproduce it.
            ASSERT_NE(int(outcome.kind), int(Kind::Other)) << text.toStdString();
            accepted += outcome.kind == Kind::Accepted;
        }
    }
    EXPECT_GT(accepted, 0); // some edits land in free text and leave the file sound
}
