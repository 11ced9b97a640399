// One keystroke in the search screen over 10,000 open tasks: the query is matched against
// the index that the screen keeps between keystrokes (updated when the tasks change, built
// anew when the names change). Building that index and updating it are measured on their own.
#include "ui/screens/search_logic.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// Due dates, creation times and the filter's present all count from this fixed moment, so the data
// doesn't shift with the day of the run.
const QDateTime kNow(QDate(2026, 3, 5), QTime(10, 0));

// The lists feed the index, while `env` goes along with each search; both must carry the same
// project and section ids.
struct World {
    TaskList tasks;
    QList<Label> labels;
    QList<TaskLabel> links;
    QList<Project> projects;
    QList<Section> sections;
    FilterEnv env;
};

// Built on the first call and constant from then on, so the benchmarks can share it and the
// references handed out stay valid.
const World& world() {
    static const World w = [] {
        World w;
        const QStringList words{"call",   "buy",   "email", "plan",    "review", "fix", "write", "book",
                                "garden", "taxes", "milk",  "dentist", "report", "car", "team",  "budget"};
        for (int i = 0; i < 40; ++i) {
            Project p{};
            p.id = QStringLiteral("p-%1").arg(i);
            p.name = QStringLiteral("Project %1").arg(i);
            w.projects.append(p);
            w.env.projects.append({p.id, p.name, std::nullopt});
            for (int s = 0; s < 3; ++s) {
                Section sec{};
                sec.id = QStringLiteral("s-%1-%2").arg(i).arg(s);
                sec.projectId = p.id;
                sec.name = QStringLiteral("Section %1").arg(s);
                w.sections.append(sec);
                w.env.sections.append({sec.id, sec.name});
            }
        }
        for (int i = 0; i < 30; ++i) {
            Label l{};
            l.id = QStringLiteral("l-%1").arg(i);
            l.name = QStringLiteral("label%1").arg(i);
            w.labels.append(l);
        }
        // Everything about a task follows from its number: task 5000 is "garden milk item 5000",
        // from words 5000 % 16 = 8 and 714 % 16 = 10.
        for (int i = 0; i < 10000; ++i) {
            Task t{};
            t.id = QStringLiteral("t-%1").arg(i);
            t.title = words[i % words.size()] + QLatin1Char(' ') + words[(i / 7) % words.size()] +
                      QStringLiteral(" item %1").arg(i);
            t.description = i % 3 == 0 ? QStringLiteral("Some longer notes about %1 and what to bring along")
                                             .arg(words[(i / 3) % words.size()])
                                       : QString();
            t.projectId = w.projects[i % w.projects.size()].id;
            // The section has to lie in the task's own project: task 44 is in p-4 and gets s-4-2.
            // The 40 here must equal the number of projects made above.
            if (i % 2 == 0)
                t.sectionId = QStringLiteral("s-%1-%2").arg(i % 40).arg(i % 3);
            t.priority = 1 + i % 4;
            // Only even tasks are dated, from 10 days before `kNow` to 18 days after it; task 5000
            // falls 20 - 10 = 10 days after.
            if (i % 2 == 0)
                t.dueDate = kNow.date().addDays(i % 30 - 10).toString(Qt::ISODate);
            t.createdAt = kNow.addDays(-(i % 200));
            w.tasks.append(t);
            // Multiples of 4 leave even remainders by 30, so only the even-numbered labels are
            // used; task 44 gets l-14.
            if (i % 4 == 0) {
                TaskLabel link{};
                link.taskId = t.id;
                link.labelId = w.labels[i % w.labels.size()].id;
                w.links.append(link);
            }
        }
        // The same moment the due dates were counted from, so that date terms in a filter agree
        // with the data.
        w.env.now = kNow;
        return w;
    }();
    return w;
}

// Callers fetch this before their timing loop, which keeps the one-time build of world and index
// out of the keystroke figures.
const SearchIndex& index() {
    static const World& w = world();
    static const SearchIndex i(w.tasks, w.labels, w.links, w.projects, w.sections);
    return i;
}

void BM_SearchKeystrokeWords(benchmark::State& state) {
    const SearchIndex& i = index();
    // The last word is unfinished, as in mid-typing: "bu" begins both "buy" and "budget".
    const QString query = QStringLiteral("review bu");
    for (auto _ : state) {
        SearchResult r = i.search(query, world().env, {});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SearchKeystrokeWords)->Unit(benchmark::kMillisecond);

// Same index and same call as for plain words, but the query combines a priority, dates and a
// project name.
void BM_SearchKeystrokeFilter(benchmark::State& state) {
    const SearchIndex& i = index();
    const QString query = QStringLiteral("p1 & (today | overdue) & #\"Project 3\"");
    for (auto _ : state) {
        SearchResult r = i.search(query, world().env, {});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SearchKeystrokeFilter)->Unit(benchmark::kMillisecond);

void BM_SearchIndexBuild(benchmark::State& state) {
    const World& w = world();
    for (auto _ : state) {
        // Constructed and destroyed within the round, so the time includes freeing the index.
        SearchIndex i(w.tasks, w.labels, w.links, w.projects, w.sections);
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond);

// A delivery after a write to one task: the index follows the new list (two deliveries per
// iteration, there and back), in place of a build.
void BM_SearchIndexUpdateAfterOneWrite(benchmark::State& state) {
    const World& w = world();
    // An index of its own, because `update` changes it and the shared one is const.
    SearchIndex i(w.tasks, w.labels, w.links, w.projects, w.sections);
    TaskList written = w.tasks;
    Task renamed = w.tasks[5000];
    renamed.title = QStringLiteral("renamed");
    // The replacement is a copy of task 5000 with another title, so id and position stay the same
    // and the two lists differ in one task.
    written.replace(5000, renamed);
    for (auto _ : state) {
        i.update(written);
        // Going back to the first list gives the next round a real change again; repeating
        // `written` alone would bring nothing new after the first round.
        i.update(w.tasks);
    }
    benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_SearchIndexUpdateAfterOneWrite)->Unit(benchmark::kMillisecond);

} // namespace
