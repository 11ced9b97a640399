/*
 * Tests the export of an account to a backup bundle, its restore, and the wipe of everything. Most
 * tests seed one account with live, trashed and dangling rows, act through the repository, and
 * compare table dumps or bundles with what is expected. An export must leave out trash and clear
 * links to what it left out. A restore must replace the account in full or, when it fails or is
 * stopped, change nothing. Settings that belong to the device stay out of an export and survive a
 * restore.
 */
#include "data/repository/restore.h"
#include "data/repository/settings.h"

#include "core/json.h"
#include "repo_fixture.h"

#include <QRegularExpression>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// seedAccount() fills the tables with plain SQL, and dump() and dumpAll() turn tables into sorted
// text, so that two states of the account can be compared with one EXPECT_EQ.
class BackupTest : public RepoTest {
protected:
    // An account with live, trashed and dangling rows of every kind, and device keys.
    // Ids say what the export must do: "keep", "gone" (left out) or "loose" (a link cleared).
    void seedAccount() {
        // Plain SQL sets up the awkward links directly: a live section in a trashed project, a
        // live child of a left-out task, and a link to the label l-missing, which has no row.
        // t-keep also has a snooze time and an assignee, which the export is expected not to
        // carry.
        script(QStringLiteral(R"(
INSERT INTO projects (created_at, updated_at, deleted_at, id, name, color, parent_id, is_favorite,
                      is_archived, sort_order, view_options) VALUES
 (10, 11, NULL, 'p-keep', 'Work', 4283215696, NULL, 1, 0, 1, '{"layout":"board"}'),
 (10, 11, 12, 'p-gone', 'Old', 1, NULL, 0, 0, 2, NULL),
 (10, 11, NULL, 'p-loose', 'Orphan child', 2, 'p-gone', 0, 1, 3, NULL),
 (10, 11, NULL, 'p-sub', 'Sub', 3, 'p-keep', 0, 0, 4, NULL);
INSERT INTO sections (created_at, updated_at, deleted_at, id, project_id, name, sort_order, is_collapsed,
                      is_archived) VALUES
 (10, 11, NULL, 's-keep', 'p-keep', 'Doing', 0, 1, 1),
 (10, 11, 12, 's-gone', 'p-keep', 'Trashed', 1, 0, 0),
 (10, 11, NULL, 's-gone2', 'p-gone', 'In a trashed project', 0, 0, 0);
INSERT INTO labels (created_at, updated_at, id, name, color, is_favorite, sort_order) VALUES
 (10, 11, 'l-home', 'home', 5, 1, 0), (10, 11, 'l-work', 'work', 6, 0, 0);
INSERT INTO tasks (created_at, updated_at, deleted_at, id, title, description, project_id, section_id,
                   parent_id, priority, due_date, due_time, recurrence, deadline, snoozed_until,
                   duration_minutes, completed_at, sort_order, is_collapsed, assignee_id, assigned_by) VALUES
 (100, 101, NULL, 't-keep', 'Plan', 'notes', 'p-keep', 's-keep', NULL, 1, '2026-12-20', '09:30',
  'every week', '2026-12-31', 5000, 45, NULL, 3, 1, 'u-2', 'u-1'),
 (100, 101, NULL, 't-loose-section', 'In a trashed section', '', 'p-keep', 's-gone', NULL, 4, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, 4, 0, NULL, NULL),
 (100, 101, NULL, 't-gone', 'In a trashed project', '', 'p-gone', NULL, NULL, 4, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, 0, 0, NULL, NULL),
 (100, 101, NULL, 't-loose-parent', 'Parent left out', '', 'p-keep', NULL, 't-gone', 4, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, 5, 0, NULL, NULL),
 (100, 101, 102, 't-gone-trashed', 'Trashed', '', 'p-keep', NULL, NULL, 4, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, 6, 0, NULL, NULL),
 (200, 201, NULL, 't-keep-done', 'Done', '', 'inbox', NULL, NULL, 2, NULL, NULL, NULL, NULL, NULL, NULL,
  300, 0, 0, NULL, NULL),
 (100, 101, NULL, 't-keep-child', 'Child', '', 'p-keep', 's-keep', 't-keep', 3, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, 0, 0, NULL, NULL);
INSERT INTO task_labels (task_id, label_id) VALUES
 ('t-keep', 'l-work'), ('t-keep', 'l-missing'), ('t-keep', 'l-home'), ('t-gone', 'l-home');
INSERT INTO comments (created_at, updated_at, deleted_at, id, task_id, body, author_id) VALUES
 (110, 111, NULL, 'c-keep', 't-keep', 'First', 'u-2'),
 (120, 121, NULL, 'c-keep-done', 't-keep-done', 'On a done task', NULL),
 (110, 111, NULL, 'c-gone', 't-gone', 'Hangs on a left-out task', NULL),
 (110, 111, 112, 'c-gone-trashed', 't-keep', 'Trashed', NULL);
INSERT INTO reminders (created_at, updated_at, deleted_at, id, task_id, spec) VALUES
 (10, 11, NULL, 'r-keep', 't-keep', '30m'), (10, 11, NULL, 'r-gone', 't-gone', '09:00'),
 (10, 11, 12, 'r-gone-trashed', 't-keep', '10m');
INSERT INTO completions (id, task_id, completed_at, due_date, due_time) VALUES
 ('d-keep', 't-keep-done', 300, '2026-12-14', '08:00'), ('d-gone', 't-gone', 300, NULL, NULL);
INSERT INTO project_comments (created_at, updated_at, deleted_at, id, project_id, body) VALUES
 (130, 131, NULL, 'n-keep', 'p-keep', 'Note'), (130, 131, NULL, 'n-gone', 'p-gone', 'Gone'),
 (130, 131, 132, 'n-gone-trashed', 'p-keep', 'Trashed');
INSERT INTO filters (created_at, updated_at, deleted_at, id, name, query, color, is_favorite, sort_order,
                     view_options) VALUES
 (10, 11, NULL, 'f-keep', 'Soon', 'today | overdue', 7, 1, 0, '{"sort":"priority"}'),
 (10, 11, 12, 'f-gone-trashed', 'Old', 'p1', 8, 0, 1, NULL);
INSERT INTO attachments (created_at, updated_at, id, comment_id, file_name, hash)
 VALUES (110, 111, 'a-1', 'c-keep', 'scan.pdf', 'abc');
INSERT INTO reactions (id, comment_id, user_id, emoji, created_at) VALUES ('x-1', 'c-keep', 'u-2', '👍', 115);
INSERT INTO shared_projects (project_id, owner_id, my_role, members_json) VALUES ('p-keep', 'u-1', 'owner', '[]');
INSERT INTO settings (key, value) VALUES
 ('themeMode', 'dark'), ('templates', '[]'), ('sync.url', 'https://sync.example'), ('sync.userid', 'u-1'),
 ('backup.folder', '/home/me/backups'), ('backup.last', '2026-12-14T09:00:00'), ('backup.error', '');
)"));
    }

    void script(const QString& sql) {
        await(m_db->run([sql](Connection& c) { c.executeScript(sql); }));
    }

    // Every row of the table with the given columns, sorted, NULL as <null>.
    QStringList dump(const QString& table, const QString& columns = QStringLiteral("*")) {
        // Both names go into the SQL as they are, so columns can be any select list, such as
        // DISTINCT sort_order.
        const QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table;
        QStringList out = await(m_db->run([sql](Connection& c) {
            QStringList rows;
            auto q = c.prepare(sql, Announce::No);
            while (q.step()) {
                QStringList cols;
                // The marker keeps a null apart from an empty text: the empty backup.error shows
                // as "backup.error|".
                for (int i = 0; i < q.columnCount(); ++i)
                    cols << (q.isNull(i) ? QStringLiteral("<null>") : q.text(i));
                rows << cols.join(u'|');
            }
            return rows;
        }));
        // Sorts whole lines as text, so "t-keep-child|" comes before "t-keep|", because a hyphen
        // sorts before a bar. The expected lists follow this order, and so does taking first() of
        // a dump.
        out.sort();
        return out;
    }

    // Every table but the sync bookkeeping, whole.
    QList<QStringList> dumpAll() {
        QList<QStringList> out;
        // The outbox, field_clock, sync_meta and activity are in the list, so a restore that rolls
        // back has to take back its sync records and log entries too.
        for (const char* t :
             {"projects", "sections", "labels", "tasks", "task_labels", "comments", "reminders",
              "completions", "project_comments", "filters", "activity", "attachments", "reactions",
              "shared_projects", "settings", "sync_meta", "outbox", "field_clock"})
            out.append(dump(QString::fromLatin1(t)));
        return out;
    }

    template <class R> static QStringList idsOf(const QList<R>& records) {
        QStringList out;
        for (const R& r : records)
            out << r.id;
        return out;
    }
};

} // namespace

TEST_F(BackupTest, ExportLeavesOutTrashAndResolvesEveryReference) {
    seedAccount();
    const Bundle b = await(m_repo->exportBundle());

    EXPECT_EQ(b.sourceVersion, 2);
    EXPECT_EQ(idsOf(b.projects), QStringList({"inbox", "p-keep", "p-loose", "p-sub"}));
    // s-gone2 is not trashed itself, yet it is left out because its project is.
    EXPECT_EQ(idsOf(b.sections), QStringList({"s-keep"}));
    EXPECT_EQ(idsOf(b.labels), QStringList({"l-home", "l-work"}));
    // Tasks come in the order they were inserted, not by sort_order: t-keep-child has 0 and is
    // last. The checks by index below count on this, with t-loose-section at 1 and t-keep-done at
    // 3.
    EXPECT_EQ(idsOf(b.tasks),
              QStringList({"t-keep", "t-loose-section", "t-loose-parent", "t-keep-done", "t-keep-child"}));
    // Comments, reminders and completions follow their task: c-gone, r-gone and d-gone are not
    // trashed themselves but hang on t-gone.
    EXPECT_EQ(idsOf(b.comments), QStringList({"c-keep", "c-keep-done"}));
    EXPECT_EQ(idsOf(b.reminders), QStringList({"r-keep"}));
    EXPECT_EQ(idsOf(b.completions), QStringList({"d-keep"}));
    EXPECT_EQ(idsOf(b.projectComments), QStringList({"n-keep"}));
    EXPECT_EQ(idsOf(b.filters), QStringList({"f-keep"}));

    // A project under a trashed parent becomes top-level; the others keep theirs.
    EXPECT_EQ(b.projects[2].parentId, std::nullopt);
    EXPECT_EQ(b.projects[3].parentId, QStringLiteral("p-keep"));
    // The task itself is kept when only its section or its parent is left out; just the link goes.
    EXPECT_EQ(b.tasks[1].sectionId, std::nullopt);
    EXPECT_EQ(b.tasks[2].parentId, std::nullopt);
    EXPECT_EQ(b.tasks[4].parentId, QStringLiteral("t-keep"));
    // Links to a label that is gone are dropped; the others keep their order.
    EXPECT_EQ(b.tasks[0].labelIds, QStringList({"l-work", "l-home"}));

    const TaskRec& t = b.tasks[0];
    // Compares the whole record through its JSON. The seeded snooze time 5000 and the users u-2
    // and u-1 are not in the expected value, so an export that wrote them would fail here.
    EXPECT_EQ(t.toJson(), (TaskRec{.id = "t-keep",
                                   .title = "Plan",
                                   .description = "notes",
                                   .projectId = "p-keep",
                                   .sectionId = "s-keep",
                                   .priority = 1,
                                   .dueDate = "2026-12-20",
                                   .dueTime = "09:30",
                                   .recurrence = "every week",
                                   .deadline = "2026-12-31",
                                   .durationMinutes = 45,
                                   .sortOrder = 3,
                                   .isCollapsed = true,
                                   .labelIds = {"l-work", "l-home"},
                                   .createdAt = fromEpochSeconds(100)})
                              .toJson());
    EXPECT_EQ(b.tasks[3].completedAt, fromEpochSeconds(300));

    // Device keys never leave the device.
    EXPECT_EQ(b.settings, (BundleSettings{{"themeMode", "dark"}, {"templates", "[]"}}));
}

TEST_F(BackupTest, StreamedExportIsTheBundleTextByteForByte) {
    seedAccount();
    QByteArray streamed;
    int pieces = 0;
    // Each piece is turned into UTF-8 and appended, so that the joined bytes can be compared with
    // the text exported in one go. The sink captures the locals by reference, and await() lets the
    // export end before they are read.
    await(m_repo->exportBundleTo([&](const QString& piece) {
        streamed += piece.toUtf8();
        ++pieces;
    }));
    EXPECT_EQ(pieces, 1);
    EXPECT_EQ(streamed, await(m_repo->exportBundle()).toJsonString().toUtf8());

    // A sink that fails fails the export.
    QFuture<void> failed = m_repo->exportBundleTo([](const QString&) { throw std::runtime_error("disk full"); });
    // The sink's exception travels through the future and comes out when that is awaited.
    EXPECT_THROW(await(failed), std::runtime_error);
}

TEST_F(BackupTest, RestoreOfItsOwnExportGivesTheSameAccount) {
    seedAccount();
    const Bundle before = await(m_repo->exportBundle());
    // A restore must leave these four tables alone, so they are noted before it runs.
    const QStringList untouched[] = {dump("attachments"), dump("reactions"), dump("shared_projects"),
                                     dump("activity")};
    // Emptied so that the outbox rows found at the end can only come from the restore.
    exec(QStringLiteral("DELETE FROM outbox"));

    await(m_repo->replaceAll(before));

    const Bundle after = await(m_repo->exportBundle());
    EXPECT_EQ(after.toJsonString(), before.toJsonString());
    // Trashed rows and rows that hung on them are gone for good.
    for (const char* table :
         {"projects", "sections", "tasks", "comments", "reminders", "project_comments", "filters"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE deleted_at IS NOT NULL").arg(table)), 0)
            << table;
    EXPECT_EQ(dump("completions", "id"), QStringList({"d-keep"}));
    // The link to l-missing does not come back, as the export had dropped it.
    EXPECT_EQ(dump("task_labels"), QStringList({"t-keep|l-home", "t-keep|l-work"}));
    // Created times of the records that carry them come back; the rest start now.
    const QString now = QString::number(toEpochSeconds(Clock::now()));
    // t-keep-child is first in the sorted dump. Its created_at of 100 comes back from the bundle,
    // while updated_at is the time of the restore.
    EXPECT_EQ(dump("tasks", "id, created_at, updated_at, snoozed_until, assignee_id").first(),
              QStringLiteral("t-keep-child|100|") + now + QStringLiteral("|<null>|<null>"));
    EXPECT_EQ(dump("comments", "id, created_at, author_id"),
              QStringList({"c-keep-done|120|<null>", "c-keep|110|<null>"}));
    // The projects were seeded with 10. One distinct value means that all of them, the Inbox
    // included, now start at the time of the restore.
    EXPECT_EQ(dump("projects", "DISTINCT created_at"), QStringList({now}));

    EXPECT_EQ(dump("attachments"), untouched[0]);
    EXPECT_EQ(dump("reactions"), untouched[1]);
    EXPECT_EQ(dump("shared_projects"), untouched[2]);
    EXPECT_EQ(dump("activity"), untouched[3]); // the restore is not logged
    // The log flag has to stand at 1 when the restore is over, although the restore itself added
    // no entry.
    EXPECT_EQ(text("SELECT value FROM sync_meta WHERE key = 'log'"), QStringLiteral("1"));
    // The sync and backup keys are this device's own rows, which the bundle lacks; themeMode and
    // templates come from the bundle.
    EXPECT_EQ(
        dump("settings"),
        QStringList({"backup.error|", "backup.folder|/home/me/backups", "backup.last|2026-12-14T09:00:00",
                     "sync.url|https://sync.example", "sync.userid|u-1", "templates|[]", "themeMode|dark"}));
    // On a paired device the replacement is recorded for the next sync.
    EXPECT_GT(count("SELECT COUNT(*) FROM outbox WHERE tbl = 'tasks' AND row_id = 't-keep'"), 0);
}

TEST_F(BackupTest, RestoreKeepsTheDeviceKeysAndDropsTheOthers) {
    seedAccount();
    // recentSearches is an ordinary key that the bundle below lacks, while lock.on is a device
    // key. SYNC.odd counts as a sync key because SQLite's LIKE ignores the case of ASCII letters.
    exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('recentSearches', '[\"x\"]'), "
                        "('SYNC.odd', 'kept by LIKE'), ('lock.on', 'true')"));
    for (const auto& [key, value] : await(m_repo->exportBundle()).settings)
        EXPECT_NE(key, QStringLiteral("lock.on")) << "the lock's mark never leaves the device";
    // A backup written on another device, or crafted.
    Bundle other;
    // The device keys in this bundle must lose to the values already here. weekStart comes twice,
    // and the later value, 6, wins over 7.
    other.settings = {{"themeMode", "light"},
                      {"backup.folder", "/tmp/elsewhere"},
                      {"backup.last", "2999-01-01T00:00:00"},
                      {"backup.error", "stop"},
                      {"lock.on", "false"},
                      {"sync.url", "https://evil.example"},
                      {"weekStart", "7"},
                      {"weekStart", "6"}};

    await(m_repo->replaceAll(other));

    // templates and recentSearches are gone: a key that is neither the device's own nor in the
    // bundle is dropped. SYNC.odd leads because capitals sort before small letters.
    EXPECT_EQ(dump("settings"),
              QStringList({"SYNC.odd|kept by LIKE", "backup.error|", "backup.folder|/home/me/backups",
                           "backup.last|2026-12-14T09:00:00", "lock.on|true", "sync.url|https://sync.example",
                           "sync.userid|u-1", "themeMode|light", "weekStart|6"}));
    // Nothing of the old account is left but a fresh Inbox.
    EXPECT_EQ(dump("projects", "id, name, deleted_at"), QStringList({"inbox|Inbox|<null>"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
}

TEST_F(BackupTest, FailedRestoreChangesNothing) {
    seedAccount();
    const Bundle good = await(m_repo->exportBundle());
    // Each spoil() changes one thing in a copy of the good bundle, so that a failure has a single
    // cause.
    struct Case {
        const char* name;
        std::function<void(Bundle&)> spoil;
    } cases[] = {
        {"comment id twice", [](Bundle& b) { b.comments.append(b.comments.first()); }},
        {"completion id twice", [](Bundle& b) { b.completions.append(b.completions.first()); }},
        {"title of 501 units", [](Bundle& b) { b.tasks.last().title = QString(501, u'x'); }},
        {"empty title", [](Bundle& b) { b.tasks.last().title.clear(); }},
        {"label linked twice",
         [](Bundle& b) {
             b.tasks.last().labelIds = {"l-home", "l-home"};
         }},
    };
    // Taken once for all cases, so a trace left by one of them would fail the later ones as well.
    const QList<QStringList> before = dumpAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle bad = good;
        c.spoil(bad);
        // The last row fails: every delete and insert before it must roll back.
        EXPECT_NE(failure(m_repo->replaceAll(bad)), std::nullopt);
        EXPECT_EQ(dumpAll(), before);
    }
}

// A restore that is stopped part way rolls back like a failing one; one left to run counts
// every row of the bundle.
TEST_F(BackupTest, AStoppedRestoreChangesNothingAndAFinishedOneCountsEveryRow) {
    seedAccount();
    Bundle big = await(m_repo->exportBundle());
    // This is t-keep with its two label links, so each copy adds three rows: 300 copies give 900,
    // the base of the check on the total at the end.
    const TaskRec model = big.tasks.first();
    for (int i = 0; i < 300; ++i) {
        TaskRec t = model;
        t.id = QStringLiteral("many-%1").arg(i);
        big.tasks.append(t);
    }
    const QList<QStringList> before = dumpAll();

    // Shared between the test and the running restore: the test sets total and stop, and the
    // restore counts rows and reacts to stop.
    auto stopped = std::make_shared<RestoreProgress>();
    stopped->total = restoreRows(big);
    QFuture<void> run = replaceAllStoppable(*m_repo, big, stopped);
    stopped->stop = true; // before it starts, or while it writes
    EXPECT_THROW(await(run), RestoreStopped);
    EXPECT_EQ(dumpAll(), before);
    // Holds whether the stop came before the first row or during the writing.
    EXPECT_LT(stopped->rows, stopped->total);

    // A new object, as stop stays set in the first one.
    auto left = std::make_shared<RestoreProgress>();
    left->total = restoreRows(big);
    await(replaceAllStoppable(*m_repo, big, left));
    EXPECT_EQ(left->rows, left->total);
    // The five tasks of the seeded export plus 300 copies make 305.
    EXPECT_EQ(await(m_repo->exportBundle()).tasks.size(), big.tasks.size());
    EXPECT_GT(left->total, 300 * 3) << "tasks and their label links";
}

TEST_F(BackupTest, NewRowsAfterTheLargestRestoredOrderKeepIt) {
    // A file may hold the largest 64-bit order. One more wrapped round to the smallest, so
    // every new project, section, task and filter went first; now they share the largest,
    // and their creation time places them.
    const QString top = QStringLiteral("9223372036854775807");
    // arg() puts the largest value, 2^63 - 1, in place of every %1, so all four kinds of row start
    // at the top.
    const Bundle bundle = Bundle::parse(QStringLiteral(R"({"format": "kelvarin-backup", "version": 2,
        "projects": [{"id": "inbox", "name": "Inbox", "color": 1, "sortOrder": %1}],
        "sections": [{"id": "s", "projectId": "inbox", "name": "Old", "sortOrder": %1}],
        "tasks": [{"id": "t", "title": "Old", "projectId": "inbox", "sortOrder": %1}],
        "filters": [{"id": "f", "name": "Old", "query": "p1", "color": 1, "sortOrder": %1}]})")
                                            .arg(top));
    await(m_repo->replaceAll(bundle));

    (void)await(m_repo->createProject(QStringLiteral("New")));
    (void)await(m_repo->createSection(QStringLiteral("inbox"), QStringLiteral("New")));
    (void)await(m_repo->addTask(QStringLiteral("New")));
    (void)await(m_repo->createFilter(1, QStringLiteral("New"), QStringLiteral("p2")));
    // An import adds rows too: a section and two tasks in one go, which must not count up past the
    // top either.
    const auto item = [](const char* kind, const char* content) {
        ImportItem i;
        i.kind = QString::fromLatin1(kind);
        i.content = QString::fromLatin1(content);
        return i;
    };
    (void)await(m_repo->importItems(
        ImportReport{{item("section", "Imported"), item("task", "One"), item("task", "Two")}}, "inbox", 1));

    // Old and new rows together must show one single order; a wrapped one would add
    // -9223372036854775808 to the list.
    for (const char* table : {"projects", "sections", "tasks", "filters"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(dump(QString::fromLatin1(table), QStringLiteral("DISTINCT sort_order")), QStringList{top});
    }
}

TEST_F(BackupTest, DeleteEverythingLeavesOnlyAFreshInbox) {
    seedAccount();
    // Gives field_clock a row, so that its count of zero below is the result of the wipe.
    exec(QStringLiteral("INSERT INTO field_clock (tbl, row_id, col, hlc) VALUES ('tasks', 't-keep', 'title', "
                        "'x')"));
    await(m_repo->setSetting("weekStart", "7")); // outbox rows and activity to clear
    await(m_repo->setSetting("lock.on", "true"));
    const QString device = *text("SELECT value FROM sync_meta WHERE key = 'device'");
    const QStringList shares = dump("shared_projects");

    await(m_repo->deleteEverything());

    EXPECT_EQ(dump("projects", "id, name, deleted_at"), QStringList({"inbox|Inbox|<null>"}));
    // Unlike a restore, the wipe also clears attachments, reactions and the log. The outbox has to
    // be empty as well, so the deletions themselves are not left queued there.
    for (const char* table : {"sections", "labels", "tasks", "task_labels", "comments", "reminders",
                              "completions", "project_comments", "filters", "attachments", "reactions",
                              "activity", "outbox", "field_clock"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), 0) << table;
    // The PIN stays in the keyring, so its mark stays too: a start that cannot read the
    // keyring must still lock.
    EXPECT_EQ(dump("settings", "key, value"), QStringList({"lock.on|true"}));
    EXPECT_EQ(dump("shared_projects"), shares);
    EXPECT_EQ(text("SELECT value FROM sync_meta WHERE key = 'device'"), device);
    // Both flags have to be on after the wipe. The filter picks just these two keys, as sync_meta
    // holds others too, such as device.
    EXPECT_EQ(dump("sync_meta", "key, value").filter(QRegularExpression("^(capture|log)\\|")),
              QStringList({"capture|1", "log|1"}));
}
