/*
 * Pins down behaviour that other code builds on: regular expressions with ECMAScript meaning,
 * trimming of blanks, JSON reading and writing, and local clock times. The tests share no state
 * and can run in any order. The regex and malformed-JSON tests loop over tables, with a scoped
 * trace to identify the failing row, while the others check single calls. The clock test sets a
 * time zone first, because its expected values are those of Berlin.
 */
#include "core/json.h"
#include "core/local_time.h"
#include "core/regex.h"
#include "core/text.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;

// test() looks for the pattern anywhere in the text, so rows that mean the whole text anchor it
// with ^ and $. In the \b row the x of "éx" is found because é is no ASCII word character, which
// puts a word boundary in front of x.
TEST(Regex, KeepsEcmaScriptMeaning) {
    struct Row {
        const char* name;
        QString pattern;
        unsigned options;
        QString text;
        bool matches;
    };
    const Row rows[] = {
        {"dollar is the true end", QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"), 0, QStringLiteral("2026-03-05\n"), false},
        {"dollar at end", QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"), 0, QStringLiteral("2026-03-05"), true},
        {"\\s takes no-break space", QStringLiteral("a\\sb"), 0, QStringLiteral("a\u00A0b"), true},
        {"\\s takes BOM", QStringLiteral("a\\sb"), 0, QStringLiteral("a\uFEFFb"), true},
        {"\\s inside a class", QStringLiteral("a[\\s,]b"), 0, QStringLiteral("a\u3000b"), true},
        {"\\S inside a class refuses a space", QStringLiteral("^[\\S]$"), 0, QStringLiteral("\u2003"), false},
        {"\\S inside a class takes a letter", QStringLiteral("^[\\S]$"), 0, QStringLiteral("é"), true},
        {"dot refuses CR", QStringLiteral("a.b"), 0, QStringLiteral("a\rb"), false},
        {"dot refuses U+2028", QStringLiteral("a.b"), 0, QStringLiteral("a\u2028b"), false},
        {"dot-all takes newline", QStringLiteral("a.b"), Regex::DotAll, QStringLiteral("a\nb"), true},
        {"\\d is ASCII", QStringLiteral("^\\d$"), 0, QStringLiteral("\u0663"), false},
        {"\\w is ASCII", QStringLiteral("^\\w$"), 0, QStringLiteral("é"), false},
        {"\\b is ASCII", QStringLiteral("\\bx"), 0, QStringLiteral("éx"), true},
        {"\\p{L} is any script", QStringLiteral("^\\p{L}+$"), 0, QStringLiteral("Ωμέγα"), true},
        {"case-insensitive", QStringLiteral("^TODAY$"), Regex::CaseInsensitive, QStringLiteral("today"), true},
        {"multiline caret after CR", QStringLiteral("^b"), Regex::Multiline, QStringLiteral("a\rb"), true},
        {"multiline dollar before U+2029", QStringLiteral("a$"), Regex::Multiline, QStringLiteral("a\u2029b"), true},
        {"\\u escape", QStringLiteral("^\\u00e9$"), 0, QStringLiteral("é"), true},
        {"empty class matches nothing", QStringLiteral("a[]"), 0, QStringLiteral("a]"), false},
        {"[^] matches a newline", QStringLiteral("a[^]b"), 0, QStringLiteral("a\nb"), true},
        {"literal [ inside a class", QStringLiteral("^[[:]+$"), 0, QStringLiteral("[:["), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Regex re(r.pattern, r.options);
        // An invalid pattern ends the whole test here, later rows included, while a wrong match
        // below lets the loop go on.
        ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
        EXPECT_EQ(re.test(r.text), r.matches);
    }
}

TEST(Regex, MatchAllGivesUtf16OffsetsAndEscapeIsLiteral) {
    const Regex re(QStringLiteral("\\d+"));
    const auto all = re.matchAll(QStringLiteral("😀12 x 345"));
    ASSERT_EQ(all.size(), 2);
    // Offsets count UTF-16 units: the emoji takes units 0 and 1, so "12" starts at 2, and its end,
    // 4, is one past the last digit.
    EXPECT_EQ(all[0].start(), 2);
    EXPECT_EQ(all[0].end(), 4);
    EXPECT_EQ(all[1].captured(), QStringLiteral("345"));

    const Regex literal(Regex::escape(QStringLiteral("a.b*(c)[d]$")));
    // The y after the $ shows that the escaped $ is a plain character, since an anchor could not
    // match in front of y.
    EXPECT_TRUE(literal.test(QStringLiteral("xa.b*(c)[d]$y")));
    EXPECT_FALSE(literal.test(QStringLiteral("aXbb(c)[d]")));

    const Regex group(QStringLiteral("(a)|(b)"));
    const auto m = group.match(QStringLiteral("b"));
    // "b" matches through the second alternative, so group 1 takes no part and reads as a null
    // string. In "abc" the a and the b are two separate matches, hence two dashes.
    EXPECT_FALSE(m.hasCaptured(1));
    EXPECT_TRUE(m.captured(1).isNull());
    EXPECT_EQ(group.replaceAll(QStringLiteral("abc"), QStringLiteral("-")), QStringLiteral("--c"));
}

TEST(Text, TrimAndCollapseUseEcmaScriptSpaces) {
    EXPECT_EQ(trimmed(QStringLiteral("\uFEFF\u00A0 a b\u2028\t")), QStringLiteral("a b"));
    // QString treats null and empty as equal, so this holds for either kind of result.
    EXPECT_EQ(trimmed(QStringLiteral("   ")), QString());
    EXPECT_EQ(collapseWhitespace(QStringLiteral("  a \u00A0\n b  c ")), QStringLiteral("a b c"));
    EXPECT_EQ(trimmedStart(QStringLiteral(" a ")), QStringLiteral("a "));
    EXPECT_EQ(trimmedEnd(QStringLiteral(" a ")), QStringLiteral(" a"));
}

TEST(Json, KeepsOrderTypesAndLayout) {
    const Json v = parseJson(QStringLiteral(R"({"b":2,"a":2.0,"b":3,"s":"é\n","e":[],"o":{}})"));
    EXPECT_TRUE(v["b"].is_number_integer());
    // A repeated key keeps its first place but takes its last value, so b is written first, with
    // 3. The 2.0 stays a floating-point number and is not shortened to 2.
    EXPECT_EQ(v["b"].get<int>(), 3);
    EXPECT_FALSE(v["a"].is_number_integer());
    EXPECT_EQ(writeJson(v), QStringLiteral(R"({"b":3,"a":2.0,"s":"é\n","e":[],"o":{}})"));
    EXPECT_EQ(writeJsonLayout(parseJson(QStringLiteral(R"({"a":[1,{"x":null}],"e":[]})"))),
              QStringLiteral("{\n \"a\": [\n  1,\n  {\n   \"x\": null\n  }\n ],\n \"e\": []\n}"));
}

TEST(Json, RefusesMalformedAndHostileText) {
    // The last entry, 100000 opening brackets, must end in the same exception as the short ones
    // instead of exhausting the stack.
    const QString bad[] = {
        QStringLiteral("{\"a\":1,}"), QStringLiteral("[1 2]"), QStringLiteral("// x\n1"), QStringLiteral("'a'"),
        QStringLiteral("{\"a\":01}"), QStringLiteral(""), QStringLiteral("[1]x"), QString(100000, u'['),
    };
    for (const QString& text : bad) {
        SCOPED_TRACE(text.left(20).toStdString());
        EXPECT_THROW((void)parseJson(text), JsonSyntaxException);
    }
    // A number too large for a double is refused rather than read as infinity.
    EXPECT_THROW((void)parseJson(QStringLiteral("[1e400]")), JsonSyntaxException);
    // These are 2^64, one above the largest unsigned 64-bit value, and -2^63 - 1, one below the
    // smallest signed one. Neither fits an integer, so both are accepted as floating-point
    // numbers.
    const Json big = parseJson(QStringLiteral(" [18446744073709551616, -9223372036854775809] "));
    EXPECT_FALSE(big[0].is_number_integer());
    EXPECT_FALSE(big[1].is_number_integer());
}

TEST(LocalTime, GapMovesForwardAndDaysAreCalendarDays) {
    test::ScopedTimeZone berlin("Europe/Berlin");
    // The second argument is minutes since midnight, here 150. Berlin clocks jump from 02:00 to
    // 03:00 on this day, so 02:30 does not exist and moves on by the missing hour to 03:30.
    const QDateTime inGap = localMoment(QDate(2026, 3, 29), 2 * 60 + 30);
    EXPECT_EQ(inGap.time(), QTime(3, 30));
    EXPECT_EQ(inGap.date(), QDate(2026, 3, 29));
    // Autumn: 02:30 happens twice; the earlier one (summer time) is taken.
    const QDateTime overlap = localMoment(QDate(2026, 10, 25), 2 * 60 + 30);
    EXPECT_EQ(overlap.time(), QTime(2, 30));
    // 7200 seconds is the summer offset of two hours; the later 02:30 would give 3600.
    EXPECT_EQ(overlap.offsetFromUtc(), 7200);
    // The day the clocks go back lasts 25 hours, so adding 24 hours to a midnight would not reach
    // the next one.
    EXPECT_EQ(localMoment(QDate(2026, 10, 25), 0).secsTo(localMoment(QDate(2026, 10, 26), 0)), 25 * 3600);
    EXPECT_EQ(localMoment(QDate(2026, 7, 1), 23 * 60 + 59, 59).time(), QTime(23, 59, 59));
}
