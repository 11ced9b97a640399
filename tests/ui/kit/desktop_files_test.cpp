#include "ui/kit/desktop_files.h"

#include "ui/support/helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(WriteFileAtomically, ReplacesAWholeFileAndFailsWithoutHarm) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    writeFileAtomically(path, "first");
    writeFileAtomically(path, "second, longer");
    EXPECT_EQ(contents(path), QByteArray("second, longer"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("backup.json")})
        << "no temporary file is left behind";

    // A folder where the file should go, and a parent that is a file: both refused, nothing changes.
    QDir(dir.path()).mkdir(QStringLiteral("taken"));
    EXPECT_THROW(writeFileAtomically(dir.filePath(QStringLiteral("taken")), "x"), FileWriteException);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken"))).isDir());
    EXPECT_THROW(writeFileAtomically(path + QStringLiteral("/inside.json"), "x"), FileWriteException);
    EXPECT_EQ(contents(path), QByteArray("second, longer"));
}

TEST(DesktopFiles, OpensOnlyWebAddresses) {
    DesktopFiles& desktop = DesktopFiles::current();
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "https://",
                                "mailto:a@example.org", "ftp://example.org/x"}) {
        SCOPED_TRACE(address);
        QFuture<bool> opened = desktop.openAddress(QUrl(QString::fromLatin1(address)));
        ASSERT_TRUE(waitUntil([&] { return opened.isFinished(); }));
        EXPECT_FALSE(opened.result());
    }
    EXPECT_FALSE(desktop.documentsFolder().isEmpty());
}
