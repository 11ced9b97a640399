/*
 * Checks the sync wire format and the helpers around it. Changes are built either as JSON, which
 * passes through SyncChange::fromJson and its checks, or directly with make(), which skips them.
 * Refusals are turned into their message text, so tables can show which check speaks first. The
 * remaining tests cover equality and hashing, exact JSON output, collapsing changes to one per
 * cell, and the accepted forms of clocks, pairing codes and synced columns.
 */
#include "core/format_exception.h"
#include "core/sync.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QSet>

#include <limits>

using namespace kelvarin;

namespace {

// A well-formed clock: 13 digits, 10 digits and a device part, joined by hyphens.
const QString kClock = QStringLiteral("0001700000000-0000000001-0123456789abcdef");

// Zero padding to fixed widths makes text order agree with number order. clock(5) is
// "0000000000005-0000000001-dev" and sorts before clock(9).
QString clock(int ms, int seq = 1) {
    return QStringLiteral("%1-%2-dev").arg(ms, 13, 10, QLatin1Char('0')).arg(seq, 10, 10, QLatin1Char('0'));
}

// The keys stand in the order SyncChange::toJson writes them, as AcceptsTheBoundaries compares
// dumps. Text arguments are C strings and end at the first NUL, so the case of a row id with NUL
// sets its text through with().
Json change(const char* t, const char* r, const char* c, Json v, const QString& h = kClock) {
    return Json{{"t", t}, {"r", r}, {"c", c}, {"v", std::move(v)}, {"h", toStd(h)}};
}

Json with(Json object, const char* key, Json value) {
    object[key] = std::move(value);
    return object;
}

// No check runs here, which lets a test use columns such as "n" or a malformed clock that fromJson
// would refuse.
SyncChange make(const char* r, const char* c, const QString& h, Json v = 1) {
    return SyncChange{QStringLiteral("tasks"), QString::fromLatin1(r), QString::fromLatin1(c), std::move(v),
                      h};
}

// Turns the outcome into text, so accepted and refused inputs compare alike and a wrongly accepted
// one shows up as "(accepted)". An exception of another type is not caught and fails the test.
QString refusal(const Json& value) {
    try {
        (void)SyncChange::fromJson(value);
    } catch (const SyncFormatException& e) {
        return e.message();
    }
    return QStringLiteral("(accepted)");
}

QString responseRefusal(const Json& value) {
    try {
        (void)SyncResponse::fromJson(value);
    } catch (const SyncFormatException& e) {
        return e.message();
    }
    return QStringLiteral("(accepted)");
}

// The same fields checked as they are, when all four are text.
std::optional<QString> fieldRefusal(const Json& value) {
    // An empty result means the input cannot be put into a SyncChange at all, so there is nothing
    // for check() to judge.
    if (!value.is_object())
        return std::nullopt;
    for (const char* key : {"t", "r", "c", "h"})
        if (!value.contains(key) || !value[key].is_string())
            return std::nullopt;
    // A missing v becomes null, just as fromJson reads it, so both routes judge the same value.
    const SyncChange fields{jsonText(value["t"]), jsonText(value["r"]), jsonText(value["c"]),
                            value.value("v", Json()), jsonText(value["h"])};
    try {
        fields.check();
    } catch (const SyncFormatException& e) {
        return e.message();
    }
    return QStringLiteral("(accepted)");
}

} // namespace

TEST(SyncChange, ChecksInOrderWithTheirMessages) {
    const Json without_v = [] {
        Json j = change("tasks", "a", "title", nullptr);
        j.erase("v");
        return j;
    }();
    // The missing value reads as null. Other columns accept that, but _present must be true or
    // false.
    const Json present_without_v = [] {
        Json j = change("tasks", "a", "_present", nullptr);
        j.erase("v");
        return j;
    }();
    struct Case {
        const char* name;
        Json input;
        const char* message;
    };
    // Inputs with several faults fix the order of the checks. One with just a row id lacks table,
    // column and clock and is told "Unknown table"; with table and row id it is told "Unknown
    // column", before the clock is looked at. Lengths are tried one past the limit, 201 for a row
    // id and 34134 for text; the next test accepts 200 and 34133.
    const QList<Case> cases = {
        {"not an object", Json::array({1}), "A change must be an object"},
        {"string", "x", "A change must be an object"},
        {"missing table", Json{{"r", "a"}}, "Unknown table"},
        {"table not text", with(change("tasks", "a", "title", 1), "t", 3), "Unknown table"},
        {"settings not synced", change("settings", "a", "value", 1), "Unknown table"},
        {"unsynced table wins over bad clock", change("outbox", "a", "x", 1, QStringLiteral("nope")),
         "Unknown table"},
        {"empty row id", change("tasks", "", "title", 1), "Bad row id"},
        {"row id not text", with(change("tasks", "a", "title", 1), "r", 5), "Bad row id"},
        {"row id 201", change("tasks", std::string(201, 'x').c_str(), "title", 1), "Bad row id"},
        {"row id with tab", change("tasks", "a\tb", "title", 1), "Bad row id"},
        {"row id with NUL", with(change("tasks", "a", "title", 1), "r", std::string("a\0b", 3)),
         "Bad row id"},
        {"column not synced", change("tasks", "a", "snoozed_until", 1), "Unknown column"},
        {"id is no column", change("tasks", "a", "id", 1), "Unknown column"},
        {"column of another table", change("labels", "a", "title", 1), "Unknown column"},
        {"task_labels has only _present", change("task_labels", "a|b", "task_id", 1), "Unknown column"},
        {"column missing", Json{{"t", "tasks"}, {"r", "a"}}, "Unknown column"},
        {"clock malformed", change("tasks", "a", "title", 1, QStringLiteral("12-3-x")), "Bad clock"},
        {"clock not text", with(change("tasks", "a", "title", 1), "h", 1), "Bad clock"},
        {"value object", change("tasks", "a", "title", Json::object()), "Bad value"},
        {"value list", change("tasks", "a", "title", Json::array()), "Bad value"},
        {"_present null", change("tasks", "a", "_present", nullptr), "_present must be true or false"},
        {"_present absent", present_without_v, "_present must be true or false"},
        {"_present number", change("tasks", "a", "_present", 1), "_present must be true or false"},
        {"text 34134", change("tasks", "a", "title", std::string(34134, 'x')), "Value too large"},
        // 34,134 UTF-16 units of a two-byte character: the count is in code units, not bytes.
        {"text 34134 non-ASCII", change("tasks", "a", "title", QString(34134, QChar(0xE9)).toStdString()),
         "Value too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.input), QString::fromLatin1(c.message));
        // A device checks what it sends as its peers will read it.
        if (const auto fields = fieldRefusal(c.input)) {
            EXPECT_EQ(*fields, QString::fromLatin1(c.message));
        }
    }
}

TEST(SyncChange, AcceptsTheBoundaries) {
    // The last inputs that still pass. DEL (0x7f) is allowed in a row id although a tab is not,
    // task_labels takes _present though it has no columns, and null is a proper value for an
    // ordinary column.
    const QList<Json> accepted = {
        change("tasks", std::string(200, 'x').c_str(), "title", 1),
        change("tasks", "a\x7f", "title", 1),
        change("tasks", "a", "title", std::string(34133, 'x')),
        change("tasks", "a", "priority", 1e300),
        change("task_labels", "t1|l1", "_present", false),
        change("activity", "a", "at_ms", 1700000000000LL),
        change("projects", "p", "deleted_at", nullptr),
    };
    for (const Json& input : accepted) {
        SCOPED_TRACE(input.dump());
        const SyncChange read = SyncChange::fromJson(input);
        // Reading and writing back must change nothing, neither key order nor the form of a
        // number.
        EXPECT_EQ(read.toJson().dump(), input.dump());
        EXPECT_EQ(fieldRefusal(input), QStringLiteral("(accepted)"));
    }

    Json without_v = change("tasks", "a", "title", 1);
    without_v.erase("v");
    EXPECT_TRUE(SyncChange::fromJson(without_v).v.is_null());
}

TEST(SyncChange, EqualityAndHashCoverAllFieldsAndKeepIntegersApartFromFloats) {
    const SyncChange a = make("a", "title", kClock, Json(5));
    SyncChange parsed = SyncChange::fromJson(parseJson(
        QStringLiteral(R"({"t":"tasks","r":"a","c":"title","v":5,"h":")") + kClock + QStringLiteral("\"}")));
    EXPECT_EQ(a, parsed); // unsigned as parsed, signed as built
    EXPECT_EQ(qHash(a), qHash(parsed));
    // An integer and a float of the same size are different values here, and so are a number and
    // its text.
    EXPECT_FALSE(a == make("a", "title", kClock, Json(5.0)));
    EXPECT_FALSE(a == make("a", "title", kClock, Json("5")));
    EXPECT_FALSE(a == make("b", "title", kClock, Json(5)));
    EXPECT_FALSE(a == make("a", "due_date", kClock, Json(5)));
    EXPECT_EQ(make("a", "title", kClock, Json(0.0)), make("a", "title", kClock, Json(-0.0)));
    // The two zeros compare equal but differ in their bits, so a hash over the raw bits would
    // break the rule that equal keys hash alike.
    EXPECT_EQ(qHash(make("a", "title", kClock, Json(0.0))), qHash(make("a", "title", kClock, Json(-0.0))));
    // The built and the parsed change fall together, the one with 5.0 stays apart: two entries.
    const QSet<SyncChange> set{a, parsed, make("a", "title", kClock, Json(5.0))};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(a.toString(), QStringLiteral("SyncChange(t: tasks, r: a, c: title, v: 5, h: ") + kClock + u')');
}

TEST(SyncRequest, WritesItsKeysInOrder) {
    // The struct takes cursor, changes, limit; the JSON puts limit before changes.
    const SyncRequest request{42, {make("a", "title", kClock, Json("x"))}, 500};
    EXPECT_EQ(writeJson(request.toJson()),
              QStringLiteral(
                  R"({"cursor":42,"limit":500,"changes":[{"t":"tasks","r":"a","c":"title","v":"x","h":")") +
                  kClock + QStringLiteral("\"}]}"));

    // The text written straight from the changes is the tree's, byte for byte.
    QString controls;
    // Collects all 32 control characters from 0x00 to 0x1f, the ones JSON text must escape.
    for (char16_t ch = 0; ch < 0x20; ++ch)
        controls += QChar(ch);
    // Adds a quote, a backslash, characters of several UTF-8 lengths and a lone surrogate, which
    // has no valid UTF-8 form and must come out the same from both writers.
    const QString odd = QStringLiteral("q\"b\\s/ \x7f é 😀 ") + controls + QChar(0xd800) + u'x';
    // Covers an empty change list, a negative and the largest cursor, an unsigned number beyond
    // the signed range, floats, and bytes that are not valid UTF-8. Both writers have to agree on
    // each of them.
    const QList<SyncRequest> requests = {
        request,
        {0, {}, 500},
        {-1, {make("a", "title", kClock, Json(nullptr)), make("b", "done", kClock, Json(true))}, 1},
        {std::numeric_limits<qint64>::max(),
         {SyncChange{odd, odd, odd, Json(odd.toStdString()), kClock}, make("c", "n", kClock, Json(-7)),
          make("d", "n", kClock, Json(std::numeric_limits<quint64>::max())),
          make("e", "n", kClock, Json(2.5)), make("f", "n", kClock, Json(1e300)),
          make("g", "n", odd, Json("\t\"\\\x01 \x7f")),
          make("h", "n", kClock, Json(std::string("bad \xff\xc3 UTF-8")))},
         500},
    };
    for (const SyncRequest& r : requests)
        EXPECT_EQ(r.toJsonUtf8(), writeJson(r.toJson()).toUtf8());
}

TEST(SyncResponse, ReadsAndRefuses) {
    const Json good = change("tasks", "a", "title", "x");
    struct Case {
        const char* name;
        Json input;
        const char* message;
    };
    // The cursor must be an integer that fits a signed 64-bit value, so even 5.0 is refused, and
    // it is checked before the changes. One bad change refuses the whole response with its own
    // message; the good ones beside it are not kept.
    const QList<Case> cases = {
        {"not an object", Json::array(), "Response must be an object"},
        {"no cursor", Json{{"changes", Json::array()}}, "Bad cursor"},
        {"float cursor", Json{{"cursor", 5.0}, {"changes", Json::array()}}, "Bad cursor"},
        {"text cursor", Json{{"cursor", "5"}, {"changes", Json::array()}}, "Bad cursor"},
        {"cursor beyond 64 bits",
         Json{{"cursor", std::numeric_limits<quint64>::max()}, {"changes", Json::array()}}, "Bad cursor"},
        {"bad cursor before bad changes", Json{{"cursor", nullptr}, {"changes", 1}}, "Bad cursor"},
        {"no changes", Json{{"cursor", 1}}, "changes must be a list"},
        {"changes object", Json{{"cursor", 1}, {"changes", Json::object()}}, "changes must be a list"},
        {"one bad change among good ones",
         Json{{"cursor", 1}, {"changes", Json::array({good, good, change("tasks", "", "title", 1), 7})}},
         "Bad row id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(responseRefusal(c.input), QString::fromLatin1(c.message));
    }

    // Optional fields are read leniently: "more" as text counts as false, and shares that are no
    // list count as absent. Neither refuses the response.
    const SyncResponse plain = SyncResponse::fromJson(
        Json{{"cursor", 9}, {"changes", Json::array({good})}, {"more", "true"}, {"shares", Json::object()}});
    EXPECT_EQ(plain.cursor, 9);
    EXPECT_FALSE(plain.more);
    EXPECT_FALSE(plain.shares.has_value());
    ASSERT_EQ(plain.changes.size(), 1);
    EXPECT_EQ(plain.changes[0], SyncChange::fromJson(good));
    EXPECT_EQ(writeJson(plain.toJson()), QStringLiteral(R"({"cursor":9,"more":false,"changes":[)") +
                                             writeJson(good) + QStringLiteral("]}"));

    // The entries of shares are kept as raw JSON, so the 3 is carried through untouched. The keys
    // arrive in another order than the one they are written in.
    const SyncResponse withShares =
        SyncResponse::fromJson(Json{{"shares", Json::array({Json{{"projectId", "p"}}, 3})},
                                    {"cursor", 0},
                                    {"changes", Json::array()},
                                    {"more", true}});
    EXPECT_TRUE(withShares.more);
    ASSERT_TRUE(withShares.shares.has_value());
    EXPECT_EQ(withShares.shares->size(), 2);
    EXPECT_EQ(writeJson(withShares.toJson()),
              QStringLiteral(R"({"cursor":0,"more":true,"changes":[],"shares":[{"projectId":"p"},3]})"));
}

TEST(CollapseChanges, KeepsTheNewestClockPerCell) {
    // A cell is a row id and a column within a table. These seven changes touch four cells: three
    // clocks for a/title, the same clock twice for b/title, and one each for a/priority and
    // a/_present.
    const QList<SyncChange> input = {
        make("a", "title", clock(5), Json("a5")),    make("a", "title", clock(9), Json("a9")),
        make("a", "title", clock(7), Json("a7")),    make("b", "title", clock(1), Json("b1")),
        make("a", "priority", clock(3), Json(3)),    make("b", "title", clock(1), Json("b1 again")),
        make("a", "_present", clock(2), Json(true)),
    };
    const QList<SyncChange> copy = input;
    const QList<SyncChange> out = collapseChanges(input);
    EXPECT_EQ(input, copy);
    // One change per cell, in rising order of clock: 1, 2, 3, 9. On equal clocks the change that
    // came first stays, hence "b1" and not "b1 again".
    const QList<SyncChange> expected = {
        make("b", "title", clock(1), Json("b1")),
        make("a", "_present", clock(2), Json(true)),
        make("a", "priority", clock(3), Json(3)),
        make("a", "title", clock(9), Json("a9")),
    };
    EXPECT_EQ(out, expected);
    // Cells that come once each are put in the order of their clocks too.
    EXPECT_EQ(collapseChanges({expected[2], expected[0], expected[3], expected[1]}), expected);
    // Collapsing a collapsed list changes nothing.
    EXPECT_EQ(collapseChanges(expected), expected);

    // The greatest clock wins whatever the order it arrives in.
    const QList<SyncChange> reversed = {make("a", "title", clock(9)), make("a", "title", clock(7)),
                                        make("a", "title", clock(5))};
    EXPECT_EQ(collapseChanges(reversed), QList<SyncChange>{make("a", "title", clock(9))});
    EXPECT_TRUE(collapseChanges({}).isEmpty());
}

TEST(Hlc, FormCheck) {
    const QString ms13 = QStringLiteral("1700000000000");
    const QString seq10 = QStringLiteral("0000000042");
    const QString dev = QStringLiteral("0123456789abcdef");
    struct Case {
        QString text;
        bool valid;
    };
    // The device part is 1 to 64 ASCII letters, digits, hyphens or underscores, so in the row
    // ending in "--" the second hyphen is the device part. The whole text must match: a newline at
    // either end is refused, as are digits and letters from outside ASCII.
    const QList<Case> cases = {
        {ms13 + u'-' + seq10 + u'-' + dev, true},
        {ms13 + u'-' + seq10 + u'-' + QString(64, u'Z'), true},
        {ms13 + u'-' + seq10 + QStringLiteral("-a_-B9"), true},
        {ms13.left(12) + u'-' + seq10 + u'-' + dev, false},
        {ms13 + u'0' + u'-' + seq10 + u'-' + dev, false},
        {ms13 + u'-' + seq10.left(9) + u'-' + dev, false},
        {ms13 + u'-' + seq10 + u'0' + u'-' + dev, false},
        {ms13 + u'-' + seq10 + u'-', false},
        {ms13 + u'-' + seq10 + u'-' + QString(65, u'a'), false},
        {ms13 + u'-' + seq10 + QStringLiteral("-dev.1"), false},
        {ms13 + u'-' + seq10 + QStringLiteral("--"), true},
        {ms13 + u'_' + seq10 + u'-' + dev, false},
        {ms13 + u'-' + seq10 + u'_' + dev, false},
        {ms13 + u'-' + seq10 + QStringLiteral("-d\u00e9v"), false},
        {ms13 + u'-' + seq10 + QStringLiteral("-\uff21"), false}, // a full-width letter
        {ms13 + u'-' + seq10 + u'-' + dev + u'\n', false},
        {u'\n' + ms13 + u'-' + seq10 + u'-' + dev, false},
        {QString::fromUtf8("١٧٠٠٠٠٠٠٠٠٠٠٠") + u'-' + seq10 + u'-' + dev, false}, // non-ASCII digits
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isValidHlc(c.text), c.valid);
    }
}

TEST(PairingCode, NormalisesAndChecks) {
    // Letters are raised to upper case and whatever is neither letter nor digit is dropped, the
    // underscore included.
    EXPECT_EQ(normalisePairingCode(QStringLiteral("ab-cd ef_9!")), QStringLiteral("ABCDEF9"));
    struct Case {
        const char* code;
        bool valid;
    };
    // Codes are normalised before the check, so blanks, hyphens and lower case do no harm. Eight
    // characters must remain, and I, L, O, U, 0 and 1 are refused.
    const QList<Case> cases = {
        {"ABCD2345", true},  {"abcd-2345", true}, {" ab cd 23 45 ", true}, {"ZYXW9876", true},
        {"ABCD2341", false}, {"ABCI2345", false}, {"ABCL2345", false},     {"ABCO2345", false},
        {"ABCU2345", false}, {"ABC02345", false}, {"ABCD234", false},      {"ABCD23456", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(isValidPairingCode(QString::fromLatin1(c.code)), c.valid);
    }
}

TEST(SyncedColumns, ThirteenTablesInOrderWithoutIds) {
    QStringList tables;
    for (const auto& [table, columns] : syncedColumns()) {
        tables << table;
        EXPECT_FALSE(columns.contains(QStringLiteral("id"))) << table.toStdString();
        EXPECT_FALSE(columns.contains(QStringLiteral("_present"))) << table.toStdString();
    }
    // The order of the tables is part of the check, so moving one fails as surely as dropping one.
    EXPECT_EQ(tables,
              QStringLiteral("projects sections labels tasks task_labels comments reactions reminders "
                             "attachments completions project_comments activity filters")
                  .split(u' '));
    // Stops the test here if the table is not found, before the pointer is dereferenced below.
    ASSERT_NE(syncedColumnsOf(QStringLiteral("tasks")), nullptr);
    const QStringList& tasks = *syncedColumnsOf(QStringLiteral("tasks"));
    EXPECT_EQ(tasks.size(), 19);
    EXPECT_EQ(tasks.first(), QStringLiteral("title"));
    EXPECT_EQ(tasks.last(), QStringLiteral("deleted_at"));
    EXPECT_FALSE(tasks.contains(QStringLiteral("snoozed_until")));
    EXPECT_FALSE(syncedColumnsOf(QStringLiteral("attachments"))->contains(QStringLiteral("uploaded")));
    // An empty list and a null pointer mean different things: task_labels is synced but has no
    // column beside _present, while settings is not synced at all.
    EXPECT_TRUE(syncedColumnsOf(QStringLiteral("task_labels"))->isEmpty());
    EXPECT_EQ(syncedColumnsOf(QStringLiteral("settings")), nullptr);
}
