/*
 * Drives a whole application window over the catalog fixture and checks how its layers share the
 * screen and the input: pages on the navigator, overlays, the lock gate and the celebration layer.
 * The tests get their window from the fixture's app(); one that needs a lock calls lock() first,
 * because that call puts the lock into the catalog the window is built from. Input goes in through
 * QTest, and the tests then let the event loop run before they look at the result. The installed
 * theme belongs to the whole QApplication, so it outlives a window and has to be put back at the
 * end.
 */
#include "ui/shell/kelvarin_app.h"

#include "platform/secure_store.h"
#include "security/app_lock.h"
#include "security/device_biometric.h"
#include "security/secret_store.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/system_appearance.h"
#include "ui/settings/lock_screen.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/lock_gate.h"

#include "ui/state/catalog_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

// Qt's window of a status tray icon goes by this class name: a stand-in of that name.
class QSystemTrayIconSys : public QWidget {
    Q_OBJECT
public:
    // Without a parent it is a window of its own, so hiding or covering the widgets inside the
    // app's window does not touch it.
    QSystemTrayIconSys()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint) {}
    int presses = 0;

protected:
    // Counts the press and does nothing else, so a test can compare the count before and after a
    // click to tell whether the click was delivered.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

namespace {

class AppTest : public CatalogFixture {
protected:
    // The window goes first, so that no test window is left when the light theme is put back. The
    // theme lives in the QApplication, which the next test shares: without this a test that stops
    // while the dark theme is on would pass it along.
    ~AppTest() override {
        m_app.reset();
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            applyTheme(*app, ThemeBrightness::Light);
    }
    // Waits for the catalog before building, so the window starts from loaded data. A second call
    // builds the new window before the old one is destroyed, since the assignment comes after the
    // construction; a test that must not have both alive resets m_app itself. The reference is
    // good until then.
    KelvarinApp& app(Destinations destinations = Destinations(), QSize size = {1000, 700}) {
        waitForCatalog();
        m_app = std::make_unique<KelvarinApp>(*m_catalog, *m_repo, std::move(destinations));
        m_app->resize(size);
        showActive(m_app.get());
        settle();
        return *m_app;
    }
    // The destinations with the settings' lock screen in the lock slot.
    static Destinations withLockScreen() {
        Destinations d;
        // The slot hands over a pointer but LockScreen takes a reference, so this factory needs a
        // window that has a lock: call lock() before app().
        d.lockScreen = [](QWidget* parent, AppLock* lock) { return new LockScreen(parent, *lock); };
        return d;
    }
    // An app lock with a PIN set, locked or not.
    AppLock& lock() {
        // The lock is initialised before the PIN 2468 is set, and both steps are awaited, so the
        // caller gets a lock that is ready. It is still open then; a test closes it with
        // lockNow().
        m_lock = std::make_unique<AppLock>(m_secrets, m_biometric);
        await(m_lock->init());
        await(m_lock->enable(QStringLiteral("2468"), false));
        // The catalog gets a plain pointer while m_lock keeps the ownership. It has to be set
        // before app(), as a window built without a lock has no gate.
        catalog().lock = m_lock.get();
        return *m_lock;
    }
    // Opens a dialog in the app's overlays; `closed` turns true when it closes.
    Overlay* openDialog(bool& closed) {
        // Needs a window from app(). The line edit gives the dialog something that can hold the
        // focus and typed text.
        auto* card = new DialogCard(QStringLiteral("Rename"));
        card->body()->addWidget(new QLineEdit(card));
        QPushButton* ok = card->addButton(QStringLiteral("Save"), true);
        Overlay* overlay = m_app->overlays().open(Overlay::Kind::Dialog, card);
        overlay->setDefaultButton(ok);
        // Save closes the dialog, so a click or Return that gets through to it shows up in
        // `closed`.
        QObject::connect(ok, &QPushButton::clicked, overlay, &Overlay::finish);
        // The lambda writes to the caller's variable by reference, so that variable must still
        // exist when the dialog closes.
        QObject::connect(overlay, &Overlay::closed, [&closed] { closed = true; });
        settle();
        return overlay;
    }

    // The order of these members matters: m_secrets refers to m_store, and the lock is built on
    // m_secrets and m_biometric. Members are destroyed in reverse, so the window goes before the
    // lock it uses and the lock before its stores.
    MemorySecureStore m_store;
    SecureSecretStore m_secrets{m_store};
    UnavailableBiometric m_biometric;
    std::unique_ptr<AppLock> m_lock;
    std::unique_ptr<KelvarinApp> m_app;
};

} // namespace

TEST_F(AppTest, IsTitledAndHasTheHomeShellOnItsRootStack) {
    KelvarinApp& a = app();
    EXPECT_EQ(a.windowTitle(), QStringLiteral("Vemra"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    ASSERT_NE(a.home(), nullptr);
    // The depth counts the root page as well: 1 is the home shell alone, and one pushed page makes
    // it 2.
    EXPECT_EQ(a.navigator().depth(), 1);
    EXPECT_EQ(a.navigator().top(), a.home());
    EXPECT_EQ(a.lockGate(), nullptr) << "without an app lock there is no gate";
}

// Stacks a page, a sheet and a dialog and takes them away one input at a time: Esc closes the
// dialog, a click closes the sheet, and the last Esc brings the depth from 2 back to 1.
TEST_F(AppTest, EscClosesTheTopOverlayFirstAndOnlyThenGoesBack) {
    KelvarinApp& a = app();
    a.navigator().push([](QWidget* parent) {
        QWidget* page = titledPage(parent, QStringLiteral("Task"));
        // Page, sheet and dialog each hold a line edit, so the focus has a place to go when the
        // layer above closes.
        page->layout()->addWidget(new QLineEdit(page));
        return page;
    });
    settle();
    auto* sheetCard = new DialogCard(QStringLiteral("Add task"));
    sheetCard->body()->addWidget(new QLineEdit(sheetCard));
    QPointer<Overlay> sheet = a.overlays().open(Overlay::Kind::Sheet, sheetCard);
    bool dialogClosed = false;
    QPointer<Overlay> dialog = openDialog(dialogClosed);

    // The key goes to whichever widget has the focus, as a real key press would, so the test also
    // depends on the focus having moved into the newest layer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(dialogClosed);
    EXPECT_EQ(a.overlays().top(), sheet.data()) << "the sheet below the dialog stays open";
    ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "the focus moves to the sheet";

    // A click beside the sheet, on the dimmed page above it, closes the sheet alone.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(a.overlays().top(), nullptr);
    EXPECT_EQ(a.navigator().depth(), 2) << "no overlay's Esc or click reached the page";

    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(a.navigator().depth(), 1) << "with nothing open Esc goes back";
}

// Puts a half-used dialog under the lock, sends it every kind of input, then unlocks through the
// keypad and checks that dialog, text, focus and shortcuts are as they were.
TEST_F(AppTest, TheLockHidesEverythingBeneathTakesItsInputAndGivesItBackAsItWas) {
    AppLock& l = lock();
    KelvarinApp& a = app(withLockScreen());
    bool closed = false;
    Overlay* dialog = openDialog(closed);
    auto* field = dialog->findChild<QLineEdit*>();
    QTest::keyClicks(field, QStringLiteral("half typed"));
    ASSERT_TRUE(field->hasFocus());
    QAbstractButton* save = findButton(dialog, QStringLiteral("Save"));
    int shortcuts = 0;
    // The shortcut belongs to the home shell, which lies under the lock, and it is not marked with
    // LockGate::leaveOutside().
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), a.home());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    // The long duration keeps the bar from running out during the test, so when it cannot be found
    // below, the lock has hidden it.
    a.overlays().showBar(QStringLiteral("Before the lock"), 60000);

    l.lockNow();
    settle();
    ASSERT_TRUE(a.lockGate()->covering());
    EXPECT_TRUE(a.lockGate()->isVisible());
    EXPECT_EQ(a.lockGate()->geometry(), a.rect());
    // Nothing beneath is drawn, focused or seen by assistive tools.
    for (QWidget* w :
         {static_cast<QWidget*>(dialog), static_cast<QWidget*>(field), static_cast<QWidget*>(a.home())}) {
        EXPECT_FALSE(w->isVisible());
        // Assistive tools read the accessible interface and not the screen, so its state is
        // checked apart from the widget's visibility.
        QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(seen, nullptr);
        EXPECT_TRUE(seen->state().invisible);
    }
    EXPECT_EQ(findNamed(&a, QStringLiteral("Before the lock")), nullptr) << "the message bar is hidden too";
    EXPECT_TRUE(a.lockGate()->isAncestorOf(QApplication::focusWidget()));

    // QTest delivers these events straight to the named widgets, without looking at what lies on
    // top, so a gate that merely covers them would not pass. Each leaves a trace if it gets
    // through: Save, Return or Esc would close the dialog, X would change the text, and Ctrl+K
    // would raise the count.
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_X);
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(&a, Qt::Key_K, Qt::ControlModifier);
    // This is the right PIN, typed on the keyboard while the focus is inside the gate. It must not
    // count as an entry; the buttons are used for that further down.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2468"));
    settle();
    EXPECT_FALSE(closed) << "the dialog under the lock got no key or click";
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(field->text(), QStringLiteral("half typed"));
    EXPECT_TRUE(l.locked()) << "typed digits do not reach the keypad";

    // What opens while locked opens hidden.
    bool laterClosed = false;
    Overlay* later = openDialog(laterClosed);
    showMessage(a.home(), QStringLiteral("While locked"));
    settle();
    EXPECT_FALSE(later->isVisible());
    EXPECT_EQ(findNamed(&a, QStringLiteral("While locked")), nullptr);
    // Closed again so that the first dialog is the top overlay once more when the lock opens.
    later->dismiss();
    settle();

    // A wrong PIN goes first. The right one after it opens the lock only if the failed digits are
    // gone; left in place, the entry would read 11112468.
    for (const char* digit : {"1", "1", "1", "1", "Unlock"})
        QTest::mouseClick(findButton(a.lockGate(), QString::fromLatin1(digit)), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return findNamed(a.lockGate(), QStringLiteral("Wrong PIN")) != nullptr; }));
    EXPECT_TRUE(l.locked());
    for (const char* digit : {"2", "4", "6", "8", "Unlock"})
        QTest::mouseClick(findButton(a.lockGate(), QString::fromLatin1(digit)), Qt::LeftButton);
    // The PIN is checked asynchronously, so the test waits for the lock to open instead of reading
    // it right after the click.
    ASSERT_TRUE(waitUntil([&] { return !l.locked(); }));
    settle();
    EXPECT_FALSE(a.lockGate()->covering());
    EXPECT_FALSE(a.lockGate()->isVisible());
    EXPECT_FALSE(closed) << "the dialog is still open where it was";
    EXPECT_EQ(a.overlays().top(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("half typed"));
    EXPECT_TRUE(field->hasFocus()) << "the focus comes back where it was";
    // The same key that did nothing under the lock now takes the count from 0 to 1.
    QTest::keyClick(&a, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1) << "shortcuts work again";
}

TEST_F(AppTest, ALockAtStartCoversTheFirstFrameAndOnlyTheLockOpensThePlainCover) {
    AppLock& l = lock();
    // Locked before the window is built, so the window sees no change from open to locked and has
    // to read the state when it starts.
    l.lockNow();
    KelvarinApp& a = app();
    ASSERT_TRUE(a.lockGate()->covering());
    EXPECT_FALSE(a.home()->isVisible());
    EXPECT_EQ(findButton(a.lockGate(), QStringLiteral("Unlock")), nullptr) << "without the app's lock screen";
    // The plain cover has no Unlock button, so the PIN goes directly to the lock and the gate has
    // to follow the lock's state.
    EXPECT_EQ(await(l.unlock(QStringLiteral("2468"))), UnlockResult::ok);
    settle();
    EXPECT_TRUE(a.home()->isVisible());
}

TEST_F(AppTest, TheCelebrationLayerLiesAboveTheLockAndLetsThePointerThrough) {
    Destinations d;
    // Filled in by the factory while app() builds the window, which is why the factory captures it
    // by reference.
    QWidget* shown = nullptr;
    d.celebration = [&](QWidget* parent, Catalog&) {
        shown = new QWidget(parent);
        new QWidget(shown); // a child of its own must not catch the pointer either
        return shown;
    };
    KelvarinApp& a = app(d);
    ASSERT_NE(shown, nullptr);
    // The layer fills the window, so it lies over the button added below and would take its clicks
    // if it caught the pointer.
    EXPECT_EQ(shown->geometry(), a.rect());
    auto* button = new QPushButton(QStringLiteral("Below"), a.home());
    button->setGeometry(300, 300, 120, 40);
    button->show();
    // raise() reorders siblings only: the button comes to the front inside the home shell and
    // stays below the celebration layer.
    button->raise();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // childAt() searches by position and skips widgets that are transparent for the mouse, so this
    // is the check that the layer lets the pointer through. The point (10, 10) of the button is
    // mapped to the screen and back into the window's coordinates. The click that follows is sent
    // to the button directly and does not test the layer.
    QWidget* hit = a.childAt(a.mapFromGlobal(button->mapToGlobal(QPoint(10, 10))));
    EXPECT_EQ(hit, button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    bool closed = false;
    openDialog(closed);
    // Sibling widgets are stacked in the order of their parent's children, the last one on top, so
    // a higher index means closer to the viewer.
    EXPECT_GT(a.children().indexOf(a.celebrationLayer()), a.children().indexOf(a.overlays().surface()))
        << "the layer stays above overlays opened later";
}

TEST_F(AppTest, TheCelebrationLayerStaysAboveALockThatEngagesLater) {
    AppLock& l = lock();
    KelvarinApp& a = app();
    ASSERT_NE(a.lockGate(), nullptr);
    ASSERT_FALSE(a.lockGate()->covering());
    // The second round locks a gate that has already been shown and hidden once, so the stacking
    // order has to hold at every lock and not only at the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        l.lockNow();
        settle();
        ASSERT_TRUE(a.lockGate()->covering());
        EXPECT_GT(a.children().indexOf(a.celebrationLayer()), a.children().indexOf(a.lockGate()));
        EXPECT_EQ(await(l.unlock(QStringLiteral("2468"))), UnlockResult::ok);
        settle();
    }
}

TEST_F(AppTest, ThemeModeSwitchesTheWholeAppWithAFadeAndKeepsPagesAndDialogs) {
    KelvarinApp& a = app();
    a.navigator().push([](QWidget* parent) { return titledPage(parent, QStringLiteral("Task")); });
    bool closed = false;
    Overlay* dialog = openDialog(closed);
    EXPECT_EQ(a.brightness(), ThemeBrightness::Light);

    // The setting reaches the window through the catalog's data and not by a direct call, so the
    // test waits for the brightness to change.
    setSetting(QStringLiteral("themeMode"), QStringLiteral("dark"));
    ASSERT_TRUE(waitUntil([&] { return a.brightness() == ThemeBrightness::Dark; }));
    EXPECT_TRUE(currentScheme().isDark());
    // Looked up as soon as the brightness has changed, because the fade widget goes away by itself
    // when it is done.
    EXPECT_NE(a.findChild<QWidget*>(QStringLiteral("themeFade")), nullptr);
    EXPECT_TRUE(
        waitUntil([&] { return a.findChild<QWidget*>(QStringLiteral("themeFade")) == nullptr; }, 2000));
    EXPECT_EQ(a.navigator().depth(), 2);
    EXPECT_FALSE(closed);
    // Comparing pointers shows that the same dialog is still open, not one rebuilt for the new
    // theme.
    EXPECT_EQ(a.overlays().top(), dialog);

    setSetting(QStringLiteral("themeMode"), QStringLiteral("system"));
    ASSERT_TRUE(waitUntil([&] { return a.brightness() == ThemeBrightness::Light; }));
    // The brightness is read right after this call without waiting, so the window has to react to
    // the desktop's change at once.
    a.appearance().setPrefersDark(true);
    EXPECT_EQ(a.brightness(), ThemeBrightness::Dark) << "system follows the desktop";
    // The desktop still prefers dark here, so turning light shows that an explicit mode wins over
    // it.
    setSetting(QStringLiteral("themeMode"), QStringLiteral("light"));
    ASSERT_TRUE(waitUntil([&] { return a.brightness() == ThemeBrightness::Light; }));
    EXPECT_FALSE(currentScheme().isDark());
}

// Counts the style changes of a widget that stands while the window is built: installing a
// theme re-polishes every widget there is.
class Repolished : public QObject {
public:
    Repolished() {
        // Polished before the filter is installed, so the probe's own first polish stays out of
        // the count.
        m_probe.ensurePolished();
        m_probe.installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange)
            ++count;
        // False lets the event go on to the probe, so counting does not change how it is styled.
        return false;
    }

private:
    QWidget m_probe;
};

// A start prepares the first theme before the window exists: the window then starts from it
// without installing it again, but not from a look that something changed since.
TEST_F(AppTest, AWindowStartsFromThePreparedThemeUnlessTheLookChangedSince) {
    // `since` runs between preparing the theme and building the window; `installs` says whether
    // the window must then install the theme again.
    struct Case {
        const char* name;
        std::function<void(QApplication&)> since;
        bool installs;
    };
    // The last case keeps the light brightness and changes only the seed colour, so comparing the
    // brightness alone would not be enough to notice it.
    const Case cases[] = {
        {"nothing since", [](QApplication&) {}, false},
        {"the dark theme since", [](QApplication& a) { applyTheme(a, ThemeBrightness::Dark); }, true},
        {"the style sheet cleared since", [](QApplication& a) { a.setStyleSheet(QString()); }, true},
        {"another scheme since",
         [](QApplication& a) {
             applyTheme(a, ColorScheme::fromSeed(QColor(Qt::green), ThemeBrightness::Light));
         },
         true},
    };
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const ColorScheme light = ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), ThemeBrightness::Light);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window of the previous case must be gone before the theme changes, or it would still
        // be there while this case is set up.
        m_app.reset();
        // Starting from dark makes prepareFirstTheme() do real work; with the light theme left
        // over from the case before, the check below would pass even if it did nothing.
        applyTheme(*application, ThemeBrightness::Dark);
        KelvarinApp::prepareFirstTheme();
        EXPECT_EQ(currentScheme().surface, light.surface) << "the first theme is the light one";
        c.since(*application);
        // Made after `since` has run and before the window is built, so it counts the style
        // changes of the window's start and not those of the case itself.
        Repolished repolished;
        KelvarinApp& a = app();
        // Only zero or more than zero matters, as one installation may send a widget more than one
        // style change.
        EXPECT_EQ(repolished.count > 0, c.installs);
        EXPECT_EQ(a.brightness(), ThemeBrightness::Light);
        EXPECT_EQ(currentScheme().primary, light.primary);
        EXPECT_TRUE(themeInstalled(*application, ThemeBrightness::Light));
        EXPECT_EQ(a.palette().color(QPalette::Window), paletteFor(light).color(QPalette::Window));
    }
}

TEST_F(AppTest, TheAppsOwnLockScreenIsUsedWhenGivenAndGoesAwayOnUnlock) {
    AppLock& l = lock();
    Destinations d;
    // Records the lock the factory receives, to show that it is the catalog's own lock.
    AppLock* given = nullptr;
    d.lockScreen = [&](QWidget* parent, AppLock* appLock) {
        given = appLock;
        auto* screen = new QWidget(parent);
        screen->setObjectName(QStringLiteral("ownLockScreen"));
        new QLineEdit(screen);
        return screen;
    };
    l.lockNow();
    KelvarinApp& a = app(d);
    ASSERT_TRUE(a.lockGate()->covering());
    EXPECT_EQ(given, &l);
    EXPECT_EQ(a.lockGate()->screen()->objectName(), QStringLiteral("ownLockScreen"));
    EXPECT_EQ(findNamed(a.lockGate(), QStringLiteral("PIN")), nullptr);
    // A QPointer turns null when its widget is deleted, which tells a deleted screen from one that
    // is only hidden.
    QPointer<QWidget> screen = a.lockGate()->screen();
    EXPECT_EQ(await(l.unlock(QStringLiteral("2468"))), UnlockResult::ok);
    settle();
    EXPECT_TRUE(screen.isNull()) << "the screen and what was typed in it are gone";
    EXPECT_FALSE(a.lockGate()->isVisible());
}

// The tray icon, its menu and the quit key are the way to the app and out of it while its
// window is locked: the lock leaves them shown, sized and answering, and after it too.
TEST_F(AppTest, TheTrayIconItsMenuAndTheQuitKeyStayOutsideTheLock) {
    AppLock& l = lock();
    KelvarinApp& a = app(withLockScreen());
    QSystemTrayIconSys icon;
    icon.resize(26, 26);
    icon.show();
    QMenu menu;
    // The menu and the quit shortcut have to be marked to stay usable; the icon is not marked and
    // must be left alone without it.
    LockGate::leaveOutside(&menu);
    int quits = 0;
    QAction* quit = menu.addAction(QStringLiteral("Quit"));
    QObject::connect(quit, &QAction::triggered, [&] { ++quits; });
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &a);
    LockGate::leaveOutside(quitKey);
    QObject::connect(quitKey, &QShortcut::activated, [&] { ++quits; });
    settle();

    for (const char* round : {"the first lock", "a lock after an unlock"}) {
        SCOPED_TRACE(round);
        l.lockNow();
        settle();
        ASSERT_TRUE(a.lockGate()->covering());
        EXPECT_TRUE(icon.isVisible());
        EXPECT_EQ(icon.size(), QSize(26, 26));
        // The icon's count runs on through both rounds, so the click is checked as a difference.
        const int presses = icon.presses;
        QTest::mouseClick(&icon, Qt::LeftButton);
        EXPECT_EQ(icon.presses, presses + 1) << "a click reaches the icon";

        // popup() returns at once, where exec() would wait inside the menu and the test could not
        // click in it.
        menu.popup(QPoint(10, 10));
        settle();
        EXPECT_TRUE(menu.isVisible()) << "its menu opens";
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(quit).center());
        settle();
        EXPECT_EQ(quits, 1);
        // The menu was a window of its own. The app's window is made active again because a
        // window's shortcut answers only while that window is active.
        showActive(&a);
        QTest::keyClick(&a, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, 2);
        // Each round counts from 0: the menu makes it 1 and the key 2.
        quits = 0;

        EXPECT_EQ(await(l.unlock(QStringLiteral("2468"))), UnlockResult::ok);
        settle();
        EXPECT_TRUE(icon.isVisible());
        EXPECT_EQ(icon.size(), QSize(26, 26));
    }
}

#include "kelvarin_app_test.moc"
