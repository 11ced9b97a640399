// One keystroke in the quick-add field must re-parse, re-highlight and update the chips
// within a frame (16 ms), on the longest line the field takes, holding tokens of every kind
// the field recognises.
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/editing/quick_add_model.h"
#include "ui/editing/quick_add_sheet.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace {

// 499 units, so that one more character still fits.
QString longLine() {
    QString line =
        QStringLiteral("Review paper tomorrow at 4pm p1 %reading %writing #Work /Drafts {next fri} "
                       "!1d !09:00 every mon ");
    const QString words = QStringLiteral("with notes from the meeting and the figures ");
    while (line.size() < 499)
        line += words;
    return line.left(499);
}

void keystrokeModelAndRuns(benchmark::State& state) {
    QuickAddModel model({}, QDateTime::currentDateTime(), 1);
    const QString base = longLine();
    // Two lines in turn, so that every round parses afresh.
    const QString lines[] = {base + QLatin1Char('x'), base + QLatin1Char('y')};
    int i = 0;
    for (auto _ : state) {
        const QString& text = lines[i++ % 2];
        model.setText(text);
        benchmark::DoNotOptimize(model.controller().runs(text));
        benchmark::DoNotOptimize(model.dateLabel());
        benchmark::DoNotOptimize(model.timeLabel(true));
        benchmark::DoNotOptimize(model.repeatLabel());
        benchmark::DoNotOptimize(model.deadlineLabel());
        benchmark::DoNotOptimize(model.reminderLabel());
        benchmark::DoNotOptimize(model.priorityLabel());
        benchmark::DoNotOptimize(model.projectLabel());
        benchmark::DoNotOptimize(model.labelSummary());
        benchmark::DoNotOptimize(model.clearOffered());
    }
}
BENCHMARK(keystrokeModelAndRuns)->Unit(benchmark::kMicrosecond);

template <class T> void waitFor(const QFuture<T>& f) {
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void key(QWidget* target, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// A real sheet over a Repo and Catalog: each round types one character and erases it, and
// paints the field after each of the two keystrokes.
void keystrokeToRepaintedField(benchmark::State& state) {
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("kelvarin.sqlite")));
    Repo repo(db);
    Catalog catalog(repo);
    waitFor(repo.createProject(QStringLiteral("Work")));
    while (catalog.projects().size() < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QWidget window;
    window.resize(900, 700);
    new OverlayHost(&window);
    AppScope scope(&window, catalog, repo);
    window.show();
    showQuickAdd(&window, {});
    auto* sheet = dynamic_cast<QuickAddSheet*>(OverlayHost::of(&window)->top()->content());
    QuickAddField* field = sheet->field();
    field->setLine(longLine());
    QCoreApplication::processEvents();
    for (auto _ : state) {
        key(field, Qt::Key_X, QStringLiteral("x"));
        field->viewport()->repaint();
        key(field, Qt::Key_Backspace, QString());
        field->viewport()->repaint();
    }
    state.counters["keystrokes"] = benchmark::Counter(double(state.iterations()) * 2);
    state.SetLabel("2 keystrokes and 2 paints per iteration");
}
BENCHMARK(keystrokeToRepaintedField)->Unit(benchmark::kMicrosecond);

} // namespace
