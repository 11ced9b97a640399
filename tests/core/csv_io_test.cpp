#include "core/csv_io.h"
#include "core/errors.h"
#include "core/format_exception.h"

#include "test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

// Opened without text mode, so CR LF pairs reach the parser unchanged; the fixture test expects
// one inside a description. A file that cannot be opened is reported by name and yields an empty
// string, since a gtest ASSERT cannot be used in a function that returns a value.
QString readFixture(const char* name) {
    QFile file(QStringLiteral(KELVARIN_TEST_DATA "/import/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// The defaults equal what the import gives a row whose optional cells are blank or absent:
// priority 4, indent 1, no date, no labels. A test therefore spells out just the cells that its
// row fills.
ImportItem task(const QString& content, int priority = 4, int indent = 1, std::optional<QString> when = {},
                QStringList labels = {}, QString description = {}) {
    ImportItem item;
    item.kind = QStringLiteral("task");
    item.content = content;
    item.description = std::move(description);
    item.priority = priority;
    item.indent = indent;
    item.when = std::move(when);
    item.labels = std::move(labels);
    return item;
}

// Leaves the remaining fields at the defaults of ImportItem itself, which the toString test below
// shows as p4, indent 1, no date and no labels.
ImportItem plain(const char* kind, const QString& content) {
    ImportItem item;
    item.kind = QLatin1String(kind);
    item.content = content;
    return item;
}

// Turns the outcome into text that can be compared: the exception's message, or a marker when
// parsing succeeds, so an input accepted by mistake shows up as a readable mismatch. Exceptions of
// other types pass through and fail the test.
QString refusal(const QString& text) {
    try {
        (void)parseTodoistCsv(text);
    } catch (const FormatException& e) {
        return e.message();
    }
    return QStringLiteral("(accepted)");
}

} // namespace

TEST(CsvRows, ReadsQuotesLineEndsAndUnclosedFields) {
    using Rows = QList<QStringList>;
    struct Row {
        const char* name;
        QString text;
        Rows rows;
    };
    // A quote opens a quoted field only at the start of the field: x"y keeps its quote, while in
    // "ab"c the text after the closing quote is joined on, giving abc. A line end closes a row but
    // does not open another at the end of the text, so "a,b" plus CR LF is one row. An empty line
    // in the middle does count, as a row with one empty field, whereas empty text has no rows at
    // all.
    const Row cases[] = {
        {"quoted comma", QStringLiteral("a,\"b,c\",d"), {{"a", "b,c", "d"}}},
        {"doubled quote", QStringLiteral("\"say \"\"hi\"\"\""), {{"say \"hi\""}}},
        {"quote inside an unquoted field", QStringLiteral("x\"y,z"), {{"x\"y", "z"}}},
        {"text after the closing quote", QStringLiteral("\"ab\"c,d"), {{"abc", "d"}}},
        {"line end inside quotes", QStringLiteral("\"one\r\ntwo\",x\n"), {{"one\r\ntwo", "x"}}},
        {"CR LF, LF and CR alike", QStringLiteral("a\r\nb\nc\rd"), {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"final line end adds no row", QStringLiteral("a,b\r\n"), {{"a", "b"}}},
        {"empty line inside", QStringLiteral("a\n\nb"), {{"a"}, {""}, {"b"}}},
        {"trailing comma", QStringLiteral("a,"), {{"a", ""}}},
        {"empty quoted field", QStringLiteral("\"\""), {{""}}},
        {"empty text", QString(), {}},
        {"byte-order mark alone", QStringLiteral("\uFEFF"), {}},
        {"byte-order mark dropped", QStringLiteral("\uFEFFTYPE,CONTENT"), {{"TYPE", "CONTENT"}}},
        {"unclosed quote takes the rest", QStringLiteral("a,\"b\nc,d\n"), {{"a", "b\nc,d\n"}}},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCsvRows(c.text), c.rows);
    }
}

// The opening quote is never closed, so line ends and commas lose their meaning and two million
// characters land in one field.
TEST(CsvRows, HugeUnbalancedInputStaysOneField) {
    QString text = QStringLiteral("task,\"");
    text += QString(2'000'000, u'x');
    text += QStringLiteral("\r\n,,\"\"\n");
    const auto rows = parseCsvRows(text);
    // The size checks must stop the test, because the lines after them index into the lists.
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].size(), 2);
    // The tail has seven characters, CR, LF, two commas, two quotes and LF, but the doubled quote
    // reads as one, which leaves six.
    EXPECT_EQ(rows[0][1].size(), 2'000'000 + 6);
}

TEST(TodoistCsv, ReadsTheFixtureProject) {
    const ImportReport report = parseTodoistCsv(readFixture("project.csv"));
    // Two details are easy to break. An @ inside a word starts no label, and as no label is taken
    // out of that content its run of three blanks stays as written. Descriptions keep their outer
    // blanks and line ends.
    const QList<ImportItem> expected{
        plain("section", QStringLiteral("Errands")),
        task(QStringLiteral("Call mum"), 1, 1, QStringLiteral("every monday"),
             {QStringLiteral("family"), QStringLiteral("phone")}),
        task(QStringLiteral("Mail bob@example.com about   lunch"), 4, 1, QStringLiteral("2024-05-01 09:30"),
             {}, QStringLiteral("Line one\r\nLine two, with \"quotes\"")),
        plain("note", QStringLiteral("Bring the receipts")),
        task(QStringLiteral("Sub task"), 4, 2, {}, {}, QStringLiteral("  kept as is  ")),
        task(QStringLiteral("Short row")),
        task(QStringLiteral("Deep"), 2, 4),
    };
    // Equal sizes are required first, as the loop indexes both lists with the same counter.
    ASSERT_EQ(report.items.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(report.items[i], expected[i]) << report.items[i].toString().toStdString();
    // The label-only task and the unknown type; not the meta row, the empty cells or the empty section.
    EXPECT_EQ(report.skipped, 2);
    // Five of the seven items are tasks; the section and the note do not count.
    EXPECT_EQ(report.taskCount(), 5);
}

TEST(TodoistCsv, NumbersAndLabelsOfTaskRows) {
    struct Row {
        const char* name;
        QString row;
        QString content;
        int priority;
        int indent;
        QStringList labels;
    };
    // Numbers may carry blanks and a sign. A readable priority is held within 1 to 4, so 9 becomes
    // 4 and -2 becomes 1, and indent 0 becomes 1. Text that is no number, or has too many digits,
    // falls back to priority 4 and indent 1. Labels are lower-cased with repeats kept, and cut out
    // of the content. The gap they leave is closed, even before a comma: "Buy @milk, now" turns
    // into "Buy, now".
    const Row cases[] = {
        {"priority 1 stays 1", QStringLiteral("task,A,,1,"), "A", 1, 1, {}},
        {"priority above 4", QStringLiteral("task,A,,9,3"), "A", 4, 3, {}},
        {"priority below 1", QStringLiteral("task,A,, -2 ,+2"), "A", 1, 2, {}},
        {"not a number", QStringLiteral("task,A,,1.5,two"), "A", 4, 1, {}},
        {"beyond 64 bits",
         QStringLiteral("task,A,,99999999999999999999,99999999999999999999"),
         "A",
         4,
         1,
         {}},
        {"indent 0", QStringLiteral("task,A,,,0"), "A", 4, 1, {}},
        {"labels repeat and lower-case",
         QStringLiteral("task,@Home x @home,,,"),
         "x",
         4,
         1,
         {QStringLiteral("home"), QStringLiteral("home")}},
        {"labels of any script",
         QStringLiteral("task,Tee @Küche_2 @日本,,,"),
         "Tee",
         4,
         1,
         {QStringLiteral("küche_2"), QStringLiteral("日本")}},
        {"label stops at punctuation",
         QStringLiteral("task,\"Buy @milk, now\",,,"),
         "Buy, now",
         4,
         1,
         {QStringLiteral("milk")}},
        {"blank runs collapse with labels",
         QStringLiteral("task,a   b @x   c,,,"),
         "a b c",
         4,
         1,
         {QStringLiteral("x")}},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.name);
        // The one header fixes the meaning of the five cells, so each case row must keep this
        // column order.
        const ImportReport r =
            parseTodoistCsv(QStringLiteral("TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT\n") + c.row);
        ASSERT_EQ(r.items.size(), 1);
        EXPECT_EQ(r.items[0].content, c.content);
        EXPECT_EQ(r.items[0].priority, c.priority);
        EXPECT_EQ(r.items[0].indent, c.indent);
        EXPECT_EQ(r.items[0].labels, c.labels);
    }
}

TEST(TodoistCsv, FirstHeaderColumnOfANameWins) {
    // Header names match in any letter case, so content and CONTENT are the same name twice, and
    // the first column supplies "First". Column order is free, as TYPE stands second here. The
    // last row has content but a blank type cell.
    const ImportReport r =
        parseTodoistCsv(QStringLiteral("content,TYPE,CONTENT,Priority\nFirst,task,Second,2\nx,,y,\n"));
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_EQ(r.items[0].content, QStringLiteral("First"));
    EXPECT_EQ(r.items[0].priority, 2);
    EXPECT_EQ(r.skipped, 1); // the empty type
}

TEST(TodoistCsv, RefusesEmptyFilesAndForeignHeaders) {
    const QString empty = QStringLiteral("The file is empty");
    const QString foreign =
        QStringLiteral("This is not a Todoist CSV: the TYPE and CONTENT columns are missing");
    // Empty means that the text yields no rows, which is also true of a lone byte-order mark. A
    // lone line end yields one row with an empty field, so it is judged as a header and found
    // foreign. Quoting the whole header makes it a single cell named "TYPE,CONTENT", which matches
    // neither column.
    EXPECT_EQ(refusal(QString()), empty);
    EXPECT_EQ(refusal(QStringLiteral("\uFEFF")), empty);
    EXPECT_EQ(refusal(QStringLiteral("TYPE,TITLE\ntask,x\n")), foreign);
    EXPECT_EQ(refusal(QStringLiteral("\n")), foreign);
    EXPECT_EQ(refusal(QStringLiteral("\"TYPE,CONTENT\"\n")), foreign);
    // A header alone, or rows that yield nothing, give an empty report rather than a refusal.
    const ImportReport r = parseTodoistCsv(QStringLiteral("TYPE,CONTENT\nmeta,x\n"));
    EXPECT_TRUE(r.items.isEmpty());
    EXPECT_EQ(r.skipped, 0);
}

TEST(ImportItemText, ShowsEveryField) {
    // The %1 in the content must come out untouched. Filling a template with chained QString::arg
    // calls would take it for a placeholder and put a later value there.
    EXPECT_EQ(task(QStringLiteral("Buy %1"), 2, 3, QStringLiteral("tomorrow"),
                   {QStringLiteral("a"), QStringLiteral("b")})
                  .toString(),
              QStringLiteral("task(Buy %1, p2, indent 3, tomorrow, [a, b])"));
    EXPECT_EQ(plain("section", QStringLiteral("S")).toString(),
              QStringLiteral("section(S, p4, indent 1, null, [])"));
}

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
    struct Row {
        QString field;
        QString written;
    };
    // A field is quoted for a comma, a quote, a CR or LF, or a blank or tab at either end. A blank
    // between words is no reason, and an empty field stays empty rather than becoming a pair of
    // quotes.
    const Row cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString()},
        {QStringLiteral(" lead"), QStringLiteral("\" lead\"")},
        {QStringLiteral("trail\t"), QStringLiteral("\"trail\t\"")},
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
        {QStringLiteral("cr\ronly"), QStringLiteral("\"cr\ronly\"")},
        {QStringLiteral("inner blank"), QStringLiteral("inner blank")},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(csvField(c.field), c.written);
    }
    // Each row ends in CR LF, the last one too, and a row without fields leaves a bare line end.
    EXPECT_EQ(writeCsvRows({{"a", "b"}, {}, {"c"}}), QStringLiteral("a,b\r\n\r\nc\r\n"));
}

TEST(CsvWriter, ExportsAProjectInTheTodoistForm) {
    ExportTask buy;
    buy.title = QStringLiteral("Buy");
    buy.priority = 1;
    buy.dueDate = QStringLiteral("2024-05-01");
    buy.dueTime = QStringLiteral("09:30");
    buy.labels = {QStringLiteral("home")};
    buy.notes = {QStringLiteral("Bring a bag, please")};

    ExportTask water;
    water.title = QStringLiteral("Water plants");
    water.indent = 2;
    water.dueDate = QStringLiteral("2024-05-02");
    // The rule takes the place of the due date in the DATE cell, so 2024-05-02 appears nowhere in
    // the expected text.
    water.recurrence = QStringLiteral("every other day");

    ExportTask loose;
    loose.title = QStringLiteral("Loose end");
    loose.description = QStringLiteral(" padded");
    loose.dueTime = QStringLiteral("10:00"); // a time without a date is not written

    // The second section has no name: its tasks are written without a section row before them.
    const QList<ExportSection> sections{{QStringLiteral("Next"), {buy, water}}, {std::nullopt, {loose}}};
    const QString header = QStringLiteral(
        "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE\r\n");
    // Ten blank cells, written after each section, including the unnamed one.
    const QString empty = QStringLiteral(",,,,,,,,,\r\n");

    // Project notes come first, then each section with its tasks, and a task's own notes directly
    // below it. Labels are appended to the title as @home. DATE_LANG is filled just for tasks that
    // have something in DATE.
    EXPECT_EQ(writeTodoistCsv(sections, {QStringLiteral("Project note")}, false),
              header +
                  QStringLiteral("note,Project note,,,,,,,,\r\n"
                                 "section,Next,,,,,,,,\r\n"
                                 "task,Buy @home,,1,1,,,2024-05-01 09:30,en,\r\n"
                                 "note,\"Bring a bag, please\",,,,,,,,\r\n"
                                 "task,Water plants,,4,2,,,every other day,en,\r\n") +
                  empty + QStringLiteral("task,Loose end,\" padded\",4,1,,,,,\r\n") + empty);

    // With the last argument true, DATE and DATE_LANG stay blank for dated and repeating tasks
    // alike, while the rest of each row is unchanged.
    EXPECT_EQ(writeTodoistCsv(sections, {}, true),
              header +
                  QStringLiteral("section,Next,,,,,,,,\r\n"
                                 "task,Buy @home,,1,1,,,,,\r\n"
                                 "note,\"Bring a bag, please\",,,,,,,,\r\n"
                                 "task,Water plants,,4,2,,,,,\r\n") +
                  empty + QStringLiteral("task,Loose end,\" padded\",4,1,,,,,\r\n") + empty);
}

TEST(CsvWriter, ExportReadsBackAsTheSameItems) {
    ExportTask t;
    // The values are picked to strain the format: quotes and a comma in the title, then a line end
    // and outer blanks in the description.
    t.title = QStringLiteral("Plan \"Q3\", then rest");
    t.description = QStringLiteral("  line one\r\nline two  ");
    t.priority = 2;
    t.indent = 3;
    t.dueDate = QStringLiteral("2024-06-30");
    // Labels travel inside the content cell and must be split off again on reading, so a hyphen
    // has to belong to the label for deep-focus to survive.
    t.labels = {QStringLiteral("work"), QStringLiteral("deep-focus")};
    const ImportReport r = parseTodoistCsv(writeTodoistCsv({{QStringLiteral(" Spaced "), {t}}}, {}, false));
    ASSERT_EQ(r.items.size(), 2);
    // The section name comes back without its outer blanks, unlike the description, which must
    // match exactly.
    EXPECT_EQ(r.items[0], plain("section", QStringLiteral("Spaced")));
    EXPECT_EQ(r.items[1], task(t.title, 2, 3, QStringLiteral("2024-06-30"), t.labels, t.description));
    // The blank row written after the section is not counted as skipped.
    EXPECT_EQ(r.skipped, 0);
}

TEST(ImportedWhen, ReadsDatesTimesAndRuleWords) {
    const QDateTime now = test::local(2026, 3, 4, 10, 0); // a Wednesday
    using W = ImportedWhen;
    struct Row {
        const char* text;
        std::optional<ImportedWhen> when;
    };
    // A rule gets its first date from now: "every monday" starts on 9 March, while "Every Other
    // Day at 8am" starts today even though 08:00 has passed by 10:00. The rule text is trimmed but
    // normally keeps its letter case. A time without a date, such as "5pm", gives nothing, and
    // neither does "every 45".
    const Row cases[] = {
        {"every monday", W{QStringLiteral("2026-03-09"), std::nullopt, QStringLiteral("every monday")}},
        {"  Every Other Day at 8am ",
         W{QStringLiteral("2026-03-04"), QStringLiteral("08:00"), QStringLiteral("Every Other Day at 8am")}},
        {"2024-05-01 09:30", W{QStringLiteral("2024-05-01"), QStringLiteral("09:30"), std::nullopt}},
        {"2024-05-01", W{QStringLiteral("2024-05-01"), std::nullopt, std::nullopt}},
        {"tomorrow at 5pm p1 #Work", W{QStringLiteral("2026-03-05"), QStringLiteral("17:00"), std::nullopt}},
        // The date phrase encloses the rule, whose token the quick-add line then leaves out.
        {"next Every Day fri", W{QStringLiteral("2026-03-13"), std::nullopt, QStringLiteral("every day")}},
        {"5pm", std::nullopt},
        {"buy milk", std::nullopt},
        {"every 45", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseImportedWhen(QString::fromUtf8(c.text), now, 1), c.when);
    }
}

TEST(ImportedWhen, TellsReadableRulesFromRefusedOnes) {
    const QDateTime now = test::local(2026, 3, 4, 10, 0);
    EXPECT_TRUE(isReadableRepeat(QStringLiteral("every mon, wed"), now));
    EXPECT_TRUE(isReadableRepeat(QStringLiteral("every 3 days"), now));
    EXPECT_FALSE(isReadableRepeat(QStringLiteral("every 45"), now));
    // A readable date is not enough; the text must be a repeat rule.
    EXPECT_FALSE(isReadableRepeat(QStringLiteral("tomorrow"), now));
    EXPECT_FALSE(isReadableRepeat(QString(), now));
}
