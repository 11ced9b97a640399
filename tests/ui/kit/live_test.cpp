/*
 * Covers how the interface follows changing data: Live passes a stream's values on and swaps
 * streams by key, and Rebuilder merges requests into one rebuild while looking after scroll
 * offsets. Delivery and rebuilding happen later in the event loop, so the tests wait for a
 * condition or settle before they check.
 */
#include "ui/kit/live.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/scroll_keeper.h"

#include "ui/support/helpers.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

TEST(Live, AnEqualKeyKeepsTheStreamAndANewKeyKeepsTheOldValueUntilItsFirst) {
    StreamController<int> first(true);
    StreamController<int> second(true);
    StreamController<int> third(true);
    QObject owner;
    QList<std::optional<int>> seen;
    Live<int> live(
        &owner, [&] { return first.stream(); }, [&](const std::optional<int>& v) { seen.append(v); },
        QStringLiteral("a"));
    first.add(1);
    EXPECT_TRUE(waitUntil([&] { return live.value() == 1; }));

    // The key is still "a", so the second stream is never listened to and the first goes on
    // delivering.
    live.update([&] { return second.stream(); }, QStringLiteral("a"));
    EXPECT_FALSE(second.hasListener());
    first.add(2);
    EXPECT_TRUE(waitUntil([&] { return live.value() == 2; }));

    live.update([&] { return third.stream(); }, QStringLiteral("b"));
    EXPECT_FALSE(first.hasListener());
    EXPECT_EQ(live.value(), 2) << "the old value stays until the new stream delivers";
    third.add(30);
    EXPECT_TRUE(waitUntil([&] { return live.value() == 30; }));
    // No empty value appears in the list, neither at the start nor at the change of key.
    EXPECT_EQ(seen, (QList<std::optional<int>>{1, 2, 30}));
}

TEST(Live, EndsItsSubscriptionWithItsOwner) {
    StreamController<int> source(true);
    auto* owner = new QObject;
    // Live is never deleted by hand: its owner deletes it, and that must also drop the listener.
    new Live<int>(owner, [&] { return source.stream(); }, {});
    EXPECT_TRUE(source.hasListener());
    delete owner;
    EXPECT_FALSE(source.hasListener());
}

TEST(Rebuilder, ManyRequestsGiveOneRebuildThatKeepsTheScrollPosition) {
    KitWindow window;
    auto* page = new QWidget(&window);
    page->setGeometry(0, 0, 300, 200);
    auto* area = new QScrollArea(page);
    area->setGeometry(0, 0, 300, 200);
    auto fill = [area] {
        auto* content = new QWidget;
        content->setMinimumSize(280, 2000);
        area->setWidget(content); // replaces and deletes the old content, as a rebuild does
    };
    fill();
    page->show();
    // The scroll range has to exist first, since a scroll bar clamps setValue to its range.
    settle();
    area->verticalScrollBar()->setValue(700);
    Rebuilder rebuilder(page, fill);
    // All 13 requests arrive before the event loop runs again, so they must end in a single
    // rebuild.
    for (int i = 0; i < 13; ++i)
        rebuilder.request();
    EXPECT_TRUE(waitUntil([&] { return !rebuilder.pending(); }));
    settle();
    EXPECT_EQ(rebuilder.rebuilds(), 1);
    EXPECT_EQ(area->verticalScrollBar()->value(), 700);
}

// A rebuild puts back the offsets it read before, but an area that keeps its own place at its
// end is left there when the rebuild lengthened its content.
TEST(Rebuilder, LeavesAnAreaThatKeepsItsPlaceAtItsEnd) {
    KitWindow window;
    auto* page = new QWidget(&window);
    page->setGeometry(0, 0, 300, 200);
    auto* area = new QScrollArea(page);
    area->setGeometry(0, 0, 300, 200);
    auto* content = new QWidget;
    content->resize(280, 2000);
    area->setWidget(content);
    keepScrollPosition(area);
    page->show();
    settle();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Growing from 2000 to 2600 moves the end 600 px down, so putting back the old offset would
    // leave the area short of it.
    Rebuilder rebuilder(page, [content] { content->resize(280, 2600); });
    rebuilder.request();
    EXPECT_TRUE(waitUntil([&] { return !rebuilder.pending(); }));
    settle();
    // A maximum above 2000 is out of reach for the old content, so this proves the new height took
    // effect before the position is checked.
    EXPECT_GT(bar->maximum(), 2000);
    EXPECT_EQ(bar->value(), bar->maximum());
}
