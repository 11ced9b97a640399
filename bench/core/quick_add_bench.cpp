/*
 * Times parseQuickAdd on two kinds of input: a list of typical short lines, and one long line that
 * repeats many tokens. Both benchmarks pass a fixed current time and a short list of member names,
 * prepared before the loop. The first reports lines per second, the second bytes per second, so
 * their rates cannot be compared directly.
 */
#include "core/quick_add.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// Lines as people type them into the quick-add sheet: plain titles, one or two tokens, and a
// few that use most of the language.
const QList<QString>& quickAddCorpus() {
    // Converted once, on the first call, and shared from then on.
    static const QList<QString> lines = [] {
        const char* raw[] = {
            "Buy milk",
            "Buy milk tomorrow at 5pm p1 #Home @errand",
            "Call mum fri at 10:30am #Family",
            "Pay rent every month on the 1st",
            "Pay rent !1d !09:00 #Finance /Bills",
            "Dentist appointment next tue 09:15 !2h",
            "Submit tax return {2026-05-31} p1 @admin",
            "Water plants every other day at 8am",
            "Team sync every mon, wed, fri at 9:30am #Work /Meetings +ann",
            "Renew passport in 2 months @travel",
            "Read chapter 4 of the novel",
            "Quarterly review end of month !30m #Work",
            "Draft #\"Big Plans\" /\"Next Step\" outline p2",
            "Pick up dry cleaning tonight",
            "Standup every 45 at 9am",
            "Call Bob next p1 fri",
            "Report {next fri} {someday} @boss",
            "Book flights for dec 25, 2026 trip p3 #Travel",
            "Café avec Zoë über 🎉 morgen @straße #Büro tomorrow",
            "Gym every! 3 days",
            "Clean the garage after 2 weeks",
            "Send invoice to client +andrew !15 minutes before tomorrow 4pm",
            "Reply to the email about the conference schedule and the budget for next year",
            "Backup laptop every last fri",
            "Birthday card every jan 5 @family",
        };
        QList<QString> out;
        // The text must be read as UTF-8: one line holds accented letters and an emoji, which
        // takes two UTF-16 code units and so tests positions counted in code units.
        for (const char* line : raw) {
            out.append(QString::fromUtf8(line));
        }
        return out;
    }();
    return lines;
}

void BM_ParseQuickAdd(benchmark::State& state) {
    const QList<QString>& lines = quickAddCorpus();
    // Wednesday 4 March 2026, 10:00, the fixed point for relative phrases such as "next tue" or
    // "in 2 months".
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
    // "+ann" in the corpus is the start of Anna alone, and "+andrew" differs from Andrew only in
    // case. Mary Jane is a name with a space in it.
    const QStringList members = {QStringLiteral("Anna"), QStringLiteral("Andrew"),
                                 QStringLiteral("Mary Jane")};
    for (auto _ : state) {
        for (const QString& line : lines) {
            benchmark::DoNotOptimize(parseQuickAdd(line, now, 1, members));
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
    state.SetLabel("items = lines");
}
BENCHMARK(BM_ParseQuickAdd);

// A pasted page: every kind of token many times over, about 20 000 code units.
void BM_ParseQuickAddPastedPage(benchmark::State& state) {
    QString line;
    // A piece is 72 code units long, so the loop stops after 278 pieces at 20,016. Pieces end in
    // "every " and begin with "every p1 day", so two rule openings meet at each joint.
    while (line.size() < 20000) {
        line += QStringLiteral("every p1 day @a #b /c +an {fri} !30m after 2 days tomorrow at 5pm every ");
    }
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
    // Here "+an" is the start of both names, so the prefix alone does not single out a member.
    const QStringList members = {QStringLiteral("Anna"), QStringLiteral("Andrew")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseQuickAdd(line, now, 1, members));
    }
    // 20,016 code units of two bytes make 40,032 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * line.size() * qint64(sizeof(QChar)));
}
BENCHMARK(BM_ParseQuickAddPastedPage);

} // namespace
