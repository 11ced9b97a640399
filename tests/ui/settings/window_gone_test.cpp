// Flows that wait (for the server, for the worker) while the window closes: with a
// notification service the app runs on and drops the window with its Catalog. Run under the
// address sanitizer, a flow that reads what went is a failure.
#include "data/repository/settings.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/import_screen.h"

#include "settings_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;
namespace keys = kelvarin::settings::keys;

namespace {

class WindowGoneTest : public SettingsTest {
protected:
    // The window and its Catalog go, as the app drops them when the window closes.
    void closeWindow() {
        m_bars.reset();
        m_window.reset();
        m_catalog.reset();
    }
    qint64 taskCount() {
        return await(m_db->run([](Connection& c) {
            auto q = c.select(QStringLiteral("SELECT COUNT(*) FROM tasks"));
            return q.step() ? q.int64(0) : qint64(-1);
        }));
    }
};

// The deletion goes on without the window, on the runtime's services.
TEST_F(WindowGoneTest, DeleteEverythingFinishesWhenTheWindowClosesWhileTheServerAnswers) {
    addTask(QStringLiteral("Gone soon"));
    pairedSync();
    const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
    setSetting(QString(keys::backupFolder), chosen);
    const QString backup = chosen + QStringLiteral("/Kelvarin-auto-2026-12-03.json");
    const QString content = m_attachments->folder() + QLatin1Char('/') + QString(64, QLatin1Char('a'));
    for (const QString& path : {backup, content}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    TestSyncServer::Fault slow;
    slow.method = QStringLiteral("POST");
    slow.pathPrefix = QStringLiteral("/v1/me/delete");
    slow.delayMs = 1500;
    m_server->addFault(slow);
    open();
    tap(QStringLiteral("Delete all my data"));
    Overlay* dialog = m_window->host().top();
    ASSERT_NE(dialog, nullptr);
    auto* box = qobject_cast<QAbstractButton*>(
        findButton(dialog, QStringLiteral("Also delete my account and data on the server")));
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    QLineEdit* phrase = nullptr;
    for (QWidget* w : findAllNamed(dialog, QStringLiteral("Type DELETE EVERYTHING")))
        if (auto* e = qobject_cast<QLineEdit*>(w))
            phrase = e;
    ASSERT_NE(phrase, nullptr);
    phrase->setText(QStringLiteral("DELETE EVERYTHING"));
    ASSERT_TRUE(clickButton(dialog, QStringLiteral("Delete")));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : m_server->requests())
            if (r.target == QStringLiteral("/v1/me/delete"))
                return true;
        return false;
    }));
    closeWindow();

    ASSERT_TRUE(waitUntil([&] { return taskCount() == 0; }, 20000));
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_FALSE(QFile::exists(content));
    EXPECT_EQ(m_sync->state(), SyncState::unpaired);
}

// The CSV comes after the window went: nothing is asked of the window that is no more.
TEST_F(WindowGoneTest, ExportToCsvStopsWhenTheWindowClosesWhileTheFileIsMade) {
    const QString project = await(m_repo->createProject(QStringLiteral("Work")));
    addTask(QStringLiteral("Write it"), NewTask{.projectId = project});
    open();
    // The worker busy first, so that the CSV comes after the window went.
    QFuture<void> busy = m_db->run([](Connection&) { QThread::msleep(300); });
    QFuture<void> exported = exportProjectToFile(m_page, project);
    closeWindow();
    ASSERT_TRUE(waitUntil([&] { return exported.isFinished(); }));
    settle(50);
    EXPECT_TRUE(m_files.saves.isEmpty());
}

} // namespace
