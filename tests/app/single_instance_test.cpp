// One app per database file: a second start on the file a running app holds hands its
// request over (the running app raises its window) and ends with 0 once it confirms; a start on another
// file runs beside it.
#include "app_instance.h"

#include "startup_fixture.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvarin {
namespace {

using test::ScopedEnv;
using test::StartUpTest;
using test::waitUntil;

// The warnings logged while it lives.
class Warnings {
public:
    Warnings() {
        s_texts.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_texts.append(text); });
    }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] bool contain(const QString& part) const {
        return std::any_of(s_texts.begin(), s_texts.end(),
                           [&](const QString& t) { return t.contains(part); });
    }

private:
    static inline QStringList s_texts;
    QtMessageHandler m_previous = nullptr;
};

// A folder this process cannot write to while it lives (for root: marked immutable).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path)
        : m_path(path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        if (writable())
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        m_ok = !writable();
    }
    ~ReadOnlyFolder() {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    bool writable() const {
        QFile probe(m_path + QStringLiteral("/probe"));
        if (!probe.open(QIODevice::WriteOnly))
            return false;
        probe.remove();
        return true;
    }
    QString m_path;
    bool m_immutable = false;
    bool m_ok = false;
};

class SingleInstanceTest : public StartUpTest {
protected:
    ~SingleInstanceTest() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }
    // The program on `database`, with its documents under the test's folder.
    void startProgram(const QString& database, const QString& runtimeFolder = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!runtimeFolder.isEmpty())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KELVARIN_DATABASE"), database);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KELVARIN_EXE), {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    [[nodiscard]] bool programEnded() {
        // The hand-over needs this process's event loop to answer it.
        return waitUntil([this] { return program.state() == QProcess::NotRunning; }, 60000);
    }

    QProcess program;
};

TEST_F(SingleInstanceTest, ASecondStartOnTheSameFileRaisesTheFirstAndExitsWithZero) {
    startAndShow();
    int requests = 0;
    const SingleInstance first(databasePath(), [&] {
        ++requests;
        app->raiseWindow();
    });
    ASSERT_FALSE(first.handedOver());
    ASSERT_TRUE(first.listening());
    app->window->showMinimized();
    ASSERT_TRUE(app->window->isMinimized());

    startProgram(databasePath());
    ASSERT_TRUE(programEnded());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(app->window->isMinimized());
    EXPECT_TRUE(app->window->isVisible());

    // The same file under another spelling of its path is the same file.
    const SingleInstance again(dir.path() + QStringLiteral("/./kelvarin.sqlite"), {});
    EXPECT_TRUE(again.handedOver());
    EXPECT_TRUE(waitUntil([&] { return requests == 2; }));
}

TEST_F(SingleInstanceTest, StartsOnDifferentFilesRunSideBySide) {
    int requests = 0;
    const SingleInstance first(databasePath(), [&] { ++requests; });
    ASSERT_TRUE(first.listening());

    const QString other = dir.filePath(QStringLiteral("other.sqlite"));
    EXPECT_NE(SingleInstance::serverName(other), SingleInstance::serverName(databasePath()));
    startProgram(other);
    // Running once it answers on its own file's name.
    QLocalSocket probe;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (program.state() == QProcess::NotRunning)
                return true;
            probe.connectToServer(SingleInstance::serverName(other));
            return probe.waitForConnected(100);
        },
        60000));
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_EQ(requests, 0);
}

// Only the user may reach the socket; only the request is answered and acted on.
TEST_F(SingleInstanceTest, AnswersTheRequestAloneOnASocketOfTheUsersOwn) {
    int requests = 0;
    const SingleInstance first(databasePath(), [&] { ++requests; });
    ASSERT_TRUE(first.listening());
    const QFileInfo socketFile(SingleInstance::serverName(databasePath()));
    EXPECT_EQ(socketFile.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::Permissions());

    const struct {
        QByteArray sent;
        QByteArray answer;
        int requests;
    } cases[] = {
        {"hello\n", "", 0},
        // A start without a window: answered, and the window stays as it is.
        {"stay\n", "ok\n", 0},
        {"raise\n", "ok\n", 1},
    };
    for (const auto& c : cases) {
        QLocalSocket peer;
        peer.connectToServer(SingleInstance::serverName(databasePath()));
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(c.sent);
        ASSERT_TRUE(peer.waitForBytesWritten(2000));
        if (!c.answer.isEmpty())
            EXPECT_TRUE(waitUntil([&] { return peer.bytesAvailable() >= c.answer.size(); }));
        else
            waitUntil([] { return false; }, 200);
        EXPECT_EQ(peer.readAll(), c.answer) << c.sent.constData();
        EXPECT_EQ(requests, c.requests) << c.sent.constData();
    }
}

// A start from another session (a shell of another login, whose runtime folder is another)
// cannot reach the running app's socket, yet still meets it on the file and leaves the file to it.
TEST_F(SingleInstanceTest, AStartFromAnotherRuntimeFolderLeavesTheFileToTheRunningApp) {
    int requests = 0;
    const SingleInstance first(databasePath(), [&] { ++requests; });
    ASSERT_TRUE(first.listening());
    QTemporaryDir otherRuntime;
    ASSERT_TRUE(otherRuntime.isValid());
    QFile::setPermissions(otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    startProgram(databasePath(), otherRuntime.path());
    ASSERT_TRUE(waitUntil([this] { return program.state() == QProcess::NotRunning; }, 20000))
        << "the second start runs on the same file";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("another session"));
    EXPECT_FALSE(QFile::exists(databasePath())) << "the second start opened nothing";
    EXPECT_EQ(requests, 0);
}

// A running app that hangs takes the connection and never confirms: the new start leaves the
// file to it, says why, and does not end as a success.
TEST_F(SingleInstanceTest, ASecondStartOnAHungAppSaysSoAndFails) {
    QLocalServer hung;
    ASSERT_TRUE(hung.listen(SingleInstance::serverName(databasePath())));
    startProgram(databasePath());
    ASSERT_TRUE(programEnded());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("does not answer"));
    EXPECT_FALSE(QFile::exists(databasePath())) << "the second start opened nothing";
}

// A socket left by an app that ended is no running app.
TEST_F(SingleInstanceTest, ALeftOverNameIsTakenOver) {
    QFile left(SingleInstance::serverName(databasePath()));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    const SingleInstance next(databasePath(), {});
    EXPECT_FALSE(next.handedOver());
    EXPECT_TRUE(next.listening());
}

// In a shared folder anyone may make the claim file and hold it: one that is not the user's
// keeps no start from running.
TEST_F(SingleInstanceTest, AClaimFileOfAnotherUserIsLeftAlone) {
    const ScopedEnv temporary("TMPDIR", dir.path().toUtf8());
    const QByteArray claim = QFile::encodeName(dir.filePath(QStringLiteral(".kelvarin.sqlite.lock")));
    const int held = ::open(claim.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    if (::fchown(held, 65534, 65534) != 0) {
        ::close(held);
        GTEST_SKIP() << "needs a file of another user";
    }
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const Warnings warnings;
    {
        const SingleInstance next(databasePath(), {});
        EXPECT_FALSE(next.handedOver());
        EXPECT_TRUE(next.listening());
    }
    EXPECT_TRUE(warnings.contain(QStringLiteral("belongs to another user; starting without it")));
    ::close(held);
}

// A folder the app may read but not write (SQLite still works there on a file whose journal
// is left from a crash) keeps no claim: starts from other sessions still meet.
TEST_F(SingleInstanceTest, StartsOnAFileInAReadOnlyFolderStillMeet) {
    const ScopedEnv temporary("TMPDIR", dir.path().toUtf8());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    const ReadOnlyFolder readOnly(shared);
    if (!readOnly.ok())
        GTEST_SKIP() << "needs a folder this user cannot write to";
    const QString database = shared + QStringLiteral("/kelvarin.sqlite");
    int requests = 0;
    const SingleInstance first(database, [&] { ++requests; });
    ASSERT_TRUE(first.listening());
    QTemporaryDir otherRuntime;
    ASSERT_TRUE(otherRuntime.isValid());
    QFile::setPermissions(otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    startProgram(database, otherRuntime.path());
    ASSERT_TRUE(waitUntil([this] { return program.state() == QProcess::NotRunning; }, 20000))
        << "the second start runs on the same file";
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("another session"));
    EXPECT_EQ(requests, 0);
}

} // namespace
} // namespace kelvarin
