/*
 * Times writing and reading task lists in the CSV, iCalendar and plain text forms, and parsing
 * single date phrases. project(), icsCalendar() and textList() generate input of a given size
 * before the timed loop, with the quoting, folding and nesting that make these formats costly to
 * read. The CSV parser is fed the CSV writer's own output, so a change to the writer also changes
 * that benchmark's input. The last two benchmarks use extreme input to show whether parsing time
 * still grows in step with length.
 */
#include "core/csv_io.h"
#include "core/import_io.h"

#include <QDateTime>
#include <QString>

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// A project of the given number of tasks in sections of 50, with labels, dates, rules and notes.
QList<ExportSection> project(int tasks) {
    QList<ExportSection> sections;
    // Task 0 opens the first section, so sections.back() below has an element to return. 10,000
    // tasks give 200 sections, and 0 tasks give an empty list.
    for (int i = 0; i < tasks; ++i) {
        if (i % 50 == 0)
            sections.append({QStringLiteral("Section %1").arg(i / 50), {}});
        ExportTask t;
        // The comma, the quotes and the line break in the description are characters that CSV has
        // to quote, so both writer and parser go through their quoting work.
        t.title = QStringLiteral("Task number %1, with a comma and \"quotes\"").arg(i);
        t.description = i % 3 == 0 ? QStringLiteral("First line\nsecond line") : QString();
        t.priority = 1 + i % 4;
        t.indent = 1 + i % 3;
        // A task has either a rule or a due date, not both. Days stay within 01 to 28, so the date
        // is valid in any month.
        if (i % 5 == 0)
            t.recurrence = QStringLiteral("every mon, fri");
        else
            t.dueDate = QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QChar(u'0'));
        t.labels = {QStringLiteral("work"), QStringLiteral("deep-focus")};
        if (i % 10 == 0)
            t.notes = {QStringLiteral("A comment body")};
        sections.back().tasks.append(t);
    }
    return sections;
}

QString icsCalendar(int todos) {
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
    for (int i = 0; i < todos; ++i) {
        // Both %1 markers take the first arg and %2 the second, so PRIORITY runs from 0 to 9. The
        // summary is folded: a line break plus one space is dropped when unfolding, and the second
        // space remains to separate "be" from "folded".
        text += QStringLiteral(
                    "BEGIN:VTODO\r\nUID:%1\r\nSUMMARY:To-do number %1 with a title long enough to be\r\n"
                    "  folded\r\nDESCRIPTION:Notes\\, escaped\\nover two lines\r\nPRIORITY:%2\r\n"
                    "DUE;TZID=Europe/Berlin:20260310T093000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
                    "BEGIN:VALARM\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VTODO\r\n")
                    .arg(i)
                    .arg(i % 10);
    }
    return text + QStringLiteral("END:VCALENDAR\r\n");
}

QString textList(int lines) {
    QString text;
    for (int i = 0; i < lines; ++i) {
        // Headings come on top of the item lines: 10,000 lines give 250 headings and 10,000 items,
        // and only the items are counted in the rate.
        if (i % 40 == 0)
            text += QStringLiteral("## Heading %1\n").arg(i);
        // Indents of 0, 2 and 4 spaces repeat, so items nest up to three levels; odd ones are
        // ticked.
        text += QString(2 * (i % 3), u' ') +
                QStringLiteral("- [%1] Item %2 of the list\n").arg(i % 2 ? u'x' : u' ').arg(i);
    }
    return text;
}

void BM_WriteTodoistCsv(benchmark::State& state) {
    const auto sections = project(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(writeTodoistCsv(sections, {}, false));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteTodoistCsv)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ParseTodoistCsv(benchmark::State& state) {
    const QString text = writeTodoistCsv(project(int(state.range(0))), {}, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseTodoistCsv(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // QString holds UTF-16, two bytes per code unit, so the rate refers to the text in memory and
    // not to a UTF-8 file.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ParseTodoistCsv)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ParseImportedWhen(benchmark::State& state) {
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
    const QString texts[] = {QStringLiteral("2026-03-10 09:30"), QStringLiteral("every mon, fri"),
                             QStringLiteral("tomorrow at 5pm"), QStringLiteral("every other day at 8am")};
    std::size_t i = 0;
    // One iteration parses one phrase and the next takes the following one, so the time shown is
    // an average over the four forms. The 4 must match the length of texts.
    for (auto _ : state)
        benchmark::DoNotOptimize(parseImportedWhen(texts[i++ % 4], now, 1));
}
BENCHMARK(BM_ParseImportedWhen);

void BM_ParseIcsTasks(benchmark::State& state) {
    const QString text = icsCalendar(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseIcsTasks(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseIcsTasks)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ParseTextTasks(benchmark::State& state) {
    const QString text = textList(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseTextTasks(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseTextTasks)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One summary folded over many lines: unfolding must stay linear in the line count.
void BM_ParseIcsFoldedValue(benchmark::State& state) {
    // The folds add one letter each, so 200,000 of them make a single summary of 200,001
    // characters. The item rate is therefore folds per second.
    QString text = QStringLiteral("BEGIN:VTODO\r\nSUMMARY:x");
    for (int64_t i = 0; i < state.range(0); ++i)
        text += QStringLiteral("\r\n y");
    text += QStringLiteral("\r\nEND:VTODO\r\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseIcsTasks(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseIcsFoldedValue)->Arg(200'000)->Unit(benchmark::kMillisecond);

// Long runs of blanks and "#" behind a heading make a backtracking heading match quadratic.
void BM_ParseTextLongLines(benchmark::State& state) {
    const QString blanks(state.range(0), u' ');
    // Four lines of about a million characters: blanks then a letter, blanks alone, a run of "#"
    // then a letter, and blanks with a carriage return near the end. The letter after a run
    // matters: a match that takes the run for the heading's end finds out only at its last
    // character that it was wrong.
    const QString text = QStringLiteral("# a") + blanks + QStringLiteral("b\n# ") + blanks + u'\n' +
                         QStringLiteral("# a") + QString(state.range(0), u'#') + QStringLiteral("b\n#") +
                         blanks + QStringLiteral("a\rb\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseTextTasks(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ParseTextLongLines)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
