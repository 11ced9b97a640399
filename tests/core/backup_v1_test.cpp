/*
 * Tests that reading a version 1 backup turns it into a current bundle or refuses it with a fixed
 * message. Each test passes JSON text to Bundle::parse with the clock pinned to one instant, so
 * timestamps that fall back to the current time can be compared exactly. Two tests read fixture
 * files; most of the others start from one small valid document, change part of it and look at the
 * resulting bundle or the refusal text. The tests share no mutable state and can run in any order.
 */
#include "core/backup.h"
#include "core/format_exception.h"
#include "core/json_type_exception.h"

#include "core/json.h"
#include "core/local_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace kelvarin;

namespace {

// Expected timestamps equal to this value show that the converter fell back to the clock instead
// of reading a date from the backup.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);

QString readData(const QString& name) {
    QFile file(QStringLiteral(KELVARIN_TEST_DATA "/backup/") + name);
    // The placeholder is not valid JSON, so an absent fixture cannot pass for an empty backup, and
    // its name is there to see in the returned text.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing %1)").arg(name);
    return QString::fromUtf8(file.readAll());
}

Bundle parseAtNow(const QString& text) {
    // The clock must be a named local: it then lives until the return expression has been
    // evaluated, which covers the whole parse.
    ScopedClock clock(kNow);
    return Bundle::parse(text);
}

// Turns the outcome of a parse into one string, so that acceptance, a refusal and a type error can
// all be checked with a plain comparison. The bracketed results cannot be mistaken for the refusal
// messages the tests expect. Any other exception type escapes and fails the test.
QString refusal(const Json& j) {
    try {
        (void)parseAtNow(writeJson(j));
    } catch (const FormatException& e) {
        return e.message();
    } catch (const JsonTypeException&) {
        return QStringLiteral("(type error)");
    }
    return QStringLiteral("(accepted)");
}

// A complete task with every list empty, so it converts to exactly one task row. Its project and
// section match the single project in base().
Json task(const char* id) {
    return Json{{"id", id},
                {"title", "T"},
                {"description", ""},
                {"projectId", "inbox"},
                {"section", "General"},
                {"priority", 4},
                {"completed", false},
                {"due", ""},
                {"labels", Json::array()},
                {"subtasks", Json::array()},
                {"comments", Json::array()}};
}

// The smallest document the refusal cases build on; it must stay valid, or those cases would fail
// for the wrong reason. It has no "dark" or "goal" key, which lets the settings test see the
// defaults.
Json base() {
    Json j = {{"version", 1},
              {"projects", Json::array({Json{{"id", "inbox"},
                                             {"name", "Inbox"},
                                             {"color", "#808080"},
                                             {"sections", Json::array({"General"})}}})},
              {"tasks", Json::array({task("a")})}};
    // One subtask and one comment are filled in so that an accepted base document also passes
    // through the checks for those entries.
    j["tasks"][0]["subtasks"] = Json::array({Json{{"title", "s"}, {"done", false}}});
    j["tasks"][0]["comments"] = Json::array({Json{{"text", "c"}, {"at", "2024-01-01T00:00:00Z"}}});
    return j;
}

// Works for any record list whose elements have an id. Order is kept, so comparisons check the
// sequence as well as the contents.
QStringList ids(const auto& records) {
    QStringList out;
    for (const auto& r : records)
        out << r.id;
    return out;
}

} // namespace

TEST(BackupV1, StableHash) {
    EXPECT_EQ(detail::stableInt(QString()), 0);
    // The hash multiplies by 31 and adds the next UTF-16 unit: 119*29791 + 111*961 + 114*31 + 107
    // = 3655441. Derived ids contain this number, so changing the hash would change the ids
    // expected below.
    EXPECT_EQ(detail::stableInt(QStringLiteral("work")), 3655441);
    EXPECT_EQ(detail::stableInt(QStringLiteral("home")), 3208415);
    // Long texts wrap within 31 bits and stay non-negative.
    EXPECT_EQ(detail::stableInt(QString(1000, u'z')), 1978296576);
    // The surrogates are hashed separately: 0xD834 * 31 + 0xDD1E = 55348 * 31 + 56606 = 1772394.
    EXPECT_EQ(detail::stableInt(QStringLiteral("\U0001D11E")), 1772394); // two UTF-16 units
}

TEST(BackupV1, ConvertsTheFixture) {
    // Pins the zone because some expected moments are local times; without it they would depend on
    // the machine running the test.
    const test::ScopedTimeZone zone("Europe/Berlin");
    const Bundle b = parseAtNow(readData(QStringLiteral("v1-basic.json")));
    EXPECT_EQ(b.sourceVersion, 1);

    // The inbox keeps its id, while other projects get "p-", a hash and their position in the
    // list. The position keeps ids apart even when two hashes are equal.
    EXPECT_EQ(ids(b.projects), QStringList({"inbox", "p-3655441-1", "p-3208415-2", "p-3351788-3"}));
    EXPECT_EQ(b.projects[1].color, 0xffcf5147);
    EXPECT_EQ(b.projects[2].color, 0xff000000);
    EXPECT_EQ(b.projects[3].sortOrder, 3);
    EXPECT_EQ(b.projects[1].parentId, std::nullopt);

    // "General" alone makes no section; with others it is one; "general" is kept.
    EXPECT_EQ(ids(b.sections), QStringList({"s-inbox-0", "s-inbox-1", "s-p-3208415-2-0", "s-p-3208415-2-1",
                                            "s-p-3208415-2-2", "s-p-3351788-3-0"}));
    EXPECT_EQ(b.sections[1].name, QStringLiteral("Later"));
    EXPECT_EQ(b.sections[4].sortOrder, 2);

    // Labels put the position before the hash, the reverse of projects.
    EXPECT_EQ(ids(b.labels), QStringList({"l-0-3208415", "l-1-3655441"}));
    EXPECT_EQ(b.labels[0].name, QStringLiteral("home"));
    EXPECT_EQ(b.labels[1].sortOrder, 1);
    EXPECT_EQ(b.labels[1].color, 0xff8d75b4);

    // Subtasks become task rows of their own, placed directly after their parent, so the indexes
    // used below count both kinds.
    EXPECT_EQ(ids(b.tasks), QStringList({"t-a", "t-a-sub0", "t-a-sub1", "t-b", "t-b-sub0", "t-c_3", "t-d"}));
    // The second argument is minutes after midnight. Berlin is two hours ahead of UTC in May, so
    // this is 10:00 UTC.
    const QDateTime noonOfMay4 = localMoment(QDate(2023, 5, 4), 12 * 60);
    const TaskRec& a = b.tasks[0];
    EXPECT_EQ(a.sectionId, QStringLiteral("s-inbox-1"));
    EXPECT_EQ(a.labelIds, QStringList({"l-0-3208415"}));
    EXPECT_EQ(a.completedAt, noonOfMay4);
    EXPECT_EQ(a.dueDate, QStringLiteral("2023-05-04"));
    EXPECT_EQ(a.priority, 2);
    EXPECT_EQ(a.createdAt, kNow);
    // A finished subtask takes its parent's completion time, and the open one at index 2 has none.
    EXPECT_EQ(b.tasks[1].completedAt, noonOfMay4);
    EXPECT_EQ(b.tasks[1].parentId, QStringLiteral("t-a"));
    EXPECT_EQ(b.tasks[1].sectionId, QStringLiteral("s-inbox-1"));
    // The section comes from the parent but the priority does not: the parent has 2, the subtask
    // 4.
    EXPECT_EQ(b.tasks[1].priority, 4);
    EXPECT_EQ(b.tasks[2].completedAt, std::nullopt);
    EXPECT_EQ(b.tasks[2].sortOrder, 1);

    const TaskRec& report = b.tasks[3];
    EXPECT_EQ(report.sectionId, std::nullopt); // "General" alone
    EXPECT_EQ(report.dueDate, std::nullopt);
    EXPECT_EQ(report.completedAt, kNow); // no completedAt
    // The ids follow the task's own label order, not the order of the bundle's label list.
    EXPECT_EQ(report.labelIds, QStringList({"l-1-3655441", "l-0-3208415"}));
    // This is row 3 of the list, yet its sort order is 1, because subtask rows do not advance the
    // numbering of top-level tasks.
    EXPECT_EQ(report.sortOrder, 1);
    EXPECT_EQ(b.tasks[4].completedAt, kNow);

    EXPECT_EQ(b.tasks[5].sectionId, QStringLiteral("s-p-3208415-2-2")); // the later of two "Later"
    EXPECT_EQ(b.tasks[5].completedAt, std::nullopt);
    EXPECT_EQ(b.tasks[6].sectionId, std::nullopt); // not a section of its project
    EXPECT_EQ(b.tasks[6].completedAt, kNow);       // "2023" is too short

    EXPECT_EQ(ids(b.comments), QStringList({"t-a-c0", "t-a-c1"}));
    EXPECT_EQ(b.comments[0].createdAt, QDateTime(QDate(2023, 5, 4), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(b.comments[1].createdAt, kNow);
    EXPECT_EQ(b.comments[1].taskId, QStringLiteral("t-a"));

    const BundleSettings settings = {{"themeMode", "dark"}, {"dailyGoal", "7"}};
    EXPECT_EQ(b.settings, settings);
    EXPECT_TRUE(b.reminders.isEmpty());
    EXPECT_TRUE(b.filters.isEmpty());

    // The converted bundle is a sound version-2 bundle.
    ScopedClock clock(kNow);
    EXPECT_EQ(Bundle::parse(b.toJsonString()).tasks, b.tasks);
}

// Ids that differ in the input can still meet after conversion: a task "a-sub0" would become
// "t-a-sub0", the id given to the first subtask of "a". The message differs from "Invalid task
// id", which reports a repeat in the input itself.
TEST(BackupV1, RefusesCollidingDerivedIds) {
    try {
        (void)parseAtNow(readData(QStringLiteral("v1-colliding-ids.json")));
        FAIL() << "accepted";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Duplicate task id"));
    }
}

TEST(BackupV1, Settings) {
    struct Case {
        Json dark;
        Json goal;
        const char* theme;
        const char* dailyGoal;
    };
    // Only a JSON true selects the dark theme; "yes" and 1 give light. The goal loses its fraction
    // and is held to 1 through 100, so 99.99 gives 99 and -7.5 gives 1. The last two goals do not
    // fit an int and must still end at 100.
    const QList<Case> cases = {
        {true, 250, "dark", "100"},
        {"yes", 0, "light", "1"},
        {nullptr, nullptr, "light", "5"},
        {false, -7.5, "light", "1"},
        {1, 99.99, "light", "99"},
        {true, 1e300, "dark", "100"},
        {true, 18446744073709551615ull, "dark", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(writeJson(c.goal).toStdString());
        Json j = base();
        // A null in the table means the key is left out, not that null is written; an absent goal
        // yields "5".
        if (!c.dark.is_null())
            j["dark"] = c.dark;
        if (!c.goal.is_null())
            j["goal"] = c.goal;
        const Bundle b = parseAtNow(writeJson(j));
        const BundleSettings expected = {{"themeMode", c.theme}, {"dailyGoal", c.dailyGoal}};
        EXPECT_EQ(b.settings, expected);
    }
    Json j = base();
    // Unlike a non-boolean "dark", which is tolerated, a goal given as text is a type error even
    // when it looks like a number.
    j["goal"] = "7";
    EXPECT_THROW((void)parseAtNow(writeJson(j)), JsonTypeException);
}

TEST(BackupV1, SizeLimitsComeFirst) {
    Json j = base();
    j["projects"] = Json::array();
    // The entries are not objects, so they would be refused on their own. Getting the size message
    // shows that the count is checked before any element; with one entry fewer, the element error
    // appears.
    for (int i = 0; i < 501; ++i)
        j["projects"].push_back(7);
    EXPECT_EQ(refusal(j), QStringLiteral("Backup too large"));
    j["projects"].erase(j["projects"].begin());
    EXPECT_EQ(refusal(j), QStringLiteral("Invalid project"));

    Json tasks = base();
    tasks["tasks"] = Json::array();
    for (int i = 0; i < 50001; ++i)
        tasks["tasks"].push_back(nullptr);
    EXPECT_EQ(refusal(tasks), QStringLiteral("Backup too large"));

    // The limits themselves pass.
    Json full = base();
    // These tasks have no subtasks, so 50000 inputs give exactly 50000 rows.
    full["tasks"] = Json::array();
    for (int i = 0; i < 50000; ++i)
        full["tasks"].push_back(task(toStd(QStringLiteral("t%1").arg(i)).c_str()));
    full["projects"] = Json::array({full["projects"][0]});
    // Starts at 1 because the inbox, which every task refers to, already fills the first of the
    // 500 places.
    for (int i = 1; i < 500; ++i)
        full["projects"].push_back(Json{{"id", toStd(QStringLiteral("p%1").arg(i))},
                                        {"name", "P"},
                                        {"color", "#000000"},
                                        {"sections", Json::array({"S"})}});
    const Bundle b = parseAtNow(writeJson(full));
    EXPECT_EQ(b.projects.size(), 500);
    EXPECT_EQ(b.tasks.size(), 50000);
}

TEST(BackupV1, RefusesWithTheExactMessage) {
    using Edit = std::function<void(Json&)>;
    struct Case {
        const char* name;
        Edit edit;
        const char* message;
    };
    auto project = [](const char* key, Json v) -> Edit {
        // Captures by value because the edit runs later in the loop, when the parameters of the
        // outer lambda no longer exist.
        return [=](Json& j) { j["projects"][0][key] = v; };
    };
    auto taskField = [](const char* key, Json v) -> Edit { return [=](Json& j) { j["tasks"][0][key] = v; }; };
    auto dropTask = [](const char* key) -> Edit { return [=](Json& j) { j["tasks"][0].erase(key); }; };
    // Several rows sit just beside a valid value: "1234567" has the length of a color but no hash,
    // 2.0 equals a valid priority but is not an integer, and "2023-02-30" is well formed but no
    // real day. Renaming the inbox to "work" also orphans the task, so that row shows the Inbox
    // check running before the task checks.
    const QList<Case> cases = {
        {"no projects", [](Json& j) { j.erase("projects"); }, "Invalid projects"},
        {"projects before tasks",
         [](Json& j) {
             // Both lists are wrong here, and the message must name the projects, which are
             // checked first.
             j["projects"] = 1;
             j["tasks"] = 1;
         },
         "Invalid projects"},
        {"tasks object", [](Json& j) { j["tasks"] = Json::object(); }, "Invalid tasks"},
        {"project not object", [](Json& j) { j["projects"].push_back("x"); }, "Invalid project"},
        {"project id pattern", project("id", "in box"), "Invalid project id"},
        {"project id non-ASCII", project("id", "ïnbox"), "Invalid project id"},
        {"project id empty", project("id", ""), "Invalid project id"},
        {"project id repeated", [](Json& j) { j["projects"].push_back(j["projects"][0]); },
         "Invalid project id"},
        {"project name", project("name", nullptr), "Invalid project name"},
        {"project color short", project("color", "#12345"), "Invalid project color"},
        {"project color no hash", project("color", "1234567"), "Invalid project color"},
        {"project color number", project("color", 0x123456), "Invalid project color"},
        {"sections empty", project("sections", Json::array()), "Invalid sections"},
        {"section not text", project("sections", Json::array({"A", 1})), "Invalid sections"},
        {"no inbox", project("id", "work"), "Backup has no Inbox"},
        {"task not object", [](Json& j) { j["tasks"].push_back(1); }, "Invalid task"},
        {"task id repeated", [](Json& j) { j["tasks"].push_back(task("a")); }, "Invalid task id"},
        {"task id number", taskField("id", 1), "Invalid task id"},
        {"title", dropTask("title"), "Invalid task title"},
        {"description", taskField("description", nullptr), "Invalid task description"},
        {"project not text", taskField("projectId", 1), "Invalid task project"},
        {"project unknown", taskField("projectId", "work"), "Task project missing"},
        {"section", taskField("section", nullptr), "Invalid task section"},
        {"priority 0", taskField("priority", 0), "Invalid priority"},
        {"priority 2.0", taskField("priority", 2.0), "Invalid priority"},
        {"completed", taskField("completed", "yes"), "Invalid completed"},
        {"due", taskField("due", nullptr), "Invalid due"},
        {"due date", taskField("due", "2023-02-30"), "Invalid due date"},
        {"labels", taskField("labels", Json::array({"a", nullptr})), "Invalid labels"},
        {"subtasks", taskField("subtasks", Json::object()), "Invalid subtasks"},
        {"comments", dropTask("comments"), "Invalid comments"},
        {"subtask", taskField("subtasks", Json::array({1})), "Invalid subtask"},
        {"subtask title", taskField("subtasks", Json::array({Json{{"done", true}}})),
         "Invalid subtask title"},
        {"subtask done", taskField("subtasks", Json::array({Json{{"title", "s"}, {"done", 1}}})),
         "Invalid subtask done"},
        {"comment", taskField("comments", Json::array({"c"})), "Invalid comment"},
        {"comment text", taskField("comments", Json::array({Json{{"at", ""}}})), "Invalid comment text"},
        {"comment time", taskField("comments", Json::array({Json{{"text", "c"}, {"at", 5}}})),
         "Invalid comment time"},
        {"first problem in step order",
         [](Json& j) {
             // Two faults in one task: the priority has to be reported, as it is checked before
             // the due date.
             j["tasks"][0]["priority"] = 9;
             j["tasks"][0]["due"] = 1;
         },
         "Invalid priority"},
    };
    // If the unedited document were refused, the cases below would prove nothing, so the test
    // stops here.
    ASSERT_EQ(refusal(base()), QStringLiteral("(accepted)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case keeps one edit from leaking into the next.
        Json j = base();
        c.edit(j);
        EXPECT_EQ(refusal(j), QString::fromLatin1(c.message));
    }
}

TEST(BackupV1, VersionIsTheNumberOneWhateverTheFormat) {
    Json j = base();
    j["format"] = "something else";
    EXPECT_EQ(refusal(j), QStringLiteral("(accepted)"));
    // The text "1" is not accepted in place of the number, and the refusal is about the version
    // rather than the format key, which is still set.
    j["version"] = "1";
    EXPECT_EQ(refusal(j), QStringLiteral("Unknown backup version"));
}
