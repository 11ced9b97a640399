/*
 * Checks how calendar to-dos and plain or Markdown lists become import items, and how many entries
 * are counted as skipped. Most tests build a small input, parse it, and compare the resulting
 * report with items made by the helpers task() and section(). Calendar input goes in either as
 * decoded text or as raw bytes, and one test compares the two ways. Two internal helpers, the
 * repeat-rule converter and the heading matcher, are also called directly, so that their edge
 * cases need no surrounding file.
 */
#include "core/import_io.h"
#include "core/regex.h"

#include "test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

// A fatal assertion cannot be used in a function that returns a value, so a file that will not
// open is recorded as a failure and the test goes on with empty bytes.
QByteArray readBytes(const char* name) {
    QFile file(QStringLiteral(KELVARIN_TEST_DATA "/import/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Decodes the whole file before parsing, which suits files whose folds do not fall inside a
// character; the folded fixture is read as bytes instead.
QString readFixture(const char* name) {
    return QString::fromUtf8(readBytes(name));
}

// The defaults describe an entry with nothing but a title: priority 4, top level, no date, not
// completed. A row therefore names just the fields its input changes, and the others are still
// compared.
ImportItem task(const QString& content, int priority = 4, int indent = 1, std::optional<QString> when = {},
                bool completed = false, QString description = {}) {
    ImportItem item;
    item.kind = QStringLiteral("task");
    item.content = content;
    item.description = std::move(description);
    item.priority = priority;
    item.indent = indent;
    item.when = std::move(when);
    item.completed = completed;
    return item;
}

// Sets the kind and the title alone, so a comparison also requires the parser to leave a section's
// other fields at their initial values.
ImportItem section(const QString& content) {
    ImportItem item;
    item.kind = QStringLiteral("section");
    item.content = content;
    return item;
}

// Items are compared by position, so order counts. The size check must come first and be fatal, or
// the loop could index past the end of a short report. It leaves this helper only, and the calling
// test carries on.
void expectItems(const ImportReport& report, const QList<ImportItem>& expected) {
    ASSERT_EQ(report.items.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(report.items[i], expected[i])
            << "item " << i << ": " << report.items[i].toString().toStdString();
}

// Wraps property lines in a minimal to-do titled T, which is why the rows expect that title. The
// lines must end in CRLF themselves, because the END line is appended directly; without it,
// END:VTODO would become part of the last value.
QString todo(const QString& lines) {
    return QStringLiteral("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:T\r\n") + lines +
           QStringLiteral("END:VTODO\r\nEND:VCALENDAR\r\n");
}

} // namespace

TEST(IcsImport, ReadsTheFixtureCalendar) {
    const ImportReport report = parseIcsTasks(readFixture("todos.ics"));
    expectItems(report,
                {
                    task(QStringLiteral("Renew the passport before the long trip in June"), 1, 1,
                         QStringLiteral("2024-05-01"), false,
                         QStringLiteral("Bring two photos\nand the old passport, too")),
                    task(QStringLiteral("Lower-case lines"), 2, 1, QStringLiteral("2024-05-02 09:30")),
                    task(QStringLiteral("Standup"), 3, 1, QStringLiteral("every mon, wed")),
                    task(QStringLiteral("Review"), 4, 1, QStringLiteral("2024-05-03"), true),
                    task(QStringLiteral("Call the bank, then the notary"), 4, 1,
                         QStringLiteral("2024-05-10 14:00"), false, QStringLiteral("Ask for the form")),
                });
    EXPECT_EQ(report.skipped, 2); // the blank SUMMARY and the to-do that never ends
}

TEST(IcsImport, PropertiesOfOneTodo) {
    struct Row {
        const char* name;
        QString lines;
        ImportItem item;
    };
    const Row cases[] = {
        {"priority 0", QStringLiteral("PRIORITY:0\r\n"), task("T", 4)},
        {"priority negative", QStringLiteral("PRIORITY:-3\r\n"), task("T", 2)},
        {"priority unreadable", QStringLiteral("PRIORITY:high\r\n"), task("T", 4)},
        {"hyphenated due gives no date", QStringLiteral("DUE:2024-05-03\r\n"), task("T")},
        {"start when there is no due", QStringLiteral("DTSTART:20240507T0800\r\n"),
         task("T", 4, 1, QStringLiteral("2024-05-07 08:00"))},
        {"due before start", QStringLiteral("DTSTART:20240507\r\nDUE:20240508\r\n"),
         task("T", 4, 1, QStringLiteral("2024-05-08"))},
        {"too few time digits", QStringLiteral("DUE:20240508T09\r\n"),
         task("T", 4, 1, QStringLiteral("2024-05-08"))},
        {"unconverted rule keeps the date", QStringLiteral("DUE:20240508\r\nRRULE:FREQ=HOURLY\r\n"),
         task("T", 4, 1, QStringLiteral("2024-05-08"))},
        {"converted rule drops the date", QStringLiteral("DUE:20240508\r\nRRULE:FREQ=DAILY;INTERVAL=3\r\n"),
         task("T", 4, 1, QStringLiteral("every 3 days"))},
        {"escapes read once", QStringLiteral("DESCRIPTION:a\\\\nb\\Nc\\;d\\xe\\\r\n"),
         task("T", 4, 1, {}, false, QStringLiteral("a\\nb\nc;d\\xe\\"))},
        {"status not exactly completed", QStringLiteral("STATUS:COMPLETED \r\n"), task("T")},
        {"parameters dropped from the name", QStringLiteral("description;LANGUAGE=en:Hi: there\r\n"),
         task("T", 4, 1, {}, false, QStringLiteral("Hi: there"))},
        {"line without a name", QStringLiteral(":orphan\r\nDESCRIPTION:kept\r\n"),
         task("T", 4, 1, {}, false, QStringLiteral("kept"))},
        {"colon inside a quoted parameter",
         QStringLiteral("DUE;TZID=\"(UTC+01:00) Amsterdam, Berlin\":20240501T0900\r\n"),
         task("T", 4, 1, QStringLiteral("2024-05-01 09:00"))},
        {"quoted parameter before the value",
         QStringLiteral("DESCRIPTION;ALTREP=\"cid:part1.0001@example.org\":The Fall'98 party\r\n"),
         task("T", 4, 1, {}, false, QStringLiteral("The Fall'98 party"))},
        {"folded description keeps inner blanks", QStringLiteral("DESCRIPTION:one\r\n\t two\r\n"),
         task("T", 4, 1, {}, false, QStringLiteral("one two"))},
        // Every display alarm carries a DESCRIPTION of its own; it is not the to-do's.
        {"alarm text is no description",
         QStringLiteral("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n"
                        "DESCRIPTION:Default Mozilla Description\r\nEND:VALARM\r\n"),
         task("T")},
        {"alarm before the own description",
         QStringLiteral("begin:valarm\r\nDESCRIPTION:Reminder\r\nPRIORITY:1\r\nend:valarm\r\n"
                        "DESCRIPTION:Mine\r\n"),
         task("T", 4, 1, {}, false, QStringLiteral("Mine"))},
        {"nested components inside an alarm",
         QStringLiteral("BEGIN:VALARM\r\nBEGIN:X-PART\r\nEND:X-PART\r\nDESCRIPTION:Alarm\r\n"
                        "END:VALARM\r\nDUE:20240508\r\n"),
         task("T", 4, 1, QStringLiteral("2024-05-08"))},
        {"alarm left open at the end of the to-do", QStringLiteral("BEGIN:VALARM\r\nDESCRIPTION:Alarm\r\n"),
         task("T")},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.name);
        // The rules rows show how the date is chosen: FREQ=DAILY;INTERVAL=3 becomes "every 3 days"
        // and replaces the due date, whereas FREQ=HOURLY has no wording, so 2024-05-08 stays.
        expectItems(parseIcsTasks(todo(c.lines)), {c.item});
    }
}

TEST(IcsImport, ComponentBoundaries) {
    // A to-do begun again before its end drops the first, and one cut off by the end of the
    // text is dropped too, each counted; LF-only files read alike; a fold line at the very
    // start stands alone; a file that is no calendar yields nothing.
    const QString text = QStringLiteral(
        " folded start\nBEGIN:VTODO\nSUMMARY:Lost\nBEGIN:VTODO\nSUMMARY:Kept\n"
        "END:VTODO\nEND:VTODO\nSUMMARY:Outside\nBEGIN:VTODO\nSUMMARY:Cut off\nEND:VCALENDAR\n");
    // Lost is dropped when the second BEGIN arrives, and Cut off is still open when the text ends,
    // which makes two skipped. The extra END:VTODO and the SUMMARY outside a to-do add neither an
    // item nor a skip.
    const ImportReport r = parseIcsTasks(text);
    expectItems(r, {task(QStringLiteral("Kept"))});
    EXPECT_EQ(r.skipped, 2);

    // A file that stops after the carriage return of its last line keeps its last to-do.
    expectItems(parseIcsTasks(QStringLiteral("BEGIN:VTODO\r\nSUMMARY:Last\r\nEND:VTODO\r")),
                {task(QStringLiteral("Last"))});

    EXPECT_TRUE(parseIcsTasks(QStringLiteral("\uFEFFhello\r\nworld")).items.isEmpty());
    // A null string must give an empty report, not an error.
    EXPECT_TRUE(parseIcsTasks(QString()).items.isEmpty());
}

TEST(IcsImport, FoldedValueIsOneLine) {
    // There is no surrounding VCALENDAR here: a to-do is read without one. The 600 continuation
    // lines lose their line break and one leading blank, so each adds a single y to the title.
    QString text = QStringLiteral("BEGIN:VTODO\r\nSUMMARY:x");
    for (int i = 0; i < 600; ++i)
        text += QStringLiteral("\r\n y");
    text += QStringLiteral("\r\nEND:VTODO\r\n");
    const ImportReport r = parseIcsTasks(text);
    // Fatal, because the next line reads the first item.
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_EQ(r.items[0].content, QStringLiteral("x") + QString(600, u'y'));
}

TEST(IcsImport, BytesAreUnfoldedBeforeDecoding) {
    // Folds inside a two-byte and a four-byte character (one of them twice, the second fold
    // marked by a tab) join the character again; malformed bytes stay replacement characters.
    const QByteArray bytes = readBytes("folded_utf8.ics");
    // The argument type picks the overload. Given a QByteArray, the parser can join folds before
    // it decodes; given a QString, the characters a fold had split are already replaced.
    const ImportReport r = parseIcsTasks(bytes);
    expectItems(r, {task(QStringLiteral("Caf\u00e9 \u00a9 Geb\u00e4ude"), 4, 1, QStringLiteral("2026-03-01"),
                         false, QStringLiteral("Party \U0001F600 and cake \U0001F382")),
                    task(QStringLiteral("Bad \uFFFD byte and \uFFFDx"))});

    // Decoding first is what went wrong: each half of a split character is malformed.
    EXPECT_TRUE(parseIcsTasks(QString::fromUtf8(bytes)).items[0].content.contains(QChar(0xFFFD)));

    // A file of valid UTF-8 reads the same either way, folds between characters included.
    const QByteArray folded = todo(QStringLiteral("DESCRIPTION:\u00e4\r\n \u00f6\U0001F600\r\n\t\u00df\r\n"))
                                  .toUtf8()
                                  .replace("SUMMARY:T", "SUMMARY:\xe2\x82\xac");
    for (const QByteArray& valid : {readBytes("todos.ics"), folded}) {
        const ImportReport fromBytes = parseIcsTasks(valid);
        const ImportReport fromText = parseIcsTasks(QString::fromUtf8(valid));
        // Items alone would not show an entry dropped in one of the two ways and counted
        // differently, so the skip counts are compared too.
        EXPECT_EQ(fromBytes.skipped, fromText.skipped);
        expectItems(fromBytes, fromText.items);
    }
    // value(0) yields a default item when the list is empty, so a failed parse shows up as a wrong
    // description and not as an access out of range. The space and the tab that mark the folds are
    // both gone from the result.
    EXPECT_EQ(parseIcsTasks(folded).items.value(0).description,
              QStringLiteral("\u00e4\u00f6\U0001F600\u00df"));
}

TEST(IcsRepeat, ConvertsTheRuleForms) {
    struct Row {
        QString rule;
        // No value means the rule cannot be put into words; a to-do with such a rule then keeps
        // its plain date, as the HOURLY row of the property test shows.
        std::optional<QString> words;
    };
    // Part names match in either case, but values do not: freq=DAILY works, FREQ=daily gives
    // nothing, and the weekday mo is ignored. When a part is repeated the last one wins, and text
    // after a second equals sign is dropped, so INTERVAL=2=3 counts as 2. Weekdays are listed just
    // for an interval of one: with INTERVAL=2 and BYDAY=MO the result is "every 2 weeks". An
    // unreadable interval counts as one, and a sign and number before a weekday are removed, so
    // +1TU becomes tue.
    const Row cases[] = {
        {QStringLiteral("FREQ=DAILY"), QStringLiteral("every day")},
        {QStringLiteral("FREQ=DAILY;INTERVAL=3"), QStringLiteral("every 3 days")},
        {QStringLiteral("FREQ=DAILY;INTERVAL=x"), QStringLiteral("every day")},
        {QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE"), QStringLiteral("every mon, wed")},
        {QStringLiteral("FREQ=WEEKLY;BYDAY=SU,+1TU,-1FR"), QStringLiteral("every sun, tue, fri")},
        {QStringLiteral("FREQ=WEEKLY;BYDAY=mo,XX"), QStringLiteral("every week")},
        {QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO"), QStringLiteral("every 2 weeks")},
        {QStringLiteral("FREQ=WEEKLY"), QStringLiteral("every week")},
        {QStringLiteral("FREQ=MONTHLY;BYDAY=1MO"), QStringLiteral("every month")},
        {QStringLiteral("FREQ=MONTHLY;INTERVAL=6;BYMONTHDAY=15"), QStringLiteral("every 6 months")},
        {QStringLiteral("FREQ=YEARLY;COUNT=3"), QStringLiteral("every year")},
        {QStringLiteral("FREQ=YEARLY;INTERVAL=2;UNTIL=20300101"), QStringLiteral("every 2 years")},
        {QStringLiteral("interval=4;freq=DAILY"), QStringLiteral("every 4 days")},
        {QStringLiteral("FREQ=DAILY;FREQ=WEEKLY"), QStringLiteral("every week")},
        {QStringLiteral("FREQ=DAILY=x;INTERVAL=2=3"), QStringLiteral("every 2 days")},
        {QStringLiteral("FREQ=daily"), std::nullopt},
        {QStringLiteral("FREQ=HOURLY"), std::nullopt},
        {QStringLiteral("INTERVAL=2"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.rule.toStdString());
        // Both sides are optionals, so a rule without wording matches nothing but an empty result;
        // an empty string would fail.
        EXPECT_EQ(detail::icsRepeat(c.rule), c.words);
    }
}

TEST(TextImport, ReadsMarkdownAndPlainLists) {
    const QString text = QStringLiteral("\uFEFF## Groceries ##\r\n"
                                        "- [x] Pay rent\r\n"
                                        "  * Milk\n"
                                        "    + Oat milk\n"
                                        "\t2. Butter\n"
                                        "   3) [ ] Call\n"
                                        "        Deep\n"
                                        " \tTab after a blank\n"
                                        "\n"
                                        "   \t  \n"
                                        "#hashtag task\n"
                                        "- [x]Pay\n"
                                        "####### seven marks\n"
                                        "-\n"
                                        "- [ ] \n"
                                        "#  Title with # inside #  \n"
                                        "## \n"
                                        "##  \n"
                                        "1.5 kg flour\n");
    // Indentation sets the level at two blanks a step: two blanks give level 2, three still give
    // 2, and four give 3. Eight blanks give 4, not 5. One tab gives level 2, with or without a
    // blank before it.
    const ImportReport r = parseTextTasks(text);
    // A marker counts only when a blank or the line end follows it, so "#hashtag", "[x]Pay" and
    // "1.5 kg" keep their first characters as title text. Seven hash marks are no heading either.
    // "## " with a single blank has nothing left for a title after the required blank, so it
    // becomes a task named "##".
    expectItems(r, {
                       section(QStringLiteral("Groceries")),
                       task(QStringLiteral("Pay rent"), 4, 1, {}, true),
                       task(QStringLiteral("Milk"), 4, 2),
                       task(QStringLiteral("Oat milk"), 4, 3),
                       task(QStringLiteral("Butter"), 4, 2),
                       task(QStringLiteral("Call"), 4, 2),
                       task(QStringLiteral("Deep"), 4, 4),
                       task(QStringLiteral("Tab after a blank"), 4, 2),
                       task(QStringLiteral("#hashtag task")),
                       task(QStringLiteral("[x]Pay")),
                       task(QStringLiteral("####### seven marks")),
                       section(QStringLiteral("Title with # inside")),
                       task(QStringLiteral("##")),
                       task(QStringLiteral("1.5 kg flour")),
                   });
    // "##" and two blanks is a heading whose text is a blank: it names nothing. A bullet or
    // box with nothing after it, as an editor leaves an empty item, is no task either.
    EXPECT_EQ(r.skipped, 3);
    // The four skipped lines are an empty open box, an empty checked box, a bare number and an
    // empty box with a capital X. The wholly blank lines in the text above, in contrast, are not
    // counted as skipped.
    EXPECT_EQ(parseTextTasks(QStringLiteral("- [ ] \n\t* [x]\n3.\n+ [X]\t\n- [ ]  Kept\n")).skipped, 4);
}

TEST(TextImport, CutsLongTitlesWithoutSplittingACharacter) {
    const QString ascii(600, u'a');
    EXPECT_EQ(parseTextTasks(ascii).items.at(0).content, ascii.left(500));
    // The emoji is a surrogate pair at units 499 and 500, so a plain cut after 500 units would
    // keep just its first half. The title must stop at 499 instead.
    const QString emoji = QString(499, u'a') + QStringLiteral("😀tail");
    EXPECT_EQ(parseTextTasks(emoji).items.at(0).content, QString(499, u'a'));
}

TEST(TextImport, HeadingMatcherAgreesWithThePattern) {
    // Every line of up to eight characters over the characters that matter.
    const Regex pattern(QStringLiteral("^\\s*#{1,6}\\s+(.+?)\\s*#*\\s*$"));
    // The carriage return matters because \s accepts it and the dot does not, so it may stand
    // around a heading's text but not in it. With five characters and lengths 0 to 8 this makes
    // 488281 lines.
    const QChar alphabet[] = {u' ', u'#', u'a', u'\t', u'\r'};
    // The empty line is both a case of its own and the seed from which the longer lines grow.
    QList<QString> lines{QString()};
    for (int length = 1; length <= 8; ++length) {
        // New lines are gathered in a separate list, because appending to the list being walked
        // could move its elements and invalidate the loop.
        QList<QString> longer;
        for (const QString& line : lines) {
            // The list also holds the lines of earlier rounds; extending those again would produce
            // duplicates.
            if (line.size() != length - 1)
                continue;
            for (QChar c : alphabet)
                longer.append(line + c);
        }
        lines += longer;
    }
    for (const QString& line : lines) {
        const RegexMatch m = pattern.match(line);
        const auto heading = detail::markdownHeading(line);
        // Fatal, so that a broken matcher stops at its first mismatch and does not report the same
        // mistake for thousands of lines.
        ASSERT_EQ(heading.has_value(), m.hasMatch()) << line.toStdString();
        if (heading) {
            ASSERT_EQ(*heading, m.captured(1)) << line.toStdString();
        }
    }
}

TEST(TextImport, LongRunsOfBlanksAndHashesInLines) {
    const QString blanks(600, u' ');
    // The lines put 600 blanks or hashes where a matcher would try to strip them as an ending:
    // before a final b, where they belong to the title, and after a lone hash, where no title
    // follows.
    const QString text = QStringLiteral("# a") + blanks + QStringLiteral("b\n# ") + blanks + u'\n' +
                         QStringLiteral("# a") + QString(600, u'#') + QStringLiteral("b\n#") + blanks +
                         QStringLiteral("a\rb\n");
    const ImportReport r = parseTextTasks(text);
    ASSERT_EQ(r.items.size(), 3);
    // This title has 602 characters and is expected whole, so the limit of 500 that applies to
    // tasks does not apply to sections.
    EXPECT_EQ(r.items[0], section(QStringLiteral("a") + blanks + u'b'));
    EXPECT_EQ(r.items[1], section(QStringLiteral("a") + QString(600, u'#') + u'b'));
    // A carriage return cannot stand in a heading's text, so this line is a task (cut to 500).
    EXPECT_EQ(r.items[2], task(QString(u'#' + blanks).left(500)));
    // The skipped line is the second one, whose heading text is nothing but blanks.
    EXPECT_EQ(r.skipped, 1);
}
