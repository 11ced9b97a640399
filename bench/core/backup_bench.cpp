/*
 * Times the conversion of a Bundle to JSON text and back, wholly in memory, with no database or
 * event loop. A deterministic generator builds the same data on every call; the write benchmark
 * serializes it, and the parse benchmark reads back text that the serializer itself produced. A
 * third case parses a handwritten document in the older layout, shaped to stress one long list.
 * All inputs are built before the timed loops, so only the conversion and the freeing of its
 * result are measured.
 */
#include "core/backup.h"

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// A realistic account: 10,000 tasks over 20 projects, with labels, dates, a comment and
// a reminder on every tenth task.
Bundle bundleOf(int taskCount) {
    // A fixed UTC start keeps the data independent of the clock and the time zone, so runs stay
    // comparable.
    const QDateTime created(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    Bundle b;
    b.projects.append(ProjectRec{.id = "inbox", .name = "Inbox", .color = 0xff808080});
    for (int p = 1; p < 20; ++p)
        b.projects.append(ProjectRec{.id = QStringLiteral("p%1").arg(p),
                                     .name = QStringLiteral("Project %1").arg(p),
                                     .color = 0xffcf5147,
                                     .sortOrder = p});
    // The modulo spreads 40 sections over p1 to p19 and skips the inbox: s0, s19 and s38 all fall
    // in p1, while p3 gets only s2 and s21.
    for (int s = 0; s < 40; ++s)
        b.sections.append(SectionRec{.id = QStringLiteral("s%1").arg(s),
                                     .projectId = QStringLiteral("p%1").arg(s % 19 + 1),
                                     .name = QStringLiteral("Section %1").arg(s),
                                     .sortOrder = s});
    for (int l = 0; l < 30; ++l)
        b.labels.append(LabelRec{.id = QStringLiteral("l%1").arg(l),
                                 .name = QStringLiteral("label%1").arg(l),
                                 .color = 0xff8d75b4,
                                 .sortOrder = l});
    for (int t = 0; t < taskCount; ++t) {
        // The moduli overlap on purpose-built lines: multiples of 4 and of 50 are even, so a task
        // with a time or a recurrence also has a date. Task 50, for example, has a date and a
        // weekly recurrence but no time. The two label ids lie 7 apart modulo 30, so they always
        // differ and both exist in the list above.
        TaskRec task{
            .id = QStringLiteral("task-%1").arg(t),
            .title = QStringLiteral("Task number %1 with a title of ordinary length").arg(t),
            .description = t % 3 == 0 ? QStringLiteral("Some notes\nover two lines") : QString(),
            .projectId = t % 20 == 0 ? QStringLiteral("inbox") : QStringLiteral("p%1").arg(t % 19 + 1),
            .priority = t % 4 + 1,
            .dueDate = t % 2 == 0 ? std::optional(QDate(2024, 1, 1).addDays(t % 365).toString(Qt::ISODate))
                                  : std::nullopt,
            .dueTime = t % 4 == 0 ? std::optional(QStringLiteral("09:30")) : std::nullopt,
            .recurrence = t % 50 == 0 ? std::optional(QStringLiteral("every week")) : std::nullopt,
            .durationMinutes = t % 5 == 0 ? std::optional(30) : std::nullopt,
            .completedAt = t % 7 == 0 ? std::optional(created.addDays(t % 100)) : std::nullopt,
            .sortOrder = t,
            .labelIds = {QStringLiteral("l%1").arg(t % 30), QStringLiteral("l%1").arg((t + 7) % 30)},
            .createdAt = created.addSecs(t)};
        b.tasks.append(std::move(task));
        // The task has been moved from by now, so its id is rebuilt from t; the format must match
        // the one used above or the comment and reminder would point to no task.
        if (t % 10 == 0) {
            b.comments.append(CommentRec{.id = QStringLiteral("c%1").arg(t),
                                         .taskId = QStringLiteral("task-%1").arg(t),
                                         .body = QStringLiteral("A comment"),
                                         .createdAt = created});
            b.reminders.append(ReminderRec{.id = QStringLiteral("r%1").arg(t),
                                           .taskId = QStringLiteral("task-%1").arg(t),
                                           .spec = QStringLiteral("30m")});
        }
    }
    b.settings = {{QStringLiteral("themeMode"), QStringLiteral("dark")}};
    return b;
}

void BM_BackupWrite10kTasks(benchmark::State& state) {
    const Bundle bundle = bundleOf(10000);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString text = bundle.toJsonString();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    // QString::size counts UTF-16 code units, not bytes.
    state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_BackupWrite10kTasks)->Unit(benchmark::kMillisecond);

void BM_BackupParse10kTasks(benchmark::State& state) {
    const QString text = bundleOf(10000).toJsonString();
    for (auto _ : state) {
        Bundle read = Bundle::parse(text);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_BackupParse10kTasks)->Unit(benchmark::kMillisecond);

// A version-1 file whose one task names 100,000 different labels: each task's label list
// must stay linear in its length.
void BM_BackupV1ParseTaskWith100kLabels(benchmark::State& state) {
    QString labels;
    // Only the first name goes without a leading comma, which keeps the array valid JSON:
    // "l0","l1","l2".
    for (int i = 0; i < 100000; ++i)
        labels += (i ? QStringLiteral(",\"l%1\"") : QStringLiteral("\"l%1\"")).arg(i);
    const QString text =
        QStringLiteral(R"({"version":1,"projects":[{"id":"inbox","name":"I","color":"#000000",)"
                       R"("sections":["General"]}],"tasks":[{"id":"a","title":"t","description":"",)"
                       R"("projectId":"inbox","section":"General","priority":4,"completed":false,"due":"",)"
                       R"("labels":[%1],"subtasks":[],"comments":[]}]})")
            .arg(labels);
    // Comparing each label with all earlier ones would take about 5 billion steps here, so
    // quadratic work would stand out in the time.
    for (auto _ : state) {
        Bundle read = Bundle::parse(text);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_BackupV1ParseTaskWith100kLabels)->Unit(benchmark::kMillisecond);

} // namespace
