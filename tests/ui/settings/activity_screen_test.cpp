/*
 * Checks the wording helpers of the activity log and the page that shows its rows as day headings,
 * entries and a "show older" button. Most page tests put rows straight into the activity table and
 * name that table in the call, which is how an open page learns of the write; a write that names
 * no table goes unnoticed. The page then loads its entries and asks separately, row by row,
 * whether each can still be undone. Tests therefore wait for the entries and for the pending
 * checks to reach zero before they trust what the model says about undo.
 */
#include "ui/settings/activity_screen.h"

#include "data/repository/settings.h"
#include "ui/kit/widgets.h"
#include "ui/settings/activity_list.h"
#include "ui/settings/activity_texts.h"

#include "settings_fixture.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

qint64 ms(const char* isoUtc) {
    return QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// The defaults describe an edit of one task, so a test names only what matters to it. Designated
// initializers must follow the declaration order, so moving a field here breaks the calls that set
// it.
struct Logged {
    QString event = QStringLiteral("edit");
    QString entityType = QStringLiteral("task");
    QString entityId = QStringLiteral("t1");
    std::optional<QString> projectId{};
    QString title = QStringLiteral("Pay rent");
    std::optional<QString> field{};
    std::optional<QString> oldValue{};
    std::optional<QString> newValue{};
    qint64 atMs = ms("2025-06-04T09:05:00.000Z");
};

class ActivityScreenTest : public SettingsTest {
protected:
    // A log row as another device would have written it.
    void log(const QString& id, const Logged& e) {
        // The last argument names the changed table, so a page that is already open reloads.
        exec(QStringLiteral(
                 "INSERT INTO activity (id, event, entity_type, entity_id, project_id, title, field, "
                 "old_value, new_value, at_ms, device) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'other')"),
             {sqlValue(id), sqlValue(e.event), sqlValue(e.entityType), sqlValue(e.entityId),
              sqlValue(e.projectId), sqlValue(e.title), sqlValue(e.field), sqlValue(e.oldValue),
              sqlValue(e.newValue), sqlValue(e.atMs)},
             {QStringLiteral("activity")});
    }
    // Task additions `from` to `from + count - 1`, ten minutes apart back from 12:00 on 4 June 2025.
    void logMany(int count, int from = 1) {
        // Entry i is stamped 12:10 less i times ten minutes, so a higher number is older. Entry 73
        // falls on 00:00 of 4 June and 74 on 23:50 of 3 June; after that each full day takes 144
        // entries. The first number is inserted before the end is tested, so count must be at
        // least 1. Padding to five digits keeps the ids in number order when sorted as text.
        exec(QStringLiteral(
                 "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                 "INSERT INTO activity (id, event, entity_type, entity_id, project_id, title, at_ms, "
                 "device) SELECT printf('e%05d', i), 'add', 'task', printf('t%05d', i), NULL, "
                 "printf('Task %d', i), ? - i * 600000, 'other' FROM n"),
             {sqlValue(from), sqlValue(from + count - 1), sqlValue(ms("2025-06-04T12:10:00.000Z"))},
             {QStringLiteral("activity")});
    }
    ActivityScreen* openActivity() {
        auto* page = static_cast<ActivityScreen*>(open([](QWidget* p) { return new ActivityScreen(p); }));
        // Both conditions are needed: before the first load there are no entries and there may be
        // no checks either, so a count of zero alone could pass too early.
        EXPECT_TRUE(waitUntil([&] { return page->entries().has_value() && page->pendingChecks() == 0; }));
        return page;
    }
    // Returns a list by value, so a copy kept by a test stays as it was while the model changes.
    static QList<ActivityItem> items(ActivityScreen* page) { return page->list()->activityModel()->items(); }
    static ActivityItem item(ActivityScreen* page, const QString& key) {
        const ActivityModel* model = page->list()->activityModel();
        // A key that is not in the list gives a default item, so a comparison inside a wait simply
        // fails until the row appears.
        const int row = model->rowOf(key);
        return row >= 0 ? model->items()[row] : ActivityItem{};
    }
    static QStringList headings(ActivityScreen* page) {
        QStringList out;
        for (const ActivityItem& i : items(page))
            if (i.kind == ActivityItem::Kind::heading)
                out.append(i.text);
        return out;
    }
    static int entryRows(ActivityScreen* page) {
        int n = 0;
        for (const ActivityItem& i : items(page))
            n += i.kind == ActivityItem::Kind::entry;
        return n;
    }
    // Null means that the button is missing or hidden, so callers can test for both with one
    // check. isVisibleTo looks at the button relative to the page, whether or not the page itself
    // is on screen.
    static QPushButton* showOlder(ActivityScreen* page) {
        auto* b = page->findChild<QPushButton*>(QStringLiteral("showOlder"));
        return b && b->isVisibleTo(page) ? b : nullptr;
    }
    bool settled(ActivityScreen* page) {
        return waitUntil([&] { return page->pendingChecks() == 0; });
    }
};

} // namespace

TEST(ActivityTexts, ValuesAreShortenedWithoutSplittingACharacter) {
    const QString emoji = QStringLiteral("\U0001F600");
    // Up to 60 UTF-16 units pass unchanged; longer values keep at most 57 and add three dots. The
    // emoji takes two units. After 56 letters a cut at 57 would fall inside it, so the whole emoji
    // goes and 56 letters remain. After 55 letters it ends exactly at 57 and stays. With 58
    // letters the total is 60, so nothing is cut.
    struct Case {
        QString value;
        QString shown;
    } cases[] = {
        {QString(60, u'a'), QString(60, u'a')},
        {QString(61, u'a'), QString(57, u'a') + QStringLiteral("...")},
        {QString(56, u'a') + emoji + QStringLiteral("bbb"), QString(56, u'a') + QStringLiteral("...")},
        {QString(55, u'a') + emoji + QStringLiteral("bbbb"),
         QString(55, u'a') + emoji + QStringLiteral("...")},
        {QString(58, u'a') + emoji, QString(58, u'a') + emoji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(shortenValue(c.value), c.shown);
    }
}

TEST(ActivityTexts, FieldNamesVerbsAndDayHeadings) {
    const QPair<const char*, const char*> fields[] = {
        {"due_date", "due date"},       {"due_time", "due time"},     {"is_archived", "archived"},
        {"project_id", "project"},      {"section_id", "section"},    {"parent_id", "parent task"},
        {"description", "description"}, {"recurrence", "recurrence"},
    };
    for (const auto& [column, shown] : fields)
        EXPECT_EQ(activityFieldName(QString::fromLatin1(column)), QString::fromLatin1(shown)) << column;
    // The last pair shows the fallback: an event with no verb of its own reads as "Edited".
    const QPair<const char*, const char*> verbs[] = {
        {"add", "Added"},      {"complete", "Completed"}, {"uncomplete", "Reopened"},
        {"delete", "Deleted"}, {"restore", "Restored"},   {"move", "Moved"},
        {"edit", "Edited"},    {"anything", "Edited"},
    };
    for (const auto& [event, verb] : verbs)
        EXPECT_EQ(activityLook(QString::fromLatin1(event)).verb, QString::fromLatin1(verb)) << event;
    EXPECT_EQ(activityDayHeading(QDate(2025, 6, 4)), QStringLiteral("Wednesday, 4 June"));
    EXPECT_EQ(activityDayHeading(QDate(2026, 1, 11)), QStringLiteral("Sunday, 11 January"));
}

TEST_F(ActivityScreenTest, AnEmptyLogSaysWhatWillBeListed) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    ActivityScreen* page = openActivity();
    auto* empty = page->findChild<QLabel*>(QStringLiteral("activityEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(),
              QStringLiteral("Nothing here yet. What you add, change, complete and delete is listed here."));
    EXPECT_FALSE(page->list()->isVisible());
}

TEST_F(ActivityScreenTest, DaysGetOneHeadingEachByLocalTimeAroundMidnight) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    // The first two rows are one millisecond apart on either side of midnight. The headings go by
    // local time and the expected texts repeat the UTC values, so the test needs a local zone with
    // no offset from UTC.
    log(QStringLiteral("a"), {.title = QStringLiteral("Late"), .atMs = ms("2025-06-03T23:59:59.999Z")});
    log(QStringLiteral("b"), {.title = QStringLiteral("Just after"), .atMs = ms("2025-06-04T00:00:00.000Z")});
    log(QStringLiteral("c"), {.title = QStringLiteral("Morning"), .atMs = ms("2025-06-04T09:05:00.000Z")});
    ActivityScreen* page = openActivity();
    QStringList shown;
    for (const ActivityItem& i : items(page))
        shown.append(i.kind == ActivityItem::Kind::heading ? i.text : i.key);
    // Newest first, with the heading above its own entries.
    EXPECT_EQ(shown, (QStringList{"Wednesday, 4 June", "c", "b", "Tuesday, 3 June", "a"}));
    EXPECT_EQ(item(page, "a").subtitle, QStringLiteral("23:59"));
}

TEST_F(ActivityScreenTest, TitlesAndSubtitlesNameTheChange) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    const QString gone = await(m_repo->createProject(QStringLiteral("Old")));
    await(m_repo->deleteProject(gone, false));
    const QString section = await(m_repo->createSection(work, QStringLiteral("Doing")));
    // Creating and deleting projects and sections can log rows too, so the table is cleared again
    // to leave just the five below.
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    const QString long61 = QString(61, u'x');
    // The old section id belongs to no section and falls back to "a section", while the new one
    // resolves to its name.
    log(QStringLiteral("sec"), {.event = QStringLiteral("move"),
                                .projectId = work,
                                .field = QStringLiteral("section_id"),
                                .oldValue = QStringLiteral("no-such-section"),
                                .newValue = section});
    // The old value is a null string here and an empty optional in the "par" row; both read as
    // "none".
    log(QStringLiteral("due"), {.projectId = gone,
                                .field = QStringLiteral("due_date"),
                                .oldValue = QString(),
                                .newValue = QStringLiteral("2025-06-05")});
    // One value on each side of the limit: 60 characters stay whole, 61 are cut to 57 and three
    // dots.
    log(QStringLiteral("long"),
        {.field = QStringLiteral("title"), .oldValue = QString(60, u'y'), .newValue = long61});
    // An entry about a project already names it in the title, so its subtitle leaves the project
    // out.
    log(QStringLiteral("proj"), {.entityType = QStringLiteral("project"),
                                 .entityId = work,
                                 .projectId = work,
                                 .title = QStringLiteral("Work"),
                                 .field = QStringLiteral("name"),
                                 .oldValue = QStringLiteral("Job"),
                                 .newValue = QStringLiteral("Work")});
    log(QStringLiteral("par"), {.event = QStringLiteral("move"),
                                .projectId = work,
                                .field = QStringLiteral("parent_id"),
                                .oldValue = std::nullopt,
                                .newValue = QStringLiteral("t9")});
    ActivityScreen* page = openActivity();
    EXPECT_EQ(item(page, "sec").text, QStringLiteral("Moved \u201CPay rent\u201D"));
    EXPECT_EQ(item(page, "sec").subtitle, QStringLiteral("09:05 · Work · section: a section → Doing"));
    EXPECT_EQ(item(page, "due").subtitle, QStringLiteral("09:05 · due date: none → 2025-06-05"))
        << "a deleted project's name is not shown";
    EXPECT_EQ(item(page, "long").subtitle, QStringLiteral("09:05 · title: ") + QString(60, u'y') +
                                               QStringLiteral(" → ") + QString(57, u'x') +
                                               QStringLiteral("..."));
    EXPECT_EQ(item(page, "proj").text, QStringLiteral("Edited project \u201CWork\u201D"));
    EXPECT_EQ(item(page, "proj").subtitle, QStringLiteral("09:05 · name: Job → Work"));
    EXPECT_EQ(item(page, "par").subtitle, QStringLiteral("09:05 · Work · parent task: none → a task"));

    // The subtitles follow the clock setting and project names without a new query.
    setSetting(QString(settings::keys::use24h), QStringLiteral("false"));
    await(m_repo->updateProject(work, ProjectEdit{.name = QStringLiteral("Office")}));
    // The clock setting and the project name can reach the page separately, so the wait is for the
    // text that holds both changes.
    EXPECT_TRUE(waitUntil([&] {
        return item(page, "sec").subtitle == QStringLiteral("9:05 AM · Office · section: a section → Doing");
    }));
}

TEST_F(ActivityScreenTest, ShowOlderAsksForTwoHundredMore) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    // Exactly one page of 200 entries. Numbers 1 to 73 fall on 4 June and 74 to 200 on 3 June,
    // which gives the two headings.
    logMany(ActivityScreen::kPage);
    ActivityScreen* page = openActivity();
    EXPECT_EQ(entryRows(page), 200);
    EXPECT_EQ(headings(page), (QStringList{"Wednesday, 4 June", "Tuesday, 3 June"}));
    QPushButton* older = showOlder(page);
    ASSERT_TRUE(older) << "exactly a page received: there may be more";
    EXPECT_GT(page->undoChecks(), 0);
    EXPECT_LT(page->undoChecks(), 100) << "rows far from the view are asked when they come near";
    // Row 0 is the day heading, so the first entry is at row 1.
    const QString firstKey = items(page).at(1).key;

    older->click();
    EXPECT_EQ(page->limit(), 400);
    ASSERT_TRUE(waitUntil([&] { return !showOlder(page) && page->pendingChecks() == 0; }));
    EXPECT_EQ(entryRows(page), 200) << "the same 200, and no button once fewer than the limit came";
    EXPECT_EQ(items(page).at(1).key, firstKey);

    // Numbers 201 to 300 continue where the first batch ended. The limit is already 400, so they
    // show without another click, and since 300 is below the limit the button stays away.
    logMany(100, 201); // older ones
    ASSERT_TRUE(waitUntil([&] { return entryRows(page) == 300 && page->pendingChecks() == 0; }));
    EXPECT_FALSE(showOlder(page));
    page->setKind(QStringLiteral("edit"));
    EXPECT_EQ(page->limit(), 400) << "another kind keeps the limit";
}

// A new page inserts its own rows before the button and leaves the shown ones alone; the
// list is then what a day-by-day reading of the log gives, with one heading for the day that
// runs across the page boundary.
TEST_F(ActivityScreenTest, ShowOlderInsertsOnlyTheNewPage) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    logMany(450);
    ActivityScreen* page = openActivity();
    ActivityModel* model = page->list()->activityModel();
    // 200 entries, two headings and the button make 203 rows, with the button at row 202.
    const QList<ActivityItem> before = items(page);
    ASSERT_EQ(before.last().key, QStringLiteral("more"));
    // The spies start after the first load, so they count only what the click causes.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    showOlder(page)->click();
    ASSERT_TRUE(waitUntil([&] { return entryRows(page) == 400 && page->pendingChecks() == 0; }));

    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row, here the place the button held. Entry 201
    // still belongs to 3 June, so the insertion must start with an entry and not with a second
    // heading for that day.
    EXPECT_EQ(inserted[0][1].toInt(), before.size() - 1) << "the new rows go before the button";
    // Argument 2 of dataChanged lists the changed roles. An empty list would mean that everything
    // may have changed, so the exact comparison also catches a full refresh of a shown row.
    for (const QList<QVariant>& args : changed)
        EXPECT_EQ(args[2].value<QList<int>>(), QList<int>{ActivityModel::UndoRole}) << "only undo answers";
    const QList<ActivityItem> after = items(page);
    EXPECT_EQ(after.mid(0, before.size() - 1), before.mid(0, before.size() - 1));

    // Entry i was logged at 12:10 UTC on 4 June less i times ten minutes.
    QStringList expected;
    // A default QDate is invalid and differs from every real date, so the first entry gets a
    // heading as well.
    QDate day;
    for (int i = 1; i <= 400; ++i) {
        const QDate at = QDateTime::fromMSecsSinceEpoch(ms("2025-06-04T12:10:00.000Z") - qint64(i) * 600000)
                             .toLocalTime()
                             .date();
        if (at != day)
            expected.append(QStringLiteral("h:") + at.toString(Qt::ISODate));
        day = at;
        expected.append(QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')));
    }
    // 400 of the 450 entries fill the limit exactly, so the button is still there.
    expected.append(QStringLiteral("more"));
    QStringList keys;
    for (const ActivityItem& i : after)
        keys.append(i.key);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(headings(page),
              (QStringList{"Wednesday, 4 June", "Tuesday, 3 June", "Monday, 2 June", "Sunday, 1 June"}));
}

// An entry whose text changes where it stands (another device rewrote it) is built again and
// measured again: a title grown to two lines gets a taller row.
TEST_F(ActivityScreenTest, AnEntryRewrittenInPlaceIsBuiltAndMeasuredAgain) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    logMany(3);
    ActivityScreen* page = openActivity();
    ActivityList* list = page->list();
    const ActivityModel* model = list->activityModel();
    // The row is looked up by key on each call, because a rebuild may move it or make an older
    // index stale.
    const auto height = [&] { return list->visualRect(model->index(model->rowOf("e00002"))).height(); };
    const int oneLine = height();
    // A height of zero would mean that the row is not laid out, and any later height would then
    // count as growth.
    ASSERT_GT(oneLine, 0);
    // Sixty repeats make a title of 300 characters, too long for one line.
    exec(QStringLiteral("UPDATE activity SET title = ? WHERE id = 'e00002'"),
         {sqlValue(QStringLiteral("Plan ").repeated(60))}, {QStringLiteral("activity")});
    ASSERT_TRUE(
        waitUntil([&] { return item(page, "e00002").text.startsWith(QStringLiteral("Added \u201CPlan")); }));
    // The new text can be in the model before the list has measured the row again, so the height
    // gets a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return height() > oneLine; }));
    // QRect::bottom() is the last pixel row inside the rectangle, so the next row starts one below
    // it.
    EXPECT_EQ(list->visualRect(model->index(model->rowOf("e00003"))).top(),
              list->visualRect(model->index(model->rowOf("e00002"))).bottom() + 1)
        << "the rows below move down";
}

// Rows are measured as they come into view: a long title far down gets its two lines when
// scrolled to, and long titles coming in from above do not push the rows in view down.
TEST_F(ActivityScreenTest, RowsComingIntoViewGetTheirOwnHeight) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    logMany(150);
    // One long title is reached by jumping down to it, the other by scrolling up from below it.
    exec(QStringLiteral("UPDATE activity SET title = ? WHERE id IN ('e00100', 'e00140')"),
         {sqlValue(QStringLiteral("Plan ").repeated(60))}, {QStringLiteral("activity")});
    ActivityScreen* page = openActivity();
    ActivityList* list = page->list();
    const ActivityModel* model = list->activityModel();
    const auto index = [&](const char* key) { return model->index(model->rowOf(QString::fromLatin1(key))); };
    const auto rect = [&](const char* key) { return list->visualRect(index(key)); };
    const int oneLine = rect("e00001").height();

    list->scrollTo(index("e00140"), QAbstractItemView::PositionAtCenter);
    // Checked with no wait, so the row must be measured during the scroll itself.
    EXPECT_GT(rect("e00140").height(), oneLine);
    EXPECT_EQ(rect("e00141").top(), rect("e00140").bottom() + 1);

    list->scrollTo(index("e00105"), QAbstractItemView::PositionAtTop);
    const int top = rect("e00105").top();
    // The distance is taken while e00100 is still above the view, before scrolling up brings it in
    // and has it measured.
    const int above = top - rect("e00100").top();
    QScrollBar* bar = list->verticalScrollBar();
    // Scrolling up by that distance should move e00105 down by exactly as much. If the extra
    // height of e00100 were added below its top edge, e00105 would land lower than that.
    bar->setValue(bar->value() - above);
    EXPECT_GT(rect("e00100").height(), oneLine);
    EXPECT_EQ(rect("e00105").top(), top + above) << "the rows in view stay where the scroll put them";
}

TEST_F(ActivityScreenTest, KindChipsAndTheProjectFieldFilterTheLog) {
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    exec(QStringLiteral("DELETE FROM activity"), {}, {QStringLiteral("activity")});
    log(QStringLiteral("done"), {.event = QStringLiteral("complete"), .projectId = work});
    log(QStringLiteral("undone"),
        {.event = QStringLiteral("uncomplete"), .projectId = QStringLiteral("inbox")});
    log(QStringLiteral("added"), {.event = QStringLiteral("add"), .projectId = work});
    ActivityScreen* page = openActivity();
    const auto keys = [&] {
        QStringList out;
        for (const ActivityItem& i : items(page))
            if (i.kind == ActivityItem::Kind::entry)
                out.append(i.key);
        // The three rows share one time, so their order in the list would rest on a tie; sorting
        // keeps it out of the comparison.
        out.sort();
        return out;
    };
    QStringList labels;
    for (Chip* chip : page->chips())
        labels.append(chip->text());
    EXPECT_EQ(labels, (QStringList{"All", "Added", "Edited", "Completed", "Moved", "Deleted"}));
    EXPECT_EQ(keys(), (QStringList{"added", "done", "undone"}));

    // Chip 3 is "Completed", and it covers both completing and reopening a task.
    page->chips()[3]->click();
    EXPECT_TRUE(waitUntil([&] { return keys() == QStringList{"done", "undone"}; }));
    EXPECT_TRUE(page->chips()[3]->isChecked());
    page->chips()[3]->click();
    EXPECT_TRUE(page->chips()[3]->isChecked()) << "tapping the chosen chip keeps it chosen";

    DropDownField* field = page->projectField();
    EXPECT_EQ(field->items(), (QStringList{"All projects", "Inbox", "Work"}));
    // Item 2 is "Work". The signal is emitted by hand to stand for a user's choice.
    field->setCurrent(2);
    Q_EMIT field->activated(2);
    // The two filters combine: "undone" has a fitting kind but lies in the inbox.
    EXPECT_TRUE(waitUntil([&] { return keys() == QStringList{"done"}; }));
    // Going back to all kinds keeps the chosen project, so "undone" stays out.
    page->chips()[0]->click();
    EXPECT_TRUE(waitUntil([&] { return keys() == (QStringList{"added", "done"}); }));

    // A chosen project that goes away gives way to all projects, in the field and the list.
    await(m_repo->deleteProject(work, false));
    // Only the return of the inbox entry is asked for, because deleting the project may log rows
    // of its own.
    EXPECT_TRUE(waitUntil([&] { return keys().contains(QStringLiteral("undone")); }));
    EXPECT_FALSE(page->projectId().has_value());
    EXPECT_EQ(field->currentText(), QStringLiteral("All projects"));
}

TEST_F(ActivityScreenTest, UndoIsOfferedWhileItCanBeDoneAndReversesTheEntry) {
    // These rows come from real repository writes, so there is a stored task behind them for undo
    // to act on.
    const QString id = addTask(QStringLiteral("Call Ann"));
    await(m_repo->completeTask(id));
    ActivityScreen* page = openActivity();
    const auto entryOf = [&](const QString& event) {
        // The entries must be loaded, since the optional is read without a test. An empty result
        // means that no such entry exists.
        for (const ActivityEntry& e : *page->entries())
            if (e.entityId == id && e.event == event)
                return e.id;
        return QString();
    };
    const QString completed = entryOf(QStringLiteral("complete"));
    const QString added = entryOf(QStringLiteral("add"));
    ASSERT_FALSE(completed.isEmpty());
    ActivityList* list = page->list();
    EXPECT_TRUE(list->activityModel()->undoOffered(completed));
    EXPECT_TRUE(list->activityModel()->undoOffered(added));

    // "Undo" is a rectangle inside the row, so the click goes to the viewport at its centre.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->undoRectOf(completed).center());
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Undone"); }));
    EXPECT_FALSE(await(m_repo->getTask(id))->completedAt.has_value()) << "the task is open again";
    // The undo makes the page ask its rows again; reading before the answers are in could return
    // the old one.
    ASSERT_TRUE(settled(page));
    EXPECT_FALSE(list->activityModel()->undoOffered(completed)) << "asked again after the undo";
    EXPECT_TRUE(list->activityModel()->undoOffered(added));

    // An entry whose state moved on where the page cannot see it refuses with the repository's
    // message, and the row is asked again.
    exec(QStringLiteral("UPDATE tasks SET deleted_at = 1750000000 WHERE id = ?"), {sqlValue(id)});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->undoRectOf(added).center());
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("That can no longer be undone"); }));
    ASSERT_TRUE(settled(page));
    EXPECT_FALSE(list->activityModel()->undoOffered(added));
}

// The log follows the writes whose triggers add its rows: the reversal of an undo and a task
// added while the page is open show at once.
TEST_F(ActivityScreenTest, TheOpenPageShowsTheRowsOfUndoAndOfNewWrites) {
    const QString id = addTask(QStringLiteral("Call Ann"));
    ActivityScreen* page = openActivity();
    const auto events = [&] {
        QStringList out;
        for (const ActivityEntry& e : *page->entries())
            out.append(e.event + u' ' + e.title);
        return out;
    };
    ASSERT_EQ(events(), QStringList{"add Call Ann"});
    const QString added = page->entries()->first().id;
    ActivityList* list = page->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->undoRectOf(added).center());
    ASSERT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Undone"); }));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }));
    // Undoing an addition leaves its entry in place and logs a deletion above it.
    EXPECT_EQ(events(), (QStringList{"delete Call Ann", "add Call Ann"}));
    ASSERT_TRUE(settled(page));
    // The id is read again because the first entry is now the deletion and no longer the addition.
    const QString deleted = page->entries()->first().id;
    EXPECT_TRUE(list->activityModel()->undoOffered(deleted)) << "the reversal can be undone in turn";
    EXPECT_FALSE(list->activityModel()->undoOffered(added));
    EXPECT_EQ(item(page, deleted).text, QStringLiteral("Deleted \u201CCall Ann\u201D"));

    addTask(QStringLiteral("Buy milk"));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 3; }));
    EXPECT_EQ(events().first(), QStringLiteral("add Buy milk"));
    ASSERT_TRUE(settled(page));
    EXPECT_TRUE(list->activityModel()->undoOffered(page->entries()->first().id));
    (void)id;
}

// Every build asks again: a task trashed where the page did not see it loses its "Undo" at the
// next rebuild (here one that a settings write makes), not only at a new entry.
TEST_F(ActivityScreenTest, EachBuildAsksTheRowsAgain) {
    const QString id = addTask(QStringLiteral("Call Ann"));
    ActivityScreen* page = openActivity();
    const QString added = page->entries()->first().id;
    ActivityModel* model = page->list()->activityModel();
    // Without this the wait at the end could pass for a row that had no "Undo" to lose.
    ASSERT_TRUE(model->undoOffered(added));
    exec(QStringLiteral("UPDATE tasks SET deleted_at = 1750000000 WHERE id = ?"), {sqlValue(id)});
    setSetting(QString(settings::keys::use24h), QStringLiteral("false"));
    EXPECT_TRUE(waitUntil([&] { return !model->undoOffered(added); }));
}

TEST_F(ActivityScreenTest, TheKeyboardReachesAndPressesUndo) {
    for (const char* title : {"One", "Two", "Three"})
        addTask(QString::fromLatin1(title));
    ActivityScreen* page = openActivity();
    // A widget has keyboard focus only while its window is active, so the focus checks below
    // depend on this.
    m_window->activateWindow();
    ActivityList* list = page->list();
    EXPECT_NE(list->focusPolicy() & Qt::TabFocus, 0) << "Tab stops at the list";
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_TRUE(list->keyboardFocus());
    EXPECT_EQ(list->focusedRow(), 1) << "the first entry, below its day heading";

    struct Case {
        Qt::Key key;
        // Newest first, "Three" stands at the top. Each undo puts a deletion above the rest, so
        // "Two" is at row 3 when its turn comes and "One" at row 5.
        const char* title;
    } cases[] = {{Qt::Key_Return, "Three"}, {Qt::Key_Enter, "Two"}, {Qt::Key_Space, "One"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QStringLiteral("Added \u201C") + QString::fromLatin1(c.title) + u'\u201D';
        // Down walks the entries until the one about this task has the focus.
        for (int steps = 0; steps < 10 && list->focusedRow() >= 0 &&
                            list->activityModel()->items()[list->focusedRow()].text != title;
             ++steps)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_GE(list->focusedRow(), 0);
        // The key is kept because the row number goes stale as soon as the deletion is inserted
        // above.
        const QString key = list->activityModel()->items()[list->focusedRow()].key;
        ASSERT_EQ(list->activityModel()->items()[list->focusedRow()].text, title);
        ASSERT_TRUE(list->activityModel()->undoOffered(key));
        QTest::keyClick(list, c.key);
        // The top entry must be the deletion of this very task, which shows that the key press
        // undid the focused row and not another.
        ASSERT_TRUE(waitUntil([&] {
            return page->entries()->first().event == QStringLiteral("delete") &&
                   page->entries()->first().title == QString::fromLatin1(c.title);
        }));
        ASSERT_TRUE(settled(page));
        EXPECT_FALSE(list->activityModel()->undoOffered(key));
        // Dropping the current row makes the next round start from the first entry again. The
        // focus is cleared first because setting it on a list that already has it would send no
        // focus event.
        list->setCurrentIndex({});
        list->clearFocus();
        list->setFocus(Qt::TabFocusReason);
    }
    EXPECT_EQ(lastMessage(), QStringLiteral("Undone"));
}
