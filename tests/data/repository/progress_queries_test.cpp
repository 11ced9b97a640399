/*
 * Tests two streams derived from the completions table: the number of completions on a day, and
 * the progress value that combines completions with open dated tasks. Rows go into the database
 * first, and a recorder then reads what the watching query delivers. Expected results depend on
 * the local time zone and on the test clock, which stands at 2026-12-15.
 */
#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

class ProgressQueries : public RepoTest {
protected:
    void completion(const QString& id, const QString& taskId, const QDateTime& at,
                    std::optional<QString> dueDate = std::nullopt) {
        exec(s("INSERT INTO completions (id, task_id, completed_at, due_date) VALUES (?, ?, ?, ?)"),
             {id, taskId, toEpochSeconds(at), sqlValue(dueDate)});
    }
};

TEST_F(ProgressQueries, CompletedOnCountsTheLocalCalendarDay) {
    // On 29 March the clocks go forward, so midnight plus 24 hours is 01:00 on the 30th and would
    // wrongly take in 00:30. On 25 October they go back, and the same sum ends at 23:00, losing
    // 23:30. The day's end must therefore be the next local midnight.
    ScopedTimeZone zone("Europe/Berlin");
    struct Row {
        const char* name;
        QDate day;
        QList<QDateTime> inside;
        QList<QDateTime> outside;
    } rows[] = {
        {"an ordinary day",
         QDate(2026, 12, 15),
         {local(2026, 12, 15), local(2026, 12, 15, 23, 59, 59)},
         {local(2026, 12, 14, 23, 59, 59), local(2026, 12, 16)}},
        {"23 hours: the next day's first hour stays out",
         QDate(2026, 3, 29),
         {local(2026, 3, 29), local(2026, 3, 29, 23, 59, 59)},
         {local(2026, 3, 30, 0, 30)}},
        {"25 hours: the last hour counts",
         QDate(2026, 10, 25),
         {local(2026, 10, 25), local(2026, 10, 25, 23, 30)},
         {local(2026, 10, 26)}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        exec(s("DELETE FROM completions"));
        for (const QDateTime& at : row.inside + row.outside)
            completion(QString::number(++n), s("t"), at);
        // The argument is a moment within the day; its 15:00 must not shift the bounds.
        Recorder<int> count(m_repo->watchCompletedOn(QDateTime(row.day, QTime(15, 0))));
        EXPECT_EQ(count.next(), row.inside.size());
    }
}

TEST_F(ProgressQueries, CompletedOnFollowsCompletions) {
    insert({.id = s("t")});
    Recorder<int> today(m_repo->watchCompletedOn(Clock::now()));
    EXPECT_EQ(today.next(), 0);
    await(m_db->run([](Connection& c) {
        c.execute(s("INSERT INTO completions (id, task_id, completed_at) VALUES ('c', 't', ?)"),
                  Clock::now());
    }));
    EXPECT_EQ(today.next(), 1);
}

TEST_F(ProgressQueries, ProgressCombinesCompletionsAndOpenDatedTasks) {
    insert({.id = s("urgent"), .dueDate = s("2026-12-20"), .priority = 1});
    insert({.id = s("undated")});
    insert({.id = s("done"), .dueDate = s("2026-12-01"), .completedAt = 5});
    insert({.id = s("binned"), .dueDate = s("2026-12-01"), .deletedAt = 5});
    // The completion's own due date differs from the task's, and the fact must carry the former.
    // The second completion has no task row, so its priority falls back to 4.
    completion(s("c1"), s("urgent"), local(2026, 12, 14, 18), s("2026-12-13"));
    completion(s("c2"), s("vanished"), local(2026, 12, 15, 8));

    Goals goals;
    goals.dailyGoal = 3;
    Recorder<Progress> progress(m_repo->watchProgress(goals));
    const Progress p = progress.next();
    QList<CompletionFact> facts = p.completions();
    std::sort(facts.begin(), facts.end(),
              [](const auto& a, const auto& b) { return a.completedAt < b.completedAt; });
    EXPECT_EQ(facts, (QList<CompletionFact>{{local(2026, 12, 14, 18), s("2026-12-13"), 1},
                                            {local(2026, 12, 15, 8), std::nullopt, 4}}));
    // Just "urgent" is left: the others have no due date, are completed or are trashed.
    EXPECT_EQ(p.open(), QList<OpenFact>{OpenFact{s("2026-12-20")}});
    EXPECT_EQ(p.goals().dailyGoal, 3);
    EXPECT_EQ(p.today(), QDate(2026, 12, 15));

    // Either table's change gives a fresh value.
    await(m_repo->addTask(s("New"), {.dueDate = s("2026-12-18")}));
    EXPECT_EQ(progress.until([](const Progress& v) { return v.open().size() == 2; }).completions().size(), 2);
}
