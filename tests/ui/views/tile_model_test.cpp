/*
 * Checks the path from a task to the pixels of its tile. tileModel combines a row, flags, lookup
 * functions, a selection and a time into chips, labels and states; layoutTile places those in a
 * rectangle; paintTile draws the result. The tests feed each stage with the output of the one
 * before, and pass empty lookups where they do not matter. The time is usually handed in as a
 * fixed value, so words such as "Today" do not depend on when the tests run, while the last test
 * goes through a widget and replaces the app clock.
 */
#include "ui/views/task_tile.h"

#include "core/clock.h"
#include "test_support.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace kelvarin;
using kelvarin::test::local;

namespace {

// Every relative date in the tables is measured from this moment: on the same day 09:30 is already
// past and 11:00 is still to come, 14 December is yesterday and 16 December is tomorrow.
const QDateTime kNow = local(2026, 12, 15, 10, 0);

// The default id is the one world() has labels and sub-task counts for. Any other id gets neither,
// which keeps those chips out of a test.
Task task(const QString& id = QStringLiteral("t1")) {
    Task t;
    t.id = id;
    t.title = QStringLiteral("Water the plants");
    t.projectId = QStringLiteral("p1");
    t.priority = 4;
    t.createdAt = local(2026, 12, 1);
    t.updatedAt = t.createdAt;
    return t;
}

// A small world: project p1 is shared, "me" is the user, t1 has two labels and 1 of 3
// sub-tasks done.
TileInputs world() {
    TileInputs in;
    in.labelsFor = [](const QString& id) {
        QList<Label> out;
        if (id == QLatin1String("t1")) {
            Label a;
            a.id = QStringLiteral("l1");
            a.name = QStringLiteral("home");
            a.color = 0xFF00AA00;
            Label b = a;
            b.id = QStringLiteral("l2");
            b.name = QStringLiteral("quick");
            b.color = 0xFF0000AA;
            out = {a, b};
        }
        return out;
    };
    // No value, as opposed to a count of zero, is what leaves the progress chip out.
    in.subtaskCount = [](const QString& id) -> std::optional<SubtaskCount> {
        if (id == QLatin1String("t1"))
            return SubtaskCount{1, 3};
        return std::nullopt;
    };
    in.isShared = [](const QString& p) { return p == QLatin1String("p1"); };
    // Three outcomes: no user gives an empty name, "me" gives "You", and any other id gives
    // "Someone".
    in.displayName = [](const std::optional<QString>& u) {
        return !u ? QString() : *u == QLatin1String("me") ? QStringLiteral("You") : QStringLiteral("Someone");
    };
    in.projectName = [](const QString& p) -> std::optional<QString> {
        if (p == QLatin1String("p1"))
            return QStringLiteral("Home");
        return std::nullopt;
    };
    // Unlike the name, a colour is returned for unknown projects too, so their chip can still be
    // drawn.
    in.projectColor = [](const QString& p) -> quint32 {
        return p == QLatin1String("p1") ? 0xFF112233 : 0xFF6A6A6A;
    };
    in.myUserId = QStringLiteral("me");
    return in;
}

// Returns the first match, or null. The pointer leads into the model's own chips, so the model
// must outlive it and must not be a temporary. A recurring task's due chip carries the repeat icon
// and is not found under the event icon.
const TileChip* chipWith(const TileModel& m, Icon icon) {
    for (const TileChip& c : m.chips)
        if (c.icon == icon)
            return &c;
    return nullptr;
}

} // namespace

TEST(TileModels, StatesColoursAndLabels) {
    struct Case {
        const char* name;
        // Applied to a fresh task for every case, so a case lists only what differs from an open
        // priority 4 task without dates.
        std::function<void(Task&)> edit;
        bool done, overdue, dueToday;
        QString checkLabel;
        // No value means that the chip must be absent, which is different from a chip with empty
        // text.
        std::optional<QString> dueText;
        ChipTone dueTone;
        std::optional<QString> deadlineText;
        ChipTone deadlineTone;
    };
    const Case cases[] = {
        {"done, due today and a missed deadline: no warning colours",
         [](Task& t) {
             // Completion outranks the dates: the task is due on the current day and its deadline
             // has passed, yet both flags stay false and both chips keep the plain tone.
             t.completedAt = local(2026, 12, 15, 8, 0);
             t.dueDate = QStringLiteral("2026-12-15");
             t.deadline = QStringLiteral("2026-12-14");
             t.priority = 1;
         },
         true, false, false, "Reopen task", QStringLiteral("Today"), ChipTone::plain,
         QStringLiteral("Deadline Yesterday"), ChipTone::plain},
        {"priority 4 without dates", [](Task&) {}, false, false, false, "Complete task, priority 4",
         std::nullopt, ChipTone::plain, std::nullopt, ChipTone::plain},
        {"due today without a time is today until the day ends",
         [](Task& t) {
             // Without a time there is no moment during the day at which the task becomes late, so
             // 10:00 still counts as due today.
             t.dueDate = QStringLiteral("2026-12-15");
             t.priority = 2;
         },
         false, false, true, "Complete task, priority 2", QStringLiteral("Today"), ChipTone::today,
         std::nullopt, ChipTone::plain},
        {"due today at a time already past is overdue",
         [](Task& t) {
             // 09:30 is half an hour before the fixed present. The task becomes overdue and stops
             // being due today, so the two flags are not set together, though the text still says
             // "Today".
             t.dueDate = QStringLiteral("2026-12-15");
             t.dueTime = QStringLiteral("09:30");
         },
         false, true, false, "Complete task, priority 4", QStringLiteral("Today 09:30"), ChipTone::error,
         std::nullopt, ChipTone::plain},
        {"due today at a later time",
         [](Task& t) {
             // The mirror of the case above: 11:00 is an hour ahead, so the task is due today and
             // not overdue.
             t.dueDate = QStringLiteral("2026-12-15");
             t.dueTime = QStringLiteral("11:00");
         },
         false, false, true, "Complete task, priority 4", QStringLiteral("Today 11:00"), ChipTone::today,
         std::nullopt, ChipTone::plain},
        {"deadline today is not marked", [](Task& t) { t.deadline = QStringLiteral("2026-12-15"); }, false,
         false, false, "Complete task, priority 4", std::nullopt, ChipTone::plain,
         QStringLiteral("Deadline Today"), ChipTone::plain},
        {"deadline yesterday on an open task is marked",
         [](Task& t) { t.deadline = QStringLiteral("2026-12-14"); }, false, false, false,
         "Complete task, priority 4", std::nullopt, ChipTone::plain, QStringLiteral("Deadline Yesterday"),
         ChipTone::error},
        {"unreadable due date is shown as it is and never overdue",
         [](Task& t) { t.dueDate = QStringLiteral("someday"); }, false, false, false,
         "Complete task, priority 4", QStringLiteral("someday"), ChipTone::plain, std::nullopt,
         ChipTone::plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An id unknown to world() has no labels and no counts, so only the date chips are in
        // play.
        Task t = task(QStringLiteral("other"));
        c.edit(t);
        const TileModel m = tileModel(TreeRow{t}, {}, world(), nullptr, kNow);
        EXPECT_EQ(m.done, c.done);
        EXPECT_EQ(m.overdue, c.overdue);
        EXPECT_EQ(m.dueToday, c.dueToday);
        EXPECT_EQ(m.checkLabel(), c.checkLabel);
        const TileChip* due = chipWith(m, Icon::event);
        // Presence is settled first. A missing or unexpected chip stops the test here, and when
        // none is expected the block below is skipped.
        ASSERT_EQ(due != nullptr, c.dueText.has_value());
        if (due) {
            EXPECT_EQ(due->text, *c.dueText);
            EXPECT_EQ(due->tone, c.dueTone);
        }
        const TileChip* deadline = chipWith(m, Icon::deadline);
        ASSERT_EQ(deadline != nullptr, c.deadlineText.has_value());
        if (deadline) {
            EXPECT_EQ(deadline->text, *c.deadlineText);
            EXPECT_EQ(deadline->tone, c.deadlineTone);
        }
    }
}

TEST(TileModels, ChipsComeInTheirOrderWithTheirColours) {
    Task t = task();
    t.dueDate = QStringLiteral("2026-12-16");
    t.recurrence = QStringLiteral("every day");
    t.deadline = QStringLiteral("2026-12-20");
    // 90 minutes must be split into hours and minutes, giving "1h 30m".
    t.durationMinutes = 90;
    t.assigneeId = QStringLiteral("me");
    const TileModel m = tileModel(TreeRow{t}, TileFlags{.showProject = true}, world(), nullptr, kNow);
    QStringList texts;
    for (const TileChip& c : m.chips)
        texts << c.text;
    // The order is due date, deadline, duration, sub-task progress, assignee, labels and then the
    // project. The deadline five days ahead is written with its weekday and date, whereas the due
    // date on the next day becomes "Tomorrow".
    EXPECT_EQ(texts, QStringList({"Tomorrow", "Deadline Sun 20 Dec", "1h 30m", "1/3", "You", "home", "quick",
                                  "Home"}));
    // An ASSERT, because the lines below index up to chip 7 and the text comparison above does not
    // stop the test when it fails.
    ASSERT_EQ(m.chips.size(), 8);
    // The recurrence adds no chip of its own; it changes the icon of the due date chip.
    EXPECT_EQ(m.chips[0].icon, Icon::repeat);
    EXPECT_EQ(m.chips[4].tone, ChipTone::primary);
    EXPECT_EQ(m.chips[5].color, QColor::fromRgba(0xFF00AA00));
    EXPECT_EQ(m.chips[7].icon, Icon::disc);
    EXPECT_EQ(m.chips[7].iconSize, 9);
    EXPECT_EQ(m.chips[7].color, QColor::fromRgba(0xFF112233));

    // Outside a shared project there is no assignee chip; an unknown project has no name.
    Task elsewhere = task(QStringLiteral("t9"));
    // world() does not know this project, so it counts as not shared and has no name. The project
    // chip still appears because the flag asks for it, with empty text and the fallback colour.
    elsewhere.projectId = QStringLiteral("gone");
    elsewhere.assigneeId = QStringLiteral("me");
    const TileModel e = tileModel(TreeRow{elsewhere}, TileFlags{.showProject = true}, world(), nullptr, kNow);
    ASSERT_EQ(e.chips.size(), 1);
    EXPECT_EQ(e.chips[0].text, QString());
    EXPECT_EQ(e.chips[0].color, QColor::fromRgba(0xFF6A6A6A));
    EXPECT_EQ(chipWith(e, Icon::tree), nullptr); // no counts: no progress chip
}

TEST(TileModels, InsetDetailsAndSelection) {
    Task t = task();
    t.description = QStringLiteral("\nsecond line");
    const TileModel deep =
        tileModel(TreeRow{t, 3, true, true}, TileFlags{.showDetails = true}, {}, nullptr, kNow);
    EXPECT_EQ(deep.inset(), 80);
    ASSERT_TRUE(deep.detail.has_value());
    EXPECT_EQ(*deep.detail, QString()); // a description starting with a line break: an empty line
    EXPECT_EQ(deep.chevronLabel(), QStringLiteral("Expand sub-tasks"));
    t.description = QStringLiteral("first\nsecond");
    // Only the text before the first line break becomes the detail.
    EXPECT_EQ(tileModel(TreeRow{t}, TileFlags{.showDetails = true}, {}, nullptr, kNow).detail,
              std::optional<QString>(QStringLiteral("first")));
    // Without the flag there is no detail at all, in contrast to the empty but present line
    // checked above.
    EXPECT_FALSE(tileModel(TreeRow{t}, TileFlags{}, {}, nullptr, kNow).detail.has_value());

    const TileFlags drags{.longPressDrag = true, .showDragHandle = true};
    Selection selection;
    // An empty selection behaves as not selecting, so the handle and the long-press drag are
    // granted as the flags ask.
    TileModel m = tileModel(TreeRow{t}, drags, {}, &selection, kNow);
    EXPECT_TRUE(m.showHandle);
    EXPECT_TRUE(m.longPressDrag);
    EXPECT_FALSE(m.selecting);
    // Selecting any task changes every row: this one is not selected itself, but it loses its
    // handle and its long-press drag even though the flags still ask for them.
    selection.toggle(QStringLiteral("someone-else"));
    // A model is a snapshot, so it has to be built again after each toggle to show the new
    // selection.
    m = tileModel(TreeRow{t}, drags, {}, &selection, kNow);
    EXPECT_TRUE(m.selecting);
    EXPECT_FALSE(m.selected);
    EXPECT_FALSE(m.showHandle);
    EXPECT_FALSE(m.longPressDrag);
    selection.toggle(t.id);
    EXPECT_TRUE(tileModel(TreeRow{t}, drags, {}, &selection, kNow).selected);
}

TEST(TileModels, HitZonesFollowTheLayout) {
    Task t = task();
    const QFont font = QApplication::font();
    const TileModel m =
        tileModel(TreeRow{t, 1, true, false}, TileFlags{.showDragHandle = true}, {}, nullptr, kNow);
    const TileLayout l = layoutTile(m, QRect(0, 0, 400, 60), font);
    // The chevron sits before the check, which lines up with a childless sibling's check.
    const TileModel sibling =
        tileModel(TreeRow{t, 1, false, false}, TileFlags{.showDragHandle = true}, {}, nullptr, kNow);
    EXPECT_EQ(l.check.left(), layoutTile(sibling, QRect(0, 0, 400, 60), font).check.left());
    // QRect::right() is the last column inside the rectangle, so the chevron may reach up to the
    // check but not beyond its left edge.
    EXPECT_LE(l.chevron.right(), l.check.left());
    EXPECT_EQ(l.zoneAt(l.chevron.center()), TileZone::chevron);
    EXPECT_EQ(l.zoneAt(l.check.center()), TileZone::check);
    EXPECT_EQ(l.zoneAt(l.handle.center()), TileZone::handle);
    EXPECT_EQ(l.zoneAt(l.title.center()), TileZone::body);
    // x 500 lies outside the 400 pixel wide row, and must give no zone instead of falling back to
    // the body.
    EXPECT_EQ(l.zoneAt(QPoint(500, 10)), TileZone::none);
    EXPECT_GE(l.check.width(), 22);
    EXPECT_GE(l.height, 40);
}

TEST(TileModels, AWordWiderThanTheRowBreaksInsideItselfAndEveryLineIsMeasured) {
    const QFont font = QApplication::font();
    const QRect row(0, 0, 300, 60);
    Task plain = task();
    plain.title = QStringLiteral("Paint the hall");
    // A short title serves as the yardstick: its box gives the width available to any title in
    // this row and the height of a single line.
    const TileLayout one = layoutTile(tileModel(TreeRow{plain}, {}, {}, nullptr, kNow), row, font);
    EXPECT_FALSE(one.titleBreaksWords);

    Task link = task();
    // The 400 letters offer no place to wrap, so the text can only fit in 300 pixels by breaking
    // inside the word.
    link.title = QStringLiteral("Read ") + QString(400, QLatin1Char('x'));
    const TileModel m = tileModel(TreeRow{link}, {}, {}, nullptr, kNow);
    const TileLayout l = layoutTile(m, row, font);
    EXPECT_TRUE(l.titleBreaksWords);
    EXPECT_EQ(l.title.width(), one.title.width());
    // A lower bound instead of an exact count, since the number of lines depends on the font.
    EXPECT_GE(l.title.height(), 5 * one.title.height());
    EXPECT_GT(l.height, l.title.bottom());

    // Every line is drawn inside the title's box: no ink right of it or below it.
    QImage image(row.width(), l.height, QImage::Format_ARGB32);
    // A white ground lets any dark pixel be read as ink.
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that painting has ended before the pixels are
        // read.
        QPainter p(&image);
        paintTile(p, m, l, currentScheme(), font);
    }
    // The scan includes the last row and column, as QRect's bottom() and right() lie inside it.
    // The grey limit of 128 passes over faint antialiased edges.
    const auto inkIn = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    // Ink in the bottom ten rows of the title box shows that the last line was really drawn;
    // without this, the check below would also pass if lines were missing.
    EXPECT_TRUE(inkIn(QRect(l.title.left(), l.title.bottom() - 10, l.title.width(), 10))) << "the last line";
    // The strip starts two pixels past the box's last column and ends at the image's edge: with
    // right() at 280 it would cover columns 282 to 299, which is 18 columns.
    EXPECT_FALSE(inkIn(
        QRect(l.title.right() + 2, l.title.top(), row.width() - l.title.right() - 2, l.title.height())));
}

TEST(TileModels, ACheckCircleCopiedAtWholePixelsLooksAsOneDrawnInPlace) {
    // A shift by far less than the rasteriser resolves leaves every point where it was but off
    // whole pixels, so that painter draws each circle itself; the plain one copies its circle.
    const QFont font = QApplication::font();
    // The row starts away from the origin, so a circle copied without that offset would land in
    // the wrong place.
    const QRect row(3, 5, 300, 60);
    struct Case {
        const char* name;
        int priority;
        bool done;
        double opacity;
    };
    const Case cases[] = {{"priority 1", 1, false, 1.0},
                          {"priority 3", 3, false, 1.0},
                          {"no priority", 4, false, 1.0},
                          {"done", 2, true, 1.0},
                          {"dimmed", 1, false, 0.35}};
    for (const Case& c : cases) {
        Task t = task();
        t.priority = c.priority;
        if (c.done)
            t.completedAt = kNow;
        const TileModel m = tileModel(TreeRow{t}, {}, {}, nullptr, kNow);
        const TileLayout l = layoutTile(m, row, font);
        const auto paint = [&](bool shifted) {
            // Leaves a margin around the row: its last column is 3 + 300 - 1 = 302 and the image
            // is 306 wide, so three columns remain to its right.
            QImage image(row.right() + 4, row.bottom() + 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            if (shifted)
                p.translate(1e-9, 0);
            paintTile(p, m, l, currentScheme(), font, c.opacity);
            return image;
        };
        const QImage copied = paint(false);
        const QImage drawn = paint(true);
        // The largest difference in any single colour channel over the whole check area, so one
        // wrong pixel is enough to fail.
        int worst = 0;
        for (int y = l.check.top(); y <= l.check.bottom(); ++y)
            for (int x = l.check.left(); x <= l.check.right(); ++x) {
                const QRgb a = copied.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // Rounding of the antialiased edge at most.
        EXPECT_LE(worst, 2) << c.name;
        // Two blank pictures would agree perfectly, so this probes a point ten pixels left of the
        // centre, where the circle's line must have left a mark.
        EXPECT_NE(copied.pixel(QRectF(l.check).center().toPoint() - QPoint(10, 0)), qRgb(255, 255, 255))
            << c.name << ": the circle's left edge shows";
    }
}

TEST(TileModels, AShownTileIsOverdueByTheAppClock) {
    Task t = task();
    t.dueDate = QStringLiteral("2031-05-02");
    // Built once, before either clock is set. Both results come from this same tile, so the model
    // has to take the time when it is asked for, not when the tile is made.
    TaskTile tile(TreeRow{t}, TileFlags{.showDetails = true});
    {
        // Each replacement clock is confined to its block, so the two do not overlap: the day
        // after the due date is overdue, the day before is not.
        ScopedClock clock(local(2031, 5, 3, 9, 0));
        EXPECT_TRUE(tile.model().overdue);
    }
    {
        ScopedClock clock(local(2031, 5, 1, 9, 0));
        EXPECT_FALSE(tile.model().overdue);
    }
}
