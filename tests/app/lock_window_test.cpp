// The app lock in the started window: what it paints at a start in the dark theme, what it
// paints once unlocked, and the file dialogs that are open when it closes.
#include "startup_fixture.h"

#include "data/repository/settings.h"
#include "security/app_lock.h"
#include "security/secret_store.h"
#include "ui/kit/desktop_files.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/lock_gate.h"
#include "ui/theme.h"


#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class LockWindowTest : public StartUpTest {
protected:
    // A PIN of "1234" in the keyring and the lock's mark in the file, as the settings leave them.
    void setPin() {
        secrets[keyringKey(SecureSecretStore::pinKey)] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 5);
        seed([](Repo& repo) { await(repo.setSetting(QStringLiteral("lock.on"), QStringLiteral("true"))); });
    }
    // What the window has painted, as the desktop would show it (not a fresh rendering).
    QImage painted() {
        return app->window->screen()->grabWindow(app->window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage rendered() { return app->window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    static double sameShare(const QImage& a, const QImage& b) {
        if (a.size() != b.size() || a.isNull())
            return 0;
        qint64 same = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                same += a.pixel(x, y) == b.pixel(x, y);
        return double(same) / (double(a.width()) * a.height());
    }

    QFileDialog* openFileDialog() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
};

} // namespace

// Settings -> Dark, the lock on, quit, start: the lock screen is drawn in the dark theme from
// its first frame, and the right PIN shows the shell.
TEST_F(LockWindowTest, ADarkStartWithAPinPaintsTheLockScreenDarkAndTheShellOnceUnlocked) {
    setPin();
    seed([](Repo& repo) { await(repo.setSetting(QString(settings::keys::themeMode), QStringLiteral("dark"))); });
    startAndShow();
    ASSERT_TRUE(app->lock->locked());
    ASSERT_TRUE(waitUntil([&] { return app->window->windowHandle()->isExposed(); }));
    const ColorScheme dark = ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), ThemeBrightness::Dark);
    QWidget* screen = app->window->lockGate()->screen();
    ASSERT_NE(screen, nullptr);
    QLabel* title = nullptr;
    for (QLabel* label : screen->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Vemra is locked"))
            title = label;
    ASSERT_NE(title, nullptr);
    // Left of the title, inside the lock screen: its surface.
    const QPoint beside = title->mapTo(app->window.get(), QPoint(2, 2)) - QPoint(20, 0);
    ASSERT_TRUE(waitUntil([&] { return sameShare(painted(), rendered()) > 0.99; }, 5000))
        << "the first frame is the lock screen as it now looks";
    EXPECT_EQ(painted().pixel(beside), dark.surface.rgb()) << "the lock screen's surface is the dark one";
    EXPECT_EQ(title->palette().color(QPalette::WindowText).rgb(), dark.onSurface.rgb());

    ASSERT_EQ(await(app->lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
    EXPECT_TRUE(waitUntil([&] { return sameShare(painted(), rendered()) > 0.99; }, 5000))
        << "the window paints the shell";
    EXPECT_FALSE(app->window->lockGate()->covering());
}

// "Export backup" left open, the app locks: the dialog goes as cancelled and nothing is saved;
// a dialog that opens while the app is locked goes at once.
TEST_F(LockWindowTest, TheLockClosesFileDialogsAsCancelledAndNothingIsWritten) {
    startAndShow();
    await(app->lock->enable(QStringLiteral("1234"), false));
    const QString target = dir.filePath(QStringLiteral("everything.json"));
    QFuture<std::optional<QString>> saved = DesktopFiles::current().saveBytes(
        app->window.get(), QStringLiteral("Save Vemra backup"), QStringLiteral("everything.json"), "{\"all\":1}");
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openFileDialog()) != nullptr; }));
    dialog->setDirectory(dir.path());
    dialog->selectFile(target);

    app->lock->lockNow();
    ASSERT_TRUE(waitUntil([&] { return saved.isFinished(); }, 5000)) << "the dialog stays open over the lock";
    EXPECT_EQ(saved.result(), std::nullopt);
    EXPECT_EQ(openFileDialog(), nullptr);
    EXPECT_FALSE(QFile::exists(target));

    QFuture<std::optional<QString>> picked =
        DesktopFiles::current().pickFile(app->window.get(), QStringLiteral("Choose a Vemra backup"));
    ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); }, 5000)) << "a dialog opened under the lock";
    EXPECT_EQ(picked.result(), std::nullopt);
    EXPECT_EQ(openFileDialog(), nullptr);
}
