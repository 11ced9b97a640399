/*
 * Checks how a start-menu link or desktop entry is written and when it is written again. The first
 * tests look at text alone: the PowerShell script, its encoding for the command line and the
 * quoting of Exec values. The ShortcutEnsureTest cases then run ensure() in a temporary folder,
 * where a marker file holds the executable's path from the last successful run. Link, marker and
 * path together decide whether the writer runs, and the marker may be written only after the link
 * is really there.
 */
#include "platform/windows_shortcut.h"

#include "platform_fixture.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;

// Undoes the encoding without the codec under test. Each pair is joined low byte first, so 0xE9
// 0x00 gives U+00E9; the uchar casts keep bytes above 0x7F from turning negative. An odd last byte
// is dropped by the loop's condition.
QString utf16LeText(const QByteArray& bytes) {
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out += QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return out;
}

// Inside a PowerShell single-quoted literal the single quote is the one character that needs
// escaping, by doubling it. So O'Brien becomes O''Brien, the two quotes in it''s become four, and
// $env:X is not expanded.
TEST(ShortcutScript, QuotesEveryValueAsASingleQuotedLiteral) {
    struct Case {
        const char* name;
        QString exe;
        QString expected;
    };
    const QList<Case> cases = {
        {"plain", QStringLiteral("C:\\Apps\\kelvarin.exe"), QStringLiteral("'C:\\Apps\\kelvarin.exe'")},
        {"spaces", QStringLiteral("C:\\Program Files\\My App\\k.exe"),
         QStringLiteral("'C:\\Program Files\\My App\\k.exe'")},
        {"single quotes", QStringLiteral("C:\\Users\\O'Brien\\it''s.exe"),
         QStringLiteral("'C:\\Users\\O''Brien\\it''''s.exe'")},
        {"double quote and dollar stay literal", QStringLiteral("C:\\a \"b\" $env:X.exe"),
         QStringLiteral("'C:\\a \"b\" $env:X.exe'")},
    };
    // These tests build the script without running it, so the runner's answer plays no part.
    const WindowsShortcut shortcut(QStringLiteral("Kelvarin.Barsel.App"),
                                   QStringLiteral("3d7e2c91-5a48-4b0f-8e63-1f9a2b7c4d60"),
                                   [](const QString&) { return QtFuture::makeReadyFuture(true); });
    const QString link = QStringLiteral("C:\\Users\\O'Brien\\Start Menu\\Vemra.lnk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = shortcut.script(link, c.exe).split(u'\n');
        // A fatal check, because the fixed indexes below would read past the end of a shorter
        // script.
        ASSERT_GT(lines.size(), 8);
        EXPECT_EQ(lines[0], QStringLiteral("$Target = ") + c.expected);
        EXPECT_EQ(lines[1], QStringLiteral("$Lnk = 'C:\\Users\\O''Brien\\Start Menu\\Vemra.lnk'"));
        EXPECT_EQ(lines[2], QStringLiteral("$Aumid = 'Kelvarin.Barsel.App'"));
        EXPECT_EQ(lines[3], QStringLiteral("$Clsid = '3d7e2c91-5a48-4b0f-8e63-1f9a2b7c4d60'"));
        // The icon uses the same literal as the target, so its quoting has to follow the same
        // rule.
        EXPECT_EQ(lines[4], QStringLiteral("$Icon = ") + c.expected);
        // Opens a single-quoted here-string, in which PowerShell leaves $ and backticks of the
        // embedded source as they are.
        EXPECT_EQ(lines[5], QStringLiteral("$src = @'"));
    }
}

TEST(ShortcutScript, CompilesTheShellLinkCodeAndCallsIt) {
    const WindowsShortcut shortcut(QStringLiteral("A.B"), QStringLiteral("c"),
                                   [](const QString&) { return QtFuture::makeReadyFuture(true); });
    const QString text = shortcut.script(QStringLiteral("l.lnk"), QStringLiteral("t.exe"));
    // Trimming drops a newline at the end, which would otherwise make an empty string the last
    // line.
    const QStringList lines = text.trimmed().split(u'\n');
    EXPECT_EQ(lines.last(),
              QStringLiteral("[StartMenuShortcut]::Create($Target, $Lnk, $Aumid, $Clsid, $Icon)"));
    // The order matters: the here-string must be closed before Add-Type compiles it, and the type
    // must exist before the last line calls Create.
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Add-Type -TypeDefinition $src"));
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("'@"));
    // The here-string ends only at its own closing line.
    EXPECT_EQ(text.count(QStringLiteral("\n'@")), 1);
    // contains() compares case by default, so the GUIDs must stand in the script with just these
    // upper-case letters.
    for (const char* guid : {"00021401-0000-0000-C000-000000000046", "000214F9-0000-0000-C000-000000000046",
                             "886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99", "0000010B-0000-0000-C000-000000000046",
                             "9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3"})
        EXPECT_TRUE(text.contains(QLatin1String(guid))) << guid;
    EXPECT_TRUE(text.contains(QStringLiteral("new PropertyKey(AppUserModel, 5)")));
    EXPECT_TRUE(text.contains(QStringLiteral("new PropertyKey(AppUserModel, 26)")));
    EXPECT_TRUE(text.contains(QStringLiteral("vt = 31;")));
    EXPECT_TRUE(text.contains(QStringLiteral("vt = 72;")));
}

TEST(ShortcutScript, EncodedCommandIsBase64OfUtf16LittleEndian) {
    // The length is given because the bytes hold zeros; a QByteArray made from the bare pointer
    // would end after the first letter.
    EXPECT_EQ(Utf16LeCodec::encode(QStringLiteral("ab")), QByteArray("\x61\x00\x62\x00", 4));
    // U+1F600 lies outside the 16-bit range and becomes the surrogates D83D and DE00. Written low
    // byte first they give 3D D8 00 DE, which makes six bytes with the two for U+00E9.
    EXPECT_EQ(Utf16LeCodec::encode(QString::fromUtf16(u"\u00e9\U0001F600")),
              QByteArray("\xe9\x00\x3d\xd8\x00\xde", 6));

    const QString script = QStringLiteral("$Target = 'C:\\O''Brien\\Ünï code.exe'\n");
    const QStringList args = WindowsShortcut::powerShellArguments(script);
    // Fatal, since args[7] is read below: seven fixed switches and then the encoded script.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args.mid(0, 7), (QStringList{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                           "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
    EXPECT_EQ(utf16LeText(QByteArray::fromBase64(args[7].toLatin1())), script);
    // The two letters become the four bytes 61 00 62 00, and Base64 turns these into eight
    // characters, two of them padding.
    EXPECT_EQ(WindowsShortcut::powerShellArguments(QStringLiteral("ab"))[7], QStringLiteral("YQBiAA=="));
}

// A path is escaped twice, once for the quoting of Exec and once for the string value of a desktop
// file. Parsing has to undo both in the reverse order and give back the path as one argument,
// spaces included.
TEST(DesktopExec, EveryPathSurvivesBothReadings) {
    const QList<QString> paths = {
        QStringLiteral("/usr/bin/kelvarin"),
        QStringLiteral("/opt/My App/kelvarin"),
        QStringLiteral("/home/o'brien/\"quoted\"/app"),
        QStringLiteral("/tmp/$HOME/`id`/back\\slash"),
        QStringLiteral("/tmp/100% sure/%f"),
        QStringLiteral("/tmp/tab\there/new\nline/cr\rx"),
        QStringLiteral(" /leading space"),
        QStringLiteral("/tmp/ünï/😀/;|&<>*?#()~"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QString value = desktopExecValue(path);
        // A raw line break would end the Exec line in the middle of the path.
        EXPECT_FALSE(value.contains(u'\n'));
        EXPECT_EQ(parseDesktopExec(value), QStringList{path});
    }
}

TEST(DesktopExec, WritesTheQuotingTheRulesAsk) {
    EXPECT_EQ(desktopExecValue(QStringLiteral("/opt/My App/k")), QStringLiteral("\"/opt/My App/k\""));
    // A backslash is escaped for the quoting and again for the string: four in the file.
    EXPECT_EQ(desktopExecValue(QStringLiteral("/a\\b")), QStringLiteral("\"/a\\\\\\\\b\""));
    // The quote, the dollar and the backtick each get a backslash from the quoting, which the
    // string rule then doubles, so two stand before each in the file. The percent sign is doubled
    // instead, since a single one starts a field code.
    EXPECT_EQ(desktopExecValue(QStringLiteral("/a\"$`%")), QStringLiteral("\"/a\\\\\"\\\\$\\\\`%%\""));
    // Two spaces in a row part the arguments without adding an empty one.
    EXPECT_EQ(parseDesktopExec(QStringLiteral("a \"b c\"  d")), (QStringList{"a", "b c", "d"}));
    // A quote that is not closed makes the whole value unreadable, and no partial list comes back.
    // A field code such as %f is refused in the same way.
    EXPECT_EQ(parseDesktopExec(QStringLiteral("\"open")), std::nullopt);
    EXPECT_EQ(parseDesktopExec(QStringLiteral("app %f")), std::nullopt);
}

// Gives each test a temporary folder and a writer that stands in for PowerShell. The answer of the
// writer and the making of the link are set apart, so a test can let the two contradict each
// other.
class ShortcutEnsureTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A writer that records its calls and creates the link when told to.
    WindowsShortcut recording(bool answer, bool createLink) {
        // The writer holds this, so the returned shortcut must not be used after the fixture is
        // gone.
        return WindowsShortcut::withWriter(
            QStringLiteral("A"), QStringLiteral("C"),
            [this, answer, createLink](const QString& link, const QString& exe) {
                m_calls.append(exe);
                if (createLink) {
                    // An empty file is enough for a link here. Opening a file makes no folders, so
                    // this succeeds only once ensure() has made the link's folder.
                    QFile f(link);
                    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                }
                return QtFuture::makeReadyFuture(answer);
            });
    }
    static QString read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    // ASSERT_TRUE leaves just this function, which must return void for it to compile; the calling
    // test goes on.
    static void write(const QString& file, const QByteArray& content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QTemporaryDir m_dir;
    QStringList m_calls;
};

TEST_F(ShortcutEnsureTest, MakesTheLinkOnceAndAgainWhenTheExecutableMoves) {
    const QString link = path(QStringLiteral("menu/programs/Vemra.lnk"));
    const QString marker = path(QStringLiteral("data/Vemra/shortcut-target.txt"));
    auto shortcut = recording(true, true);

    EXPECT_TRUE(await(shortcut.ensure(link, marker, QStringLiteral("/opt/k/app"))));
    EXPECT_EQ(m_calls, QStringList{"/opt/k/app"});
    EXPECT_EQ(read(marker), QStringLiteral("/opt/k/app"));

    // Link and marker both fit now, so the writer stays unused. The second marker has spaces and a
    // line end around the path, which must be trimmed before comparing.
    EXPECT_TRUE(await(shortcut.ensure(link, marker, QStringLiteral("/opt/k/app"))));
    write(marker, "  /opt/k/app \r\n");
    EXPECT_TRUE(await(shortcut.ensure(link, marker, QStringLiteral("/opt/k/app"))));
    EXPECT_EQ(m_calls.size(), 1) << "a matching marker starts nothing";

    // The link still exists, but the marker names another path, and that alone is enough to run
    // the writer and renew the marker.
    EXPECT_TRUE(await(shortcut.ensure(link, marker, QStringLiteral("/new place/app"))));
    EXPECT_EQ(m_calls.size(), 2);
    EXPECT_EQ(read(marker), QStringLiteral("/new place/app"));

    // The reverse case: the marker fits and the link is gone, so the marker by itself must not
    // settle the question.
    QFile::remove(link);
    EXPECT_TRUE(await(shortcut.ensure(link, marker, QStringLiteral("/new place/app"))));
    EXPECT_EQ(m_calls.size(), 3) << "a missing link is made again";
}

TEST_F(ShortcutEnsureTest, AFailedRunWritesNoMarker) {
    struct Case {
        const char* name;
        bool answer;
        bool createLink;
    };
    // Success needs both a true answer and a link on disk. A marker written after half a success
    // would match at the next start and keep the link from being tried again. Each case has a
    // folder of its own, so the first leaves nothing for the second.
    for (const Case& c : {Case{"runner fails", false, true}, Case{"no link after success", true, false}}) {
        SCOPED_TRACE(c.name);
        const QString link = path(QString::fromLatin1(c.name) + QStringLiteral("/Vemra.lnk"));
        const QString marker = path(QString::fromLatin1(c.name) + QStringLiteral("/marker.txt"));
        EXPECT_FALSE(await(recording(c.answer, c.createLink).ensure(link, marker, QStringLiteral("/x"))));
        EXPECT_FALSE(QFile::exists(marker));
    }
}

TEST_F(ShortcutEnsureTest, ARunnerGetsTheScriptAndAFailureIsCaught) {
    QStringList scripts;
    const WindowsShortcut shortcut(QStringLiteral("A.B"), QStringLiteral("C"), [&](const QString& script) {
        scripts.append(script);
        return QtFuture::makeReadyFuture(true); // but makes no link
    });
    // The runner answers true but makes no link, so the result is false, although the script was
    // handed over once.
    EXPECT_FALSE(await(shortcut.ensure(path("l.lnk"), path("m.txt"), QStringLiteral("/o'k/app"))));
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].startsWith(QStringLiteral("$Target = '/o''k/app'\n")));

    // This writer throws straight from the call and returns no future, and ensure() has to turn
    // that into false as well.
    const auto throwing = WindowsShortcut::withWriter(
        QStringLiteral("A"), QStringLiteral("C"),
        [](const QString&, const QString&) -> QFuture<bool> { throw std::runtime_error("boom"); });
    EXPECT_FALSE(await(throwing.ensure(path("t.lnk"), path("t.txt"), QStringLiteral("/x"))));

    // A link folder that cannot be made: a plain file stands where the folder should be.
    write(path("file"), "x");
    // If the writer were reached here, its own check on opening the link would fail the test, so
    // ensure() has to give up at the folder.
    EXPECT_FALSE(await(recording(true, true).ensure(path("file/sub/l.lnk"), path("m2.txt"), "/x")));
}

TEST_F(ShortcutEnsureTest, TheDesktopEntryLaunchesTheExecutableUnderTheAppsIdentity) {
    const QString link = path(QStringLiteral("applications/Kelvarin.Barsel.App.desktop"));
    const QString marker = path(QStringLiteral("Vemra/shortcut-target.txt"));
    // The space and the quotes make the two lines differ: Path holds the folder as it is, while
    // Exec needs quoting and escapes.
    const QString exe = QStringLiteral("/opt/Vemra \"beta\"/bin/kelvarin");
    auto shortcut =
        WindowsShortcut::withDesktopEntry(QStringLiteral("Kelvarin.Barsel.App"), QStringLiteral("C"));
    ASSERT_TRUE(await(shortcut.ensure(link, marker, exe)));
    EXPECT_EQ(read(marker), exe);

    const QStringList lines = read(link).split(u'\n');
    EXPECT_EQ(lines[0], QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Vemra")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Path=/opt/Vemra \"beta\"/bin")));
    const auto exec =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("Exec="); });
    // Must come before exec is read, since an end iterator may not be dereferenced.
    ASSERT_NE(exec, lines.end());
    // Skips the five characters of "Exec=" and reads the rest back as one argument.
    EXPECT_EQ(parseDesktopExec(exec->mid(5)), QStringList{exe});
    // The icon the entry names lies in the icon theme's folder beside the applications folder.
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=Kelvarin.Barsel.App")));
    const QString icon = path(QStringLiteral("icons/hicolor/scalable/apps/Kelvarin.Barsel.App.svg"));
    EXPECT_EQ(appIconPathFor(link), icon);
    QFile svg(icon);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_EQ(svg.readAll(), appIconSvg());
    // An entry from before the icon is written again, icon and all.
    svg.close();
    ASSERT_TRUE(QFile::remove(icon));
    // Link, marker and executable are unchanged, so the missing icon alone must cause the new run.
    ASSERT_TRUE(await(shortcut.ensure(link, marker, exe)));
    EXPECT_TRUE(QFile::exists(icon));
    // Just the endings are compared, because the folders before them depend on the user's
    // environment.
    EXPECT_TRUE(WindowsShortcut::defaultLink().endsWith(QStringLiteral("/Kelvarin.Barsel.App.desktop")));
    EXPECT_TRUE(WindowsShortcut::defaultMarker().endsWith(QStringLiteral("/Vemra/shortcut-target.txt")));
}

} // namespace
} // namespace kelvarin
