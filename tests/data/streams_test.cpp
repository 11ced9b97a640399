/*
 * Checks when a stream delivers its events, in what order, and what pausing, cancelling, closing
 * and throwing callbacks do to them. A controller feeds the stream, a listen returns a
 * Subscription whose destruction cancels, and a Recorder turns data, errors and the end into
 * something that can be compared. Controllers constructed with true deliver inside add; the
 * default ones deliver from the event loop, so tests call settle before looking at what those
 * sent. The later tests cover three adapters over the same stream type: one that holds a running
 * source until it is taken, one led by a future, and one that combines the latest values of two
 * sources.
 */
#include "core/rule_exception.h"
#include "data/streams.h"

#include "data_support.h"
#include "test_support.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace kelvarin {
namespace {

using test::settle;

// The callbacks capture this, so a recorder has to stay in place and outlive the subscription it
// returned. The tests declare it before the subscription, which is therefore destroyed first.
struct Recorder {
    QStringList events;
    bool done = false;
    // The caller must keep the result: a Subscription that goes out of scope cancels, and nothing
    // more would be recorded.
    Subscription listen(const Stream<QString>& s) {
        return s.listen([this](const QString& v) { events.append(v); },
                        [this](std::exception_ptr e) {
                            // An exception_ptr can be read only by rethrowing it. An exception of
                            // another type than KelvarinException is not caught here and would
                            // leave the callback.
                            try {
                                std::rethrow_exception(e);
                            } catch (const KelvarinException& k) {
                                // Errors go into the same list as the data, with a prefix, so one
                                // comparison also checks where the error fell between the values.
                                events.append(QStringLiteral("error:") + k.message());
                            }
                        },
                        [this] { done = true; });
    }
};

TEST(StreamTest, IsLazyKeepsEarlyEventsAndDeliversInOrder) {
    StreamController<QString> c;
    bool listened = false;
    c.setOnListen([&] { listened = true; });
    // Added while nobody listens: the event must be kept for the first listener, and adding it
    // must not trigger the listen handler.
    c.add(QStringLiteral("early"));
    EXPECT_FALSE(listened);
    Recorder r;
    auto sub = r.listen(c.stream());
    EXPECT_TRUE(listened);
    c.add(QStringLiteral("a"));
    c.addError(std::make_exception_ptr(RuleException(QStringLiteral("e"))));
    c.close();
    // Checked before settle on purpose: three events and the close are waiting, yet the listen and
    // the adds have returned without calling back.
    EXPECT_TRUE(r.events.isEmpty()) << "an asynchronous controller delivers from the event loop";
    settle();
    EXPECT_EQ(r.events, (QStringList{"early", "a", "error:e"}));
    EXPECT_TRUE(r.done);
    // The end of the stream deactivates the subscription by itself; no cancel was called.
    EXPECT_FALSE(sub.isActive());
}

TEST(StreamTest, PauseHoldsEventsAndCancelDropsThem) {
    StreamController<QString> c(true);
    Recorder r;
    auto sub = r.listen(c.stream());
    c.add(QStringLiteral("1"));
    EXPECT_EQ(r.events, QStringList{"1"}) << "a synchronous controller delivers at once";
    sub.pause();
    EXPECT_TRUE(c.isPaused());
    // Settling while paused shows that "2" is really held back and not just late. It must come out
    // after the resume, once and after "1".
    c.add(QStringLiteral("2"));
    settle();
    EXPECT_EQ(r.events, QStringList{"1"});
    sub.resume();
    settle();
    EXPECT_EQ(r.events, (QStringList{"1", "2"}));
    bool cancelled = false;
    // The handler is installed after the listen and must still be used. It returns a future
    // because a source may need time to stop; here that future is already finished.
    c.setOnCancel([&] {
        cancelled = true;
        return detail::finishedFuture();
    });
    { Subscription gone = std::move(sub); }
    // Moving the subscription into the inner block and leaving it was enough: the destructor
    // cancels, with no explicit call.
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(c.hasListener());
    c.add(QStringLiteral("3"));
    settle();
    EXPECT_EQ(r.events, (QStringList{"1", "2"}));
}

TEST(StreamTest, ACallbackMayCancelItsOwnSubscription) {
    StreamController<QString> c(true);
    Subscription sub;
    QStringList seen;
    const QString tag = QStringLiteral("kept after cancel");
    // The callback reaches sub by reference, so sub is declared first and assigned from the
    // listen. The tag is captured by value, which places it inside the callback object: if cancel
    // destroyed that object at once, the append would read a dead string.
    sub = c.stream().listen([&, tag](const QString& v) {
        sub.cancel();
        seen.append(v + u' ' + tag); // the callback's own captures must still be alive here
    });
    c.add(QStringLiteral("one"));
    // The subscription was cancelled during "one", so this second value must leave no trace.
    c.add(QStringLiteral("two"));
    settle();
    EXPECT_EQ(seen, QStringList{"one kept after cancel"});
}

TEST(StreamTest, AThrowingListenerNeitherEscapesNorStopsDelivery) {
    StreamController<int> c(true);
    QList<int> seen;
    QStringList errors;
    // A throw from the data callback is handed to the error callback of the same subscription. The
    // value 1 is recorded before the throw, so it counts as seen although its handling failed.
    auto sub = c.stream().listen(
        [&](const int& v) {
            seen.append(v);
            if (v == 1)
                throw RuleException(QStringLiteral("listener failed"));
        },
        [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const KelvarinException& k) {
                errors.append(k.message());
            }
        });
    EXPECT_NO_THROW(c.add(1));
    EXPECT_EQ(errors, QStringList{"listener failed"});
    // Still delivered synchronously: the delivery flag was put back.
    c.add(2);
    // No settle stands between the add and this check, so a 2 that had fallen back to later
    // delivery would be absent here.
    EXPECT_EQ(seen, (QList<int>{1, 2}));

    // Without an error callback (or when that throws too) the exception is only logged.
    StreamController<int> bare(true);
    auto sub2 = bare.stream().listen([](const int&) { throw std::runtime_error("no handler"); });
    EXPECT_NO_THROW(bare.add(1));
    StreamController<int> both(true);
    auto sub3 = both.stream().listen([](const int&) { throw std::runtime_error("data"); },
                                     [](std::exception_ptr) { throw std::runtime_error("error"); });
    // Here the data callback throws and then the error callback throws too, while the addError
    // below goes straight to the throwing error callback. Neither may reach the code that feeds
    // the controller.
    EXPECT_NO_THROW(both.add(1));
    EXPECT_NO_THROW(both.addError(std::make_exception_ptr(std::runtime_error("source"))));
}

// The source runs from the hold on; the taker gets what it sent by then (posted to this
// thread or not), the latest only, within its listen, and then the rest.
TEST(StreamTest, AHeldStreamHandsOnItsLatestEventWithinTheListen) {
    StreamController<QString> c;
    bool cancelled = false;
    c.setOnCancel([&] {
        cancelled = true;
        return detail::finishedFuture();
    });
    // Constructing the hold already listens to the source, which the next line confirms; nothing
    // has been taken yet.
    HeldStream<QString> held(c.stream());
    EXPECT_TRUE(c.hasListener());
    c.add(QStringLiteral("a"));
    settle();
    c.add(QStringLiteral("b")); // posted, not yet delivered
    Recorder r;
    // At this point "a" has been delivered to the hold and "b" is still queued. The listen must
    // hand on "b" alone and do so before it returns, which is why no settle comes before the
    // check.
    auto sub = r.listen(held.take());
    EXPECT_EQ(r.events, QStringList{"b"});
    c.add(QStringLiteral("c"));
    settle();
    EXPECT_EQ(r.events, (QStringList{"b", "c"}));
    // Once taken, the stream passes control through: pause, resume and cancel act on the source
    // controller itself.
    sub.pause();
    EXPECT_TRUE(c.isPaused());
    sub.resume();
    EXPECT_FALSE(c.isPaused());
    EXPECT_FALSE(cancelled);
    sub.cancel();
    EXPECT_TRUE(cancelled);
    EXPECT_THROW((void)held.take().listen([](const QString&) {}), StreamStateException) << "taken once";

    // An error and the end are handed on as well.
    StreamController<QString> ends;
    HeldStream<QString> endsHeld(ends.stream());
    ends.add(QStringLiteral("x"));
    // The error is later than "x", so it is the latest event and "x" is dropped. The close is not
    // counted as an event that replaces the error: both reach the taker within the listen.
    ends.addError(std::make_exception_ptr(RuleException(QStringLiteral("e"))));
    ends.close();
    Recorder last;
    auto lastSub = last.listen(endsHeld.take());
    EXPECT_EQ(last.events, QStringList{"error:e"});
    EXPECT_TRUE(last.done);
}

TEST(StreamTest, AHeldStreamNeverListenedToCancelsItsSource) {
    StreamController<QString> c;
    { HeldStream<QString> untaken(c.stream()); }
    // The hold was destroyed without a take, so it had to give up the source itself.
    EXPECT_FALSE(c.hasListener());
    StreamController<QString> d;
    {
        HeldStream<QString> held(d.stream());
        // Taking does not release the source, and the taken stream is not listened to either.
        // Leaving the block destroys it and then the hold, after which the source must be free.
        Stream<QString> taken = held.take();
        EXPECT_TRUE(d.hasListener());
    }
    EXPECT_FALSE(d.hasListener());
}

// A read made beside the source leads it while the source has not spoken; the source's first
// value is left out when it only repeats that read.
TEST(StreamTest, ALedStreamStartsWithTheFutureUnlessTheSourceSpokeFirst) {
    // One order of arrival and what the listener should see. The source sends sourceFirst and then
    // "next" in each case; futureFirst decides whether the future finishes before or after
    // sourceFirst.
    struct Case {
        const char* name;
        bool futureFirst;
        bool futureFails;
        QString sourceFirst;
        QStringList expected;
    };
    // In the first case the future gives "led" and the source repeats "led", so the list is "led",
    // "next". In the second "new" differs and is kept. In the third the source spoke first, so the
    // late "led" is dropped. In the last the failure is swallowed: the recorder would have shown
    // it as "error:e".
    const Case cases[] = {
        {"repeated by the source", true, false, QStringLiteral("led"), {"led", "next"}},
        {"changed since", true, false, QStringLiteral("new"), {"led", "new", "next"}},
        {"later than the source", false, false, QStringLiteral("new"), {"new", "next"}},
        {"failed", true, true, QStringLiteral("new"), {"new", "next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the subscription, so the context object given to ledBy is still alive
        // when that subscription is destroyed.
        QObject context;
        QPromise<QString> first;
        first.start();
        // Finishing is followed by a settle so that the answer has been handled before the source
        // sends its next value; otherwise the order each case describes would not be certain.
        const auto answer = [&] {
            if (c.futureFails)
                first.setException(std::make_exception_ptr(RuleException(QStringLiteral("e"))));
            else
                first.addResult(QStringLiteral("led"));
            first.finish();
            settle();
        };
        StreamController<QString> source(true);
        bool cancelled = false;
        source.setOnCancel([&] {
            cancelled = true;
            return detail::finishedFuture();
        });
        Recorder r;
        auto sub = r.listen(ledBy(first.future(), source.stream(), &context));
        if (c.futureFirst)
            answer();
        source.add(c.sourceFirst);
        if (!c.futureFirst)
            answer();
        source.add(QStringLiteral("next"));
        settle();
        EXPECT_EQ(r.events, c.expected);
        // By now the future is done in each case, and pause and cancel must reach the source.
        sub.pause();
        EXPECT_TRUE(source.isPaused());
        sub.cancel();
        EXPECT_TRUE(cancelled);
    }
}

// Both sources are synchronous, so the log shows the order in which the combined stream touches
// them. Tests that need other cancel behaviour replace the handlers set here.
class CombineTest : public ::testing::Test {
protected:
    CombineTest()
        : a(true)
        , b(true) {
        a.setOnCancel([this] {
            log.append(QStringLiteral("cancel a"));
            return detail::finishedFuture();
        });
        b.setOnCancel([this] {
            log.append(QStringLiteral("cancel b"));
            return detail::finishedFuture();
        });
        a.setOnListen([this] { log.append(QStringLiteral("listen a")); });
        b.setOnListen([this] { log.append(QStringLiteral("listen b")); });
        // The number comes first, so the latest values 2 and "x" give "2x" and the output shows
        // which value of each source was used.
        combined = combineLatest2(a.stream(), b.stream(), [](const int& x, const QString& y) -> QString {
            return QString::number(x) + y;
        });
    }
    StreamController<int> a;
    StreamController<QString> b;
    Stream<QString> combined;
    // The handlers write here through this. A subscription must therefore end before the fixture
    // does, which holds because each test keeps it as a local.
    QStringList log;
    Recorder out;
};

TEST_F(CombineTest, CombinesTheLatestOfEachAfterBothDelivered) {
    settle();
    EXPECT_TRUE(log.isEmpty()) << "nothing happens before the listen";
    auto sub = out.listen(combined);
    EXPECT_EQ(log, (QStringList{"listen a", "listen b"}));
    a.add(1);
    // Replaces the 1 before b has spoken. When "x" arrives the result is one "2x": the earlier 1
    // is not combined afterwards.
    a.add(2);
    settle();
    EXPECT_TRUE(out.events.isEmpty());
    b.add(QStringLiteral("x"));
    settle();
    EXPECT_EQ(out.events, QStringList{"2x"});
    // From here each event gives one output with the other side's latest value: 3 gives "3x", and
    // the two "y" give "3y" twice, because equal results are not merged.
    a.add(3);
    b.add(QStringLiteral("y"));
    b.add(QStringLiteral("y"));
    settle();
    EXPECT_EQ(out.events, (QStringList{"2x", "3x", "3y", "3y"}));
}

TEST_F(CombineTest, ErrorsPassThroughAndEndsAreNotPassedOn) {
    auto sub = out.listen(combined);
    a.add(1);
    b.add(QStringLiteral("x"));
    // An error passes through without disturbing the stored values: the following 2 still meets
    // the earlier "x" and gives "2x".
    a.addError(std::make_exception_ptr(RuleException(QStringLiteral("boom"))));
    a.add(2);
    settle();
    EXPECT_EQ(out.events, (QStringList{"1x", "error:boom", "2x"}));
    // A closed source keeps its last value in play, so "z" from b still gives "2z" and the
    // combined stream stays open.
    a.close();
    b.add(QStringLiteral("z"));
    settle();
    EXPECT_EQ(out.events, (QStringList{"1x", "error:boom", "2x", "2z"}));
    EXPECT_FALSE(out.done);
    EXPECT_TRUE(sub.isActive());
}

TEST_F(CombineTest, PauseResumeAndCancelReachBothSourcesInOrder) {
    auto sub = out.listen(combined);
    sub.pause();
    EXPECT_TRUE(a.isPaused());
    EXPECT_TRUE(b.isPaused());
    a.add(1);
    b.add(QStringLiteral("x"));
    settle();
    EXPECT_TRUE(out.events.isEmpty());
    sub.resume();
    EXPECT_FALSE(a.isPaused());
    EXPECT_FALSE(b.isPaused());
    settle();
    EXPECT_EQ(out.events, QStringList{"1x"});
    // Drops the two listen entries, leaving the cancels alone to be compared.
    log.clear();
    QFuture<void> cancelled = sub.cancel();
    // Both handlers return finished futures, so the cancel as a whole is finished on return,
    // without the event loop.
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_EQ(log, (QStringList{"cancel a", "cancel b"}));
    EXPECT_FALSE(a.hasListener());
    EXPECT_FALSE(b.hasListener());
}

TEST_F(CombineTest, CancelOfBWaitsForTheCancelOfAOnTheListeningThread) {
    // A promise the test finishes by hand keeps the cancel of a open, so the state between the two
    // cancels can be observed.
    auto slowCancel = std::make_shared<QPromise<void>>();
    a.setOnCancel([&] {
        log.append(QStringLiteral("cancel a"));
        slowCancel->start();
        return slowCancel->future();
    });
    QThread* cancelledOn = nullptr;
    b.setOnCancel([&] {
        log.append(QStringLiteral("cancel b"));
        cancelledOn = QThread::currentThread();
        return detail::finishedFuture();
    });
    auto sub = out.listen(combined);
    log.clear();
    QFuture<void> cancelled = sub.cancel();
    // The cancel of b must not have started: its turn comes when the future of a finishes.
    EXPECT_EQ(log, QStringList{"cancel a"});
    EXPECT_FALSE(cancelled.isFinished());
    // A source such as the database worker finishes its cancel on its own thread.
    std::thread([&] { slowCancel->finish(); }).join();
    // The finish came from a thread that has already ended, so the rest has to run here. Spinning
    // gives this thread the chance to do it, and the recorded thread below confirms where it
    // happened.
    ASSERT_TRUE(test::spinUntil([&] { return cancelled.isFinished(); }));
    EXPECT_EQ(log, (QStringList{"cancel a", "cancel b"}));
    EXPECT_EQ(cancelledOn, QThread::currentThread());
}

TEST_F(CombineTest, CanBeListenedToOnce) {
    // The first subscription is kept alive; the second listen must throw instead of sharing or
    // replacing it.
    auto sub = out.listen(combined);
    Recorder second;
    EXPECT_THROW((void)second.listen(combined), StreamStateException);
}

} // namespace
} // namespace kelvarin
