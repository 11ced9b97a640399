/*
 * Opens dialogs, menus, sheets and message bars in test windows and checks how they close, what
 * they answer and where the focus goes. Prompts return a QFuture at once and are answered later by
 * simulated clicks, keys or the end of the window, so a test acts, waits with finished() and only
 * then reads result(). Keys are often sent to QApplication::focusWidget(), which works because an
 * opened overlay takes the focus. The feedback tests pass actions as functions and read the
 * outcome from the host's bar text.
 */
#include "ui/kit/feedback.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "ui/theme.h"

#include "core/errors.h"
#include "core/format_exception.h"
#include "core/rule_exception.h"
#include "ui/support/helpers.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Tests assert this before they call result(), because result() blocks on a future that has not
// finished. If the wait gives up, the test fails here instead of hanging.
template <class T> bool finished(const QFuture<T>& f) {
    return waitUntil([&] { return f.isFinished(); });
}

// Returns a future that has already failed. The exception is stored before finish(), so whoever
// attaches later finds it in place and gets it rethrown on waiting.
QFuture<void> failedWith(std::exception_ptr e) {
    QPromise<void> p;
    p.start();
    p.setException(e);
    p.finish();
    return p.future();
}

} // namespace

TEST(Overlays, ConfirmAnswersByEveryWayOfClosing) {
    struct Case {
        const char* name;
        std::function<void(KitWindow&)> act;
        bool expected;
    };
    // An ASSERT inside one of these lambdas leaves only the lambda, not the test; the wait for the
    // answer in the loop below then reports the case that did nothing. The outside click lands at
    // (5, 5) of the overlay widget, in its corner and away from the card.
    const Case cases[] = {
        {"main action", [](KitWindow& w) { ASSERT_TRUE(clickButton(&w, QStringLiteral("Remove"))); }, true},
        {"Enter", [](KitWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, true},
        {"Cancel", [](KitWindow& w) { ASSERT_TRUE(clickButton(&w, QStringLiteral("Cancel"))); }, false},
        {"Enter on a focused Cancel, as Space would",
         [](KitWindow& w) {
             QAbstractButton* cancel = findButton(&w, QStringLiteral("Cancel"));
             ASSERT_NE(cancel, nullptr);
             // Return alone would confirm, as the "Enter" case shows. With Cancel focused, the
             // same key must press Cancel and answer false.
             cancel->setFocus(Qt::TabFocusReason);
             QTest::keyClick(cancel, Qt::Key_Return);
         },
         false},
        {"Esc", [](KitWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, false},
        {"click outside",
         [](KitWindow& w) { QTest::mouseClick(w.host().top(), Qt::LeftButton, {}, QPoint(5, 5)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow window;
        QFuture<bool> answer = confirm(&window, QStringLiteral("Delete task?"),
                                       QStringLiteral("It goes to the trash."), QStringLiteral("Remove"));
        ASSERT_NE(window.host().top(), nullptr);
        // The Enter and Esc cases send their key to the focused widget, so the focus has to be
        // inside the dialog before act() runs.
        EXPECT_TRUE(window.host().top()->isAncestorOf(QApplication::focusWidget()));
        c.act(window);
        ASSERT_TRUE(finished(answer));
        EXPECT_EQ(answer.result(), c.expected);
        // Waited for separately, because the answer may be ready before the host has let go of the
        // overlay.
        EXPECT_TRUE(waitUntil([&] { return window.host().top() == nullptr; }));
    }
}

TEST(Overlays, PromptTextFocusesTheFieldAndAnswersExactlyWhatWasTyped) {
    KitWindow window;
    QFuture<std::optional<QString>> answer =
        promptText(&window, QStringLiteral("Rename"), QStringLiteral("Save"), QStringLiteral("Name"),
                   QStringLiteral("Old"));
    // Taking the field from the focus, not by a search, also proves that the prompt focused it on
    // opening.
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Old"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
    field->clear();
    // The outer spaces and the markup must come back unchanged, so an answer that was trimmed or
    // stripped of tags would fail the comparison.
    QTest::keyClicks(field, QStringLiteral("  <b>New</b> "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(finished(answer));
    EXPECT_EQ(answer.result(), std::optional<QString>(QStringLiteral("  <b>New</b> ")));

    QFuture<std::optional<QString>> cancelled = promptText(&window, QStringLiteral("Rename"));
    ASSERT_TRUE(clickButton(&window, QStringLiteral("Cancel")));
    ASSERT_TRUE(finished(cancelled));
    EXPECT_EQ(cancelled.result(), std::nullopt);
}

TEST(Overlays, TabStaysInsideTheTopDialog) {
    KitWindow window;
    // Gives Tab a focusable place outside the dialog to escape to; without it the loop would prove
    // much less.
    auto* behind = new QLineEdit(&window);
    behind->show();
    QFuture<bool> answer = confirm(&window, QStringLiteral("Sure?"), QStringLiteral("Really."));
    Overlay* top = window.host().top();
    ASSERT_NE(top, nullptr);
    // Five Tabs are enough to go past the last of a confirm's two buttons and wrap round more than
    // once.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(top->isAncestorOf(QApplication::focusWidget()));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(finished(answer));
}

// The focus goes back to what opened the dialog; when that was rebuilt while the dialog stood
// (a row a sync pull changed), to its successor at the same place, not out of the window.
TEST(Overlays, ClosingGivesTheFocusBackToTheOpenerOrItsRebuiltSuccessor) {
    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "opener rebuilt" : "opener kept");
        KitWindow window;
        // A decoy: it carries the opener's text but is hidden, so it must not be taken for the
        // successor.
        auto* hidden = new QWidget(&window);
        (void)new QPushButton(QStringLiteral("Edit"), hidden);
        hidden->hide();
        auto* part = new QWidget(&window);
        auto* layout = new QVBoxLayout(part);
        // Builds two buttons called "Edit", so the text alone cannot tell the opener from its
        // neighbour; the place among them has to count too.
        const auto fill = [part, layout] {
            for (const char* name : {"Edit", "Edit", "Delete"}) {
                auto* button = new QPushButton(QString::fromLatin1(name), part);
                button->setFocusPolicy(Qt::StrongFocus);
                layout->addWidget(button);
                // A child added to a parent that is already visible starts hidden. On a rebuild
                // this makes the button focusable at once, without waiting for the layout to show
                // it.
                button->show();
            }
        };
        fill();
        part->show();
        // Index 1 is the second "Edit".
        auto* opener = part->findChildren<QPushButton*>()[1];
        opener->setFocus();
        QFuture<bool> answer = confirm(&window, QStringLiteral("Sure?"), QStringLiteral("Really."));
        ASSERT_NE(QApplication::focusWidget(), opener);
        if (rebuilt) {
            // Deleting the old buttons first takes them out of the parent's children, so the new
            // ones get indexes 0 to 2 again.
            qDeleteAll(part->findChildren<QPushButton*>());
            fill();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(finished(answer));
        const QList<QPushButton*> now = part->findChildren<QPushButton*>();
        // After a rebuild `opener` points to a deleted button, so that case compares with the new
        // button at index 1 instead.
        EXPECT_EQ(QApplication::focusWidget(), rebuilt ? now[1] : opener);
    }
}

TEST(Overlays, PickFromListMarksTheSelectedValueAndAnswersTheChosenOne) {
    KitWindow window;
    const QList<QPair<int, QString>> options{
        {1, QStringLiteral("Monday")}, {6, QStringLiteral("Saturday")}, {7, QStringLiteral("Sunday")}};
    QFuture<std::optional<int>> answer = pickFromList(&window, QStringLiteral("Start week on"), options, {6});
    // Only the row of the preselected value 6, Saturday, may carry the mark.
    const QList<QWidget*> marks = findAllNamed(window.host().top(), QStringLiteral("Selected"));
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0]->size(), QSize(18, 18));
    ASSERT_TRUE(clickButton(&window, QStringLiteral("Sunday")));
    ASSERT_TRUE(finished(answer));
    // The answer is the value paired with the label: Sunday gives 7, not its position 2.
    EXPECT_EQ(answer.result(), std::optional<int>(7));

    // Esc and "Cancel" answer nothing; the rows read in the lists' body size.
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "Cancel");
        QFuture<std::optional<int>> dismissed =
            pickFromList(&window, QStringLiteral("Start week on"), options);
        auto* monday = qobject_cast<QPushButton*>(findButton(window.host().top(), QStringLiteral("Monday")));
        ASSERT_NE(monday, nullptr);
        const QLabel* text = monday->findChild<QLabel*>();
        ASSERT_NE(text, nullptr);
        // Compares resolved sizes through QFontInfo, because QFont::pixelSize() is -1 for a font
        // that was set in points.
        EXPECT_EQ(QFontInfo(text->font()).pixelSize(),
                  QFontInfo(fontFor(TextStyle::bodyLarge, QApplication::font())).pixelSize());
        if (esc)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            ASSERT_TRUE(clickButton(window.host().top(), QStringLiteral("Cancel")));
        ASSERT_TRUE(finished(dismissed));
        EXPECT_EQ(dismissed.result(), std::nullopt);
    }
}

TEST(Overlays, MenuAnswersItsValueAndNothingOutside) {
    KitWindow window;
    QFuture<std::optional<QString>> chosen =
        showMenu(&window, {{QStringLiteral("edit"), QStringLiteral("Edit")},
                           {QStringLiteral("delete"), QStringLiteral("Delete"), true, true}});
    ASSERT_TRUE(clickButton(&window, QStringLiteral("Delete")));
    ASSERT_TRUE(finished(chosen));
    // The answer is the entry's first string, "delete", not the label "Delete" that was clicked.
    EXPECT_EQ(chosen.result(), std::optional<QString>(QStringLiteral("delete")));

    QFuture<std::optional<QString>> none =
        showMenu(&window, {{QStringLiteral("edit"), QStringLiteral("Edit")}});
    // The click goes to the overlay widget at a point away from the menu's rows, which dismisses
    // it with no value.
    QTest::mouseClick(window.host().top(), Qt::LeftButton, {}, QPoint(900, 650));
    ASSERT_TRUE(finished(none));
    EXPECT_EQ(none.result(), std::nullopt);
}

// Rows built as plain buttons (not auto-default) ignore Enter; the overlay gives it to the row
// the keyboard reached, in a menu and in a dialog without a default action.
TEST(Overlays, EnterPicksTheRowTheKeyboardReached) {
    struct Case {
        const char* name;
        Overlay::Kind kind;
        Qt::Key move;
        // Key_Return is the main key and Key_Enter the one on the keypad; the cases cover one
        // each.
        Qt::Key enter;
    };
    const Case cases[] = {
        {"menu, arrow", Overlay::Kind::Menu, Qt::Key_Down, Qt::Key_Return},
        {"list dialog, tab", Overlay::Kind::Dialog, Qt::Key_Tab, Qt::Key_Enter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow window;
        auto* list = new QWidget;
        auto* layout = new QVBoxLayout(list);
        QList<QPushButton*> rows;
        for (const char* label : {"Day", "Week", "Month"}) {
            rows.append(new QPushButton(QString::fromLatin1(label), list));
            layout->addWidget(rows.last());
        }
        Overlay* overlay = window.host().open(c.kind, list);
        // Starts at -2, which is neither a row index (0 to 2) nor -1, so it can only mean that no
        // answer has come yet. The callback keeps the first answer, and a later call cannot
        // overwrite it.
        int picked = -2;
        answerByButtons(overlay, PromptRequest{}, rows, -1, [&picked](int i) {
            if (picked == -2)
                picked = i;
        });
        ASSERT_EQ(QApplication::focusWidget(), rows[0]);
        // The focus starts on row 0, so one Down or Tab reaches row 1, "Week", and Enter must
        // report 1.
        QTest::keyClick(QApplication::focusWidget(), c.move);
        QTest::keyClick(QApplication::focusWidget(), c.enter);
        EXPECT_EQ(picked, 1);
        EXPECT_TRUE(waitUntil([&] { return window.host().top() == nullptr; }));
    }
}

TEST(Overlays, LayersKeptAboveStayAboveNewOverlays) {
    KitWindow window;
    auto* lock = new QWidget(&window);
    lock->setGeometry(window.rect());
    lock->show();
    // Registered before the dialog and the message exist, so the test shows that overlays opened
    // later still go below this layer.
    window.host().keepAbove(lock);
    (void)confirm(&window, QStringLiteral("Sure?"), QStringLiteral("Really."));
    showMessage(&window, QStringLiteral("Saved"));
    // childAt() returns the topmost child at a point. The two points probe the middle, where the
    // dialog stands, and the strip near the bottom for the message bar; either one lying above the
    // lock would be returned instead.
    EXPECT_EQ(window.childAt(QPoint(500, 350)), lock);
    EXPECT_EQ(window.childAt(QPoint(500, 670)), lock);
}

TEST(Overlays, ADialogInANarrowWindowFitsItsBodyAndStacksItsButtons) {
    // Wide enough for the row at 1000 px; at 400 px the row would overflow the card.
    for (int width : {1000, 400}) {
        SCOPED_TRACE(width);
        KitWindow window(width, 700);
        auto* card = new DialogCard(QStringLiteral("Delete project?"));
        card->setPreferredWidth(360);
        auto* field = new QLineEdit(card);
        card->body()->addWidget(field);
        const QStringList labels = {QStringLiteral("Cancel"), QStringLiteral("Move to Inbox"),
                                    QStringLiteral("Delete tasks too")};
        for (const QString& label : labels)
            card->addButton(label, label == labels.last());
        window.host().open(Overlay::Kind::Dialog, card);
        // The geometry below is meaningful only once the layout has run.
        settle();
        const QRect inCard = card->rect();
        EXPECT_LE(card->width(), width);
        EXPECT_TRUE(inCard.contains(field->geometry()));
        // Collects the distinct top edges of the buttons. Buttons in a row share one, so the size
        // is 1 at 1000 px; stacked buttons have one each, so it is 3 at 400 px.
        QList<int> rows;
        for (const QString& label : labels) {
            QAbstractButton* b = findButton(card, label);
            ASSERT_NE(b, nullptr);
            // The position is mapped into card coordinates, so the check holds even if the button
            // sits in a nested container.
            const QRect r(b->mapTo(card, QPoint(0, 0)), b->size());
            EXPECT_TRUE(inCard.contains(r)) << label.toStdString();
            // A button narrower than its size hint would cut off its label, which fitting into the
            // card alone would not reveal.
            EXPECT_GE(b->width(), b->sizeHint().width()) << label.toStdString();
            if (!rows.contains(r.top()))
                rows.append(r.top());
        }
        EXPECT_EQ(rows.size(), width == 400 ? 3 : 1);
    }
}

TEST(Feedback, AnUndoBarReplacesTheShownBarAndRunsItsUndoGuarded) {
    KitWindow window;
    int firstUndos = 0;
    showUndo(&window, QStringLiteral("Task completed"), [&] {
        ++firstUndos;
        return QtFuture::makeReadyFuture();
    });
    // Kept only to compare addresses later; it is not dereferenced after the second bar has
    // replaced it.
    QPushButton* firstAction = window.host().barAction();
    ASSERT_NE(firstAction, nullptr);
    // This undo fails on purpose, so its message in the bar proves that the click ran the second
    // action and that its failure was handled.
    showUndo(&window, QStringLiteral("Moved to Work"), [] {
        return failedWith(
            std::make_exception_ptr(RuleException(QStringLiteral("You can only view this project."))));
    });
    EXPECT_EQ(window.host().barText(), QStringLiteral("Moved to Work"));
    EXPECT_NE(window.host().barAction(), firstAction);
    EXPECT_EQ(findAllNamed(&window, QStringLiteral("Undo")).size(), 1);
    ASSERT_TRUE(clickButton(&window, QStringLiteral("Undo")));
    EXPECT_TRUE(waitUntil(
        [&] { return window.host().barText() == QLatin1String("You can only view this project."); }));
    // Replacing a bar must not run the undo of the old one, and the click must not reach it
    // either.
    EXPECT_EQ(firstUndos, 0);
}

TEST(Feedback, GuardedShowsOurFailuresWhileShownAndSendsTheRestToTheLastHandler) {
    struct Case {
        const char* name;
        std::function<QFuture<void>()> action;
        const char* expected;
    };
    // Failures can arrive in the returned future or be thrown before a future exists, and both
    // must end in the bar. Rule and format errors show their own text, while other exceptions get
    // a prefix.
    const Case cases[] = {
        {"rule refusal",
         [] {
             return failedWith(std::make_exception_ptr(RuleException(QStringLiteral("Title is required."))));
         },
         "Title is required."},
        {"thrown before the future",
         []() -> QFuture<void> { throw FormatException(QStringLiteral("Bad file.")); }, "Bad file."},
        {"programming error",
         [] {
             return failedWith(std::make_exception_ptr(std::logic_error("index out of range\nat line 3")));
         },
         "Something went wrong: index out of range"},
        {"success", [] { return QtFuture::makeReadyFuture(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow window;
        QFuture<void> done = guarded(&window, c.action);
        ASSERT_TRUE(finished(done));
        // waitForFinished() would rethrow a stored exception, so this shows that the failure was
        // dealt with inside guarded() and does not reach the caller.
        EXPECT_NO_THROW(done.waitForFinished());
        EXPECT_EQ(window.host().barText(), QString::fromUtf8(c.expected));
    }
}

TEST(Feedback, NoMessageForAViewThatIsGoneOrForQuietActions) {
    KitWindow window;
    auto* page = new QWidget(&window);
    // QPromise can only be moved, while a std::function needs a copyable callable. The shared
    // pointer solves that and lets the test fail the action later from outside.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = guarded(page, [promise] { return promise->future(); });
    // The order matters: the page goes while its action is still running, and the failure comes
    // after that. The window is still there, so a message could be shown, but it must not be.
    delete page;
    promise->setException(std::make_exception_ptr(RuleException(QStringLiteral("Too late."))));
    promise->finish();
    ASSERT_TRUE(finished(done));
    EXPECT_EQ(window.host().barText(), QString());

    // Here the view is alive, so it is quiet() itself that keeps the failure out of the bar.
    QFuture<void> q = quiet(
        &window, [] { return failedWith(std::make_exception_ptr(RuleException(QStringLiteral("x")))); });
    ASSERT_TRUE(finished(q));
    EXPECT_EQ(window.host().barText(), QString());
}

TEST(Feedback, FakePromptsAnswerInOrderAndRecordWhatWasAsked) {
    KitWindow window;
    // Must exist before the prompts are opened, as it answers them in place of real overlays.
    FakePrompts prompts;
    prompts.yes().text(QStringLiteral("Errands"));
    QFuture<bool> sure = confirm(&window, QStringLiteral("Delete?"), QStringLiteral("Gone for good."));
    QFuture<std::optional<QString>> name =
        promptText(&window, QStringLiteral("New section"), QStringLiteral("Add"));
    // Nothing is scripted for this third prompt, so it answers nullopt as if dismissed, yet it is
    // still recorded.
    QFuture<std::optional<int>> none = pickIndex(&window, QStringLiteral("Pick"), {QStringLiteral("a")});
    ASSERT_TRUE(finished(sure) && finished(name) && finished(none));
    EXPECT_TRUE(sure.result());
    EXPECT_EQ(name.result(), std::optional<QString>(QStringLiteral("Errands")));
    EXPECT_EQ(none.result(), std::nullopt);
    ASSERT_EQ(prompts.asked().size(), 3);
    EXPECT_EQ(prompts.asked()[0].message, QStringLiteral("Gone for good."));
    EXPECT_EQ(prompts.asked()[1].action, QStringLiteral("Add"));
    // No overlay was opened for these prompts.
    EXPECT_EQ(window.host().top(), nullptr);
}

// Names typed by the user keep their "&": it is drawn and takes room like any letter.
TEST(Overlays, MenuRowsAndChipsShowAnAmpersandAsTyped) {
    KitWindow window;
    Chip chip(QStringLiteral("R&D"), &window);
    EXPECT_EQ(chip.text(), QStringLiteral("R&D"));
    // Qt buttons read "&" as a mnemonic marker and leave it out when drawing, which would make
    // "R&D" as wide as "RD". A greater width shows that the character takes room.
    EXPECT_GT(chip.sizeHint().width(), Chip(QStringLiteral("RD"), &window).sizeHint().width());

    QFuture<std::optional<QString>> chosen =
        showMenu(&window, {{QStringLiteral("rnd"), QStringLiteral("R&D")},
                           {QStringLiteral("rd"), QStringLiteral("RD")}});
    QAbstractButton* amp = findButton(window.host().top(), QStringLiteral("R&D"));
    QAbstractButton* plain = findButton(window.host().top(), QStringLiteral("RD"));
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(amp->sizeHint().width(), plain->sizeHint().width());
    amp->click();
    ASSERT_TRUE(finished(chosen));
    EXPECT_EQ(chosen.result(), std::optional<QString>(QStringLiteral("rnd")));
}

TEST(Overlays, ADialogGoneWithItsWindowAnswersNone) {
    auto window = std::make_unique<KitWindow>();
    showActive(window.get());
    // Both prompts are open when the window goes, so the one covered by the other has to be
    // answered as well.
    QFuture<std::optional<QString>> text = promptText(window.get(), QStringLiteral("Name"));
    QFuture<bool> sure = confirm(window.get(), QStringLiteral("Delete?"), QStringLiteral("Really?"));
    settle();
    window.reset();
    ASSERT_TRUE(finished(text));
    ASSERT_TRUE(finished(sure));
    // A QPromise destroyed before it finishes cancels its future, which then holds no result. The
    // prompts must therefore deliver their "no" answer explicitly: nullopt for the text, false for
    // the confirm.
    EXPECT_FALSE(text.isCanceled());
    EXPECT_EQ(text.result(), std::nullopt);
    EXPECT_FALSE(sure.isCanceled());
    EXPECT_FALSE(sure.result());
}

TEST(Overlays, ATallSheetScrollsInsideItsCardWithinTheWindow) {
    KitWindow window(400, 500);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    QList<QPushButton*> rows;
    // Thirty rows are far taller than the 500 px window, so the sheet has to scroll.
    for (int i = 0; i < 30; ++i) {
        rows.append(new QPushButton(QStringLiteral("Row %1").arg(i), content));
        column->addWidget(rows.last());
    }
    Overlay* sheet = window.host().open(Overlay::Kind::Sheet, content);
    settle();
    EXPECT_TRUE(window.rect().contains(sheet->frame()->geometry()));
    // The content keeps its full height behind the smaller frame, which shows that it was not
    // squeezed to fit.
    EXPECT_GT(content->height(), sheet->frame()->height());
    // Tab to the last row brings it into the card's view.
    rows.first()->setFocus(Qt::TabFocusReason);
    // Going back from the first row wraps to the last one, because the focus stays inside the
    // overlay.
    QTest::keyClick(rows.first(), Qt::Key_Backtab);
    ASSERT_TRUE(rows.last()->hasFocus());
    // Mapped into the frame's coordinates, the row lies inside the frame only if the scroll
    // position followed the focus.
    const QRect last(rows.last()->mapTo(sheet->frame(), QPoint(0, 0)), rows.last()->size());
    EXPECT_TRUE(sheet->frame()->rect().contains(last));
}

TEST(Overlays, AFocusRingShowsForTheKeyboardOnlyAlsoOnAMenusFirstItem) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    auto* opener = new QPushButton(QStringLiteral("Options"), &window);
    row->addWidget(before);
    row->addWidget(opener);
    window.resize(600, 400);
    new OverlayHost(&window);
    QObject::connect(opener, &QPushButton::clicked, &window, [opener] {
        (void)showMenu(opener, {{QStringLiteral("a"), QStringLiteral("Rename")},
                                {QStringLiteral("b"), QStringLiteral("Delete")}});
    });
    showActive(&window);
    // Looks the item up afresh on each call, since the menu is rebuilt at each opening; null means
    // that no menu is open.
    const auto menuItem = [&] { return findButton(&window, QStringLiteral("Rename")); };

    QTest::mouseClick(before, Qt::LeftButton);
    ASSERT_TRUE(before->hasFocus());
    EXPECT_FALSE(hasKeyboardFocus(before));
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(opener->hasFocus());
    EXPECT_TRUE(hasKeyboardFocus(opener));
    // The mark must leave the old widget as well as reach the new one.
    EXPECT_FALSE(before->property("keyFocus").toBool());

    // Opened by mouse, the menu still focuses its first item so that keys work, but shows no ring.
    QTest::mouseClick(opener, Qt::LeftButton);
    ASSERT_NE(menuItem(), nullptr);
    ASSERT_TRUE(menuItem()->hasFocus());
    EXPECT_FALSE(hasKeyboardFocus(menuItem()));
    QTest::keyClick(menuItem(), Qt::Key_Escape);
    settle();
    // The first menu has to be gone, or the lookup after the second opening could find the old
    // item.
    ASSERT_EQ(menuItem(), nullptr);

    opener->setFocus(Qt::TabFocusReason);
    // Space presses the button from the keyboard, so the same first item must now show the ring.
    QTest::keyClick(opener, Qt::Key_Space);
    ASSERT_NE(menuItem(), nullptr);
    ASSERT_TRUE(menuItem()->hasFocus());
    EXPECT_TRUE(hasKeyboardFocus(menuItem()));
}

// A row's key at its end reads as a key, not as a second item of the same word: smaller than
// the row's text and drawn in a frame of its own.
TEST(Overlays, AMenuRowsKeyHintReadsAsAKey) {
    QWidget window;
    window.resize(600, 400);
    new OverlayHost(&window);
    auto* opener = new QPushButton(QStringLiteral("More"), &window);
    showActive(&window);
    (void)showMenu(
        opener, {{QStringLiteral("a"), QStringLiteral("Add label")},
                 {QStringLiteral("d"), QStringLiteral("Delete"), true, true, {}, QStringLiteral("Delete")}});
    settle();
    QAbstractButton* row = findButton(&window, QStringLiteral("Delete"));
    ASSERT_NE(row, nullptr);
    // The row and its key hint both read "Delete"; the hint is the QLabel inside the button.
    auto* hint = row->findChild<QLabel*>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Delete"));
    EXPECT_LT(QFontInfo(hint->font()).pixelSize(), QFontInfo(row->font()).pixelSize());
    const QImage shot = row->grab().toImage();
    // Takes the hint's left edge at half its height and compares it with a point 4 px further
    // left, on the bare row. Different colours mean that a frame is drawn there.
    const QPoint edge = hint->geometry().topLeft() + QPoint(0, hint->height() / 2);
    const QPoint outside = edge - QPoint(4, 0);
    // The grabbed image is measured in device pixels, so the points are scaled: at a ratio of 2,
    // the 4 px gap is 8 image pixels.
    EXPECT_NE(shot.pixelColor(edge * shot.devicePixelRatio()),
              shot.pixelColor(outside * shot.devicePixelRatio()))
        << "the key has a frame";
}

TEST(Overlays, AScrollAreasBarShowsWhileHoveredOrScrollingOnly) {
    QWidget window;
    window.resize(500, 400);
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 0, 240, 300);
    auto* tall = new QWidget;
    // The content is 2000 px high in a 300 px area, so there is something to scroll.
    tall->setMinimumSize(200, 2000);
    area->setWidget(tall);
    showActive(&window);
    // The pointer passes over the area and leaves it (the platform may start it anywhere).
    QTest::mouseMove(&window, QPoint(100, 100));
    // (400, 350) lies outside the 240 by 300 area, while (100, 100) lies inside it.
    QTest::mouseMove(&window, QPoint(400, 350));
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_TRUE(waitUntil([&] { return bar->property("idle").toBool(); }));

    bar->setValue(300); // a wheel or a key scrolled it
    // Read at once, without a wait: scrolling has to show the bar immediately, and only its return
    // to idle takes time.
    EXPECT_FALSE(bar->property("idle").toBool());
    EXPECT_TRUE(waitUntil([&] { return bar->property("idle").toBool(); }));

    // With the pointer over the area, the bar shows without any scrolling.
    QTest::mouseMove(&window, QPoint(100, 100));
    EXPECT_TRUE(waitUntil([&] { return !bar->property("idle").toBool(); }));
    QTest::mouseMove(&window, QPoint(400, 350));
    EXPECT_TRUE(waitUntil([&] { return bar->property("idle").toBool(); }));
}
