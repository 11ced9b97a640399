// Runs the screenshot program into a temporary folder and checks that every picture the
// shot table names is there, a PNG of the width it was rendered at. What the pictures
// show is for people to judge; nothing here compares pixels.
#include "shots.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvarin::shots;

TEST(Screenshots, EveryShotIsWrittenAsAPngOfItsWidth) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KELVARIN_SCREENSHOTS_EXE), {out.path()});
    ASSERT_TRUE(program.waitForFinished(590000)) << "the program did not finish";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList expected = expectedFiles();
    ASSERT_FALSE(expected.isEmpty());
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const QFileInfo file(QDir(out.path()).filePath(name));
        ASSERT_TRUE(file.exists());
        EXPECT_GT(file.size(), 0);
        QImageReader reader(file.filePath());
        EXPECT_EQ(reader.format(), QByteArray("png"));
        const int width = name.section(u'-', -2, -2).toInt();
        EXPECT_EQ(reader.size().width(), width);
        EXPECT_EQ(reader.size().height(), kHeight);
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
