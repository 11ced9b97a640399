/*
 * Fills a new database with generated rows through SQL, then waits until the catalog and the
 * open-task list have caught up with them. Fields are computed from the row number, so a size
 * gives the same rows on a given day, with due dates counted from the current date. Benchmarks
 * that ask for the same size share one world, including whatever they write to it.
 */
#include "open_tasks_world.h"

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QWidget>

#include <map>

namespace kelvarin::bench {

namespace {

void exec(AppDatabase& db, const QString& sql) {
    wait(db.run([sql](Connection& c) { c.prepare(sql, Announce::No).execute(); }));
}

} // namespace

OpenTasksWorld::OpenTasksWorld(int tasks) {
    exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39) "
                            "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                            "SELECT 1, 1, 'p' || i, 'Project ' || i, 1, i + 1 FROM n"));
    // Section i belongs to project i / 3, so s14 is 'Section 2' of p4. The task insert relies on
    // this numbering.
    exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
                            "INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                            "SELECT 1, 1, 's' || i, 'p' || (i / 3), 'Section ' || (i % 3), i % 3 FROM n"));
    exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
                            "INSERT INTO labels (created_at, updated_at, id, name, color) "
                            "SELECT 1, 1, 'l' || i, 'label' || i, 1 FROM n"));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Even tasks get a section of their own project: t44 goes to p4 and s14 (4 * 3 + 44 % 3). Keep
    // the space in `i % 11`: without it, `arg` would take `%11` for a place marker. The recursion
    // starts with row 0, so `tasks` must be at least 1.
    exec(db,
         QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
             "w(k, word) AS (VALUES (0, 'call'), (1, 'buy'), (2, 'email'), (3, 'plan'), (4, 'review'), "
             "(5, 'fix'), (6, 'write'), (7, 'milk'), (8, 'garden'), (9, 'taxes'), (10, 'report')) "
             "INSERT INTO tasks (created_at, updated_at, id, title, description, project_id, section_id, "
             "priority, due_date, sort_order) "
             "SELECT 1000 + i, 1000 + i, 't' || i, "
             "(SELECT word FROM w WHERE k = i % 11) || ' ' || (SELECT word FROM w WHERE k = (i / 11) % 11) "
             "|| ' item ' || i, "
             "CASE WHEN i % 3 = 0 THEN 'notes about the next steps' ELSE '' END, "
             "'p' || (i % 40), CASE WHEN i % 2 = 0 THEN 's' || ((i % 40) * 3 + i % 3) ELSE NULL END, "
             "i % 4 + 1, CASE WHEN i % 2 = 0 THEN date('%2', ((i % 30) - 10) || ' days') ELSE NULL END, "
             "i FROM n")
             .arg(tasks - 1)
             .arg(today));
    // Reads the ids back from `tasks`, so it has to follow that insert; t44 gets l14.
    exec(db, QStringLiteral("INSERT INTO task_labels (task_id, label_id) "
                            "SELECT id, 'l' || (CAST(substr(id, 2) AS INTEGER) % 30) FROM tasks "
                            "WHERE CAST(substr(id, 2) AS INTEGER) % 4 = 0"));
    catalog = std::make_unique<Catalog>(repo);
    spin([&] { return catalog->labels().size() == 30 && catalog->sections().size() >= 120; });
    Subscription sub = repo.watchAllOpen().listen([&](const TaskList& v) { open = v; });
    spin([&] { return open.size() == tasks; });
}

OpenTasksWorld& openTasksWorld(int tasks) {
    // Never destroyed: the benchmarks' widgets may still follow them at exit.
    static auto* worlds = new std::map<int, OpenTasksWorld*>;
    // A size not seen before gets a null slot, and the reference lets the assignment below fill
    // it.
    OpenTasksWorld*& w = (*worlds)[tasks];
    if (!w)
        w = new OpenTasksWorld(tasks);
    return *w;
}

// `sendEvent` returns after the target has handled the event, so callers can repaint at once.
void key(QWidget* target, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

} // namespace kelvarin::bench
