// Runs the screenshot program into a temporary folder and checks that every picture the
// shot table names is there, a PNG of the width it was rendered at. What the pictures
// show is for people to judge; nothing here compares pixels.
//   kelvarin_screenshots_test [<part> <parts>]
// renders every <parts>-th shot from <part> on, so that ctest runs the parts side by side.
#include "shots.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace kelvarin::shots;

namespace {
int part = 0;
int parts = 1;
} // namespace

TEST(Screenshots, EveryShotIsWrittenAsAPngOfItsWidth) {
    QStringList names;
    for (qsizetype i = part; i < shotTable().size(); i += parts)
        names.append(shotTable().at(i).name);
    ASSERT_FALSE(names.isEmpty()) << "part " << part << " of " << parts << " has no shot";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KELVARIN_SCREENSHOTS_EXE), QStringList{out.path()} + names);
    ASSERT_TRUE(program.waitForFinished(590000)) << "the program did not finish";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList expected = expectedFiles(names);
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
    if (argc == 3) {
        part = std::atoi(argv[1]);
        parts = std::atoi(argv[2]);
    }
    if ((argc != 1 && argc != 3) || parts < 1 || part < 0 || part >= parts) {
        std::fprintf(stderr, "usage: kelvarin_screenshots_test [<part> <parts>]\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
