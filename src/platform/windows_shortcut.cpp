/*
 * Decides whether the launcher entry has to be made and makes it. Control enters at ensure, which
 * looks at the link, the marker and an optional further condition, calls the writer the object was
 * built with, and records the executable in the marker once the link is there. On Windows that
 * writer runs a generated PowerShell script that compiles the C# source and calls its Create
 * method; elsewhere it writes the icon and the desktop entry as files. The free functions build
 * and quote the texts for both ways, and parseDesktopExec undoes what desktopExecValue does.
 */
#include "platform/windows_shortcut.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "core/job_pool.h"

#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#endif

#include <stdexcept>

namespace kelvarin {

namespace {

// The C# half of the script. The two properties make the shell route notifications of
// this identity to the app, and presses back to its activator.
const char* const kShortcutSource = R"CS(using System;
using System.Runtime.InteropServices;
using System.Text;

[ComImport, Guid("00021401-0000-0000-C000-000000000046")]
class CShellLink {}

[ComImport, InterfaceType(ComInterfaceType.InterfaceIsIUnknown), Guid("000214F9-0000-0000-C000-000000000046")]
interface IShellLinkW {
    void GetPath([Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder pszFile, int cch, IntPtr pfd, uint fFlags);
    void GetIDList(out IntPtr ppidl);
    void SetIDList(IntPtr pidl);
    void GetDescription([Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder pszName, int cch);
    void SetDescription([MarshalAs(UnmanagedType.LPWStr)] string pszName);
    void GetWorkingDirectory([Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder pszDir, int cch);
    void SetWorkingDirectory([MarshalAs(UnmanagedType.LPWStr)] string pszDir);
    void GetArguments([Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder pszArgs, int cch);
    void SetArguments([MarshalAs(UnmanagedType.LPWStr)] string pszArgs);
    void GetHotkey(out ushort pwHotkey);
    void SetHotkey(ushort wHotkey);
    void GetShowCmd(out int piShowCmd);
    void SetShowCmd(int iShowCmd);
    void GetIconLocation([Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder pszIconPath, int cch, out int piIcon);
    void SetIconLocation([MarshalAs(UnmanagedType.LPWStr)] string pszIconPath, int iIcon);
    void SetRelativePath([MarshalAs(UnmanagedType.LPWStr)] string pszPathRel, uint dwReserved);
    void Resolve(IntPtr hwnd, uint fFlags);
    void SetPath([MarshalAs(UnmanagedType.LPWStr)] string pszFile);
}

[ComImport, InterfaceType(ComInterfaceType.InterfaceIsIUnknown), Guid("886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99")]
interface IPropertyStore {
    void GetCount(out uint cProps);
    void GetAt(uint iProp, out PropertyKey pkey);
    void GetValue(ref PropertyKey key, out PropVariant pv);
    void SetValue(ref PropertyKey key, ref PropVariant pv);
    void Commit();
}

[ComImport, InterfaceType(ComInterfaceType.InterfaceIsIUnknown), Guid("0000010B-0000-0000-C000-000000000046")]
interface IPersistFile {
    void GetClassID(out Guid pClassID);
    [PreserveSig] int IsDirty();
    void Load([MarshalAs(UnmanagedType.LPWStr)] string pszFileName, uint dwMode);
    void Save([MarshalAs(UnmanagedType.LPWStr)] string pszFileName, [MarshalAs(UnmanagedType.Bool)] bool fRemember);
    void SaveCompleted([MarshalAs(UnmanagedType.LPWStr)] string pszFileName);
    void GetCurFile([MarshalAs(UnmanagedType.LPWStr)] out string ppszFileName);
}

[StructLayout(LayoutKind.Sequential, Pack = 4)]
struct PropertyKey {
    public Guid fmtid;
    public uint pid;
    public PropertyKey(Guid f, uint p) { fmtid = f; pid = p; }
}

[StructLayout(LayoutKind.Explicit)]
struct PropVariant {
    [FieldOffset(0)] public ushort vt;
    [FieldOffset(8)] public IntPtr p;
}

public static class StartMenuShortcut {
    static readonly Guid AppUserModel = new Guid("9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3");

    public static void Create(string target, string lnk, string aumid, string clsid, string icon) {
        IShellLinkW link = (IShellLinkW)new CShellLink();
        link.SetPath(target);
        link.SetWorkingDirectory(System.IO.Path.GetDirectoryName(target));
        link.SetDescription("Vemra");
        if (!string.IsNullOrEmpty(icon)) link.SetIconLocation(icon, 0);

        IPropertyStore store = (IPropertyStore)link;
        PropertyKey idKey = new PropertyKey(AppUserModel, 5);
        PropVariant idValue = new PropVariant();
        idValue.vt = 31;
        idValue.p = Marshal.StringToCoTaskMemUni(aumid);
        store.SetValue(ref idKey, ref idValue);
        Marshal.FreeCoTaskMem(idValue.p);

        PropertyKey clsidKey = new PropertyKey(AppUserModel, 26);
        PropVariant clsidValue = new PropVariant();
        clsidValue.vt = 72;
        byte[] bytes = new Guid(clsid).ToByteArray();
        clsidValue.p = Marshal.AllocCoTaskMem(16);
        Marshal.Copy(bytes, 0, clsidValue.p, 16);
        store.SetValue(ref clsidKey, ref clsidValue);
        Marshal.FreeCoTaskMem(clsidValue.p);

        store.Commit();
        ((IPersistFile)link).Save(lnk, true);
    }
}
)CS";

// Gives an answer that is known at once the same shape as one from a running script.
QFuture<bool> ready(bool value) {
    return QtFuture::makeReadyFuture(value);
}

void logFailure(const QString& text) {
    qDebug().noquote() << QStringLiteral("Could not make the Barsel Start Menu shortcut: ") + text;
}

// A marker that cannot be opened counts as naming another program, which makes ensure write the
// entry again. Blanks and line ends around the stored path are dropped before the exact
// comparison.
bool markerNames(const QString& marker, const QString& executable) {
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.readAll()).trimmed() == executable;
}

void makeFolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder is already there, so this throws only on a real
    // failure. Callers inside ensure rely on its handlers to turn the exception into false.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QString(QStringLiteral("Could not create the folder ") + folder).toStdString());
}

void writeMarker(const QString& marker, const QString& executable) {
    makeFolderOf(marker);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure at any of
    // the three steps leaves an earlier marker whole.
    QSaveFile file(marker);
    if (!file.open(QIODevice::WriteOnly) || file.write(executable.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error(
            QString(QStringLiteral("Could not write ") + marker + QStringLiteral(": ") + file.errorString())
                .toStdString());
}

// A value of a desktop entry's string type: backslash and control characters escaped,
// a leading space kept.
QString desktopString(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The backslash is doubled so that a reader can tell it from the escapes added here: a
        // backslash followed by n in the value comes out as \\n, while a line feed comes out as
        // \n. A blank needs its escape only in first place, because blanks after the equals sign
        // of an entry are ignored.
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

// Undoes desktopString in one pass from the left. In \\n the first two characters are taken
// together, so the result is a backslash and an n, not a line feed.
std::optional<QString> readDesktopString(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\') {
            out += c;
            continue;
        }
        // Steps onto the escaped character, so the loop does not read it a second time. A
        // backslash at the very end has nothing to escape and makes the whole text invalid.
        if (++i == value.size())
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case u'\\':
            out += u'\\';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u's':
            out += u' ';
            break;
        // An unknown escape keeps both characters. A quoted argument holding \$ with a single
        // backslash therefore still reaches parseDesktopExec as \$ and is read there as a dollar
        // sign.
        default:
            out += u'\\';
            out += value.at(i); // left for the quoting rules
        }
    }
    return out;
}

} // namespace

QByteArray Utf16LeCodec::encode(const QString& text) {
    // For example, A (U+0041) becomes the bytes 41 00 and the euro sign (U+20AC) becomes AC 20. A
    // character outside the basic plane is two code units in a QString and so gives four bytes.
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// For example, it's becomes 'it''s'. Inside single quotes PowerShell expands neither $ nor the
// backtick, so a folder name containing a dollar sign stays as it is.
QString powerShellLiteral(const QString& value) {
    QString doubled = value;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

// Leaves m_writer empty, so whoever uses this constructor must set it before ensure is called. An
// empty m_complete is allowed and means no further condition.
WindowsShortcut::WindowsShortcut(QString aumid, QString clsid)
    : m_aumid(std::move(aumid))
    , m_clsid(std::move(clsid)) {}

WindowsShortcut::WindowsShortcut(QString aumid, QString clsid, Runner runner)
    : WindowsShortcut(std::move(aumid), std::move(clsid)) {
    // The identity is copied from the members because the delegated constructor has already moved
    // the parameters away. Nothing captures this, so the object can be copied or moved, and the
    // writer stays valid.
    m_writer = [aumid = m_aumid, clsid = m_clsid, runner = std::move(runner)](const QString& link,
                                                                              const QString& executable) {
        return runner(shortcutScript(aumid, clsid, link, executable));
    };
}

// The writer is handed only the link and the executable. One that needs the identity has to bring
// it along, as the script writer above does.
WindowsShortcut WindowsShortcut::withWriter(QString aumid, QString clsid, LinkWriter writer) {
    WindowsShortcut shortcut(std::move(aumid), std::move(clsid));
    shortcut.m_writer = std::move(writer);
    return shortcut;
}

WindowsShortcut WindowsShortcut::withDesktopEntry(QString aumid, QString clsid) {
    // The files are written on the calling thread before the future is returned, so that future is
    // already finished.
    WindowsShortcut shortcut =
        withWriter(std::move(aumid), std::move(clsid), [](const QString& link, const QString& executable) {
            return ready(writeDesktopEntry(link, executable));
        });
    // An entry written before it named an icon is written again, with the icon.
    shortcut.m_complete = [](const QString& link) { return QFileInfo::exists(appIconPathFor(link)); };
    return shortcut;
}

WindowsShortcut WindowsShortcut::forThisPlatform() {
    const QString aumid = QString::fromUtf16(app_identity::aumid);
    const QString clsid = QString::fromUtf16(app_identity::activatorClsid);
#ifdef Q_OS_WIN
    return WindowsShortcut(aumid, clsid, &WindowsShortcut::runPowerShell);
#else
    return withDesktopEntry(aumid, clsid);
#endif
}

// Failures arise in two places: before a future exists, where the try block catches them, and in
// the writer's future or its continuation, where the onFailed handlers do.
QFuture<bool> WindowsShortcut::ensure(const QString& link, const QString& marker,
                                      const QString& executable) const {
    try {
        // The checks stop at the first that fails. If the marker holds /opt/a/app and the
        // executable is now /opt/b/app, the entry is written again even though the link exists.
        if (QFileInfo::exists(link) && markerNames(marker, executable) && (!m_complete || m_complete(link)))
            return ready(true);
        // The script does not create folders itself, so the link's folder has to be there before
        // the writer runs.
        makeFolderOf(link);
        // The continuation holds copies of the three paths and not the object, since a script may
        // finish long after ensure has returned. Launch::Sync runs it on the thread that finishes
        // the future, which is a job pool thread for runPowerShell, or at once if the future is
        // already finished.
        return m_writer(link, executable)
            .then(QtFuture::Launch::Sync,
                  [link, marker, executable](bool ok) {
                      // The writer's word is not enough: the link must also be on disk. Otherwise
                      // the marker stays as it was.
                      if (!ok || !QFileInfo::exists(link))
                          return false;
                      // If this throws, the handler below answers false although the link has been
                      // made.
                      writeMarker(marker, executable);
                      return true;
                  })
            .onFailed([](const std::exception& e) {
                logFailure(QString::fromUtf8(e.what()));
                return false;
            })
            .onFailed([] {
                // Reached only by exceptions not derived from std::exception. A false from the
                // handler above passes through unchanged.
                logFailure(QStringLiteral("unknown failure"));
                return false;
            });
    } catch (const std::exception& e) {
        logFailure(QString::fromUtf8(e.what()));
        return ready(false);
    }
}

QString WindowsShortcut::script(const QString& link, const QString& executable) const {
    return shortcutScript(m_aumid, m_clsid, link, executable);
}

// Each value enters the script as a single-quoted literal assigned to a variable, so the C# source
// stays the same for every path and identity.
QString shortcutScript(const QString& aumid, const QString& clsid, const QString& link,
                       const QString& executable) {
    QString out;
    out += QStringLiteral("$Target = ") + powerShellLiteral(executable) + u'\n';
    out += QStringLiteral("$Lnk = ") + powerShellLiteral(link) + u'\n';
    out += QStringLiteral("$Aumid = ") + powerShellLiteral(aumid) + u'\n';
    out += QStringLiteral("$Clsid = ") + powerShellLiteral(clsid) + u'\n';
    // The program supplies its own icon: Create passes this path to SetIconLocation with index 0,
    // the first icon in the file.
    out += QStringLiteral("$Icon = ") + powerShellLiteral(executable) + u'\n';
    // In a single-quoted here-string PowerShell takes the C# text literally, with its quotes and
    // dollar signs. The closing mark must stand at the start of a line, which the line feed at the
    // end of the source provides.
    out += QStringLiteral("$src = @'\n") + QString::fromUtf8(kShortcutSource) + QStringLiteral("'@\n");
    out += QStringLiteral("Add-Type -TypeDefinition $src\n");
    // All five parameters of Create are strings, so a wrong order here would still compile. The
    // call must follow Add-Type, which defines the class.
    out += QStringLiteral("[StartMenuShortcut]::Create($Target, $Lnk, $Aumid, $Clsid, $Icon)\n");
    return out;
}

// Base64 contains no blanks or quotes, so the script needs no quoting for the command line; the
// script A, bytes 41 00, becomes QQA=. Windows limits a command line to 32,767 characters and each
// script character takes about 2.7 of them, which leaves room for a script of roughly 12,000.
QStringList WindowsShortcut::powerShellArguments(const QString& script) {
    return {QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
            QStringLiteral("-WindowStyle"),     QStringLiteral("Hidden"),
            QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-EncodedCommand"),  QString::fromLatin1(Utf16LeCodec::encode(script).toBase64())};
}

QFuture<bool> WindowsShortcut::runPowerShell(const QString& script) {
#ifdef Q_OS_WIN
    const QStringList args = powerShellArguments(script);
    // The process is created, awaited and read on one pool thread, which stays blocked until
    // PowerShell ends; the caller's thread does not wait.
    return QtConcurrent::run(&jobPool(), [args] {
        QProcess process;
        process.start(QStringLiteral("powershell.exe"), args);
        // The -1 sets no time limit. waitForFinished also answers false when the program could not
        // be started, so that case needs no check of its own.
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qDebug().noquote() << QStringLiteral("Shortcut script failed: ") +
                                      QString::fromLocal8Bit(process.readAllStandardError());
            return false;
        }
        return true;
    });
#else
    Q_UNUSED(script);
    qDebug().noquote() << QStringLiteral("Shortcut script failed: PowerShell runs on Windows only");
    return ready(false);
#endif
}

QString WindowsShortcut::defaultLink() {
#ifdef Q_OS_WIN
    // The Start Menu shows a link under its file name, hence the display name here and not the
    // identity.
    return qEnvironmentVariable("APPDATA") + QStringLiteral("\\Microsoft\\Windows\\Start Menu\\Programs\\") +
           QString::fromUtf16(app_identity::displayName) + QStringLiteral(".lnk");
#else
    // Named by the identity, so that the desktop-entry hint of a notification finds it.
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + u'/' +
           QString::fromUtf16(app_identity::aumid) + QStringLiteral(".desktop");
#endif
}

QString WindowsShortcut::defaultMarker() {
#ifdef Q_OS_WIN
    return qEnvironmentVariable("APPDATA") + u'\\' + QString::fromUtf16(app_identity::displayName) +
           QStringLiteral("\\shortcut-target.txt");
#else
    // The marker has a folder of the app's own, which may not exist yet; writeMarker creates it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
           QString::fromUtf16(app_identity::displayName) + QStringLiteral("/shortcut-target.txt");
#endif
}

// Quoting comes first and string escaping second, the reverse of how a reader takes them off. The
// path /opt/a$b is first quoted as "/opt/a\$b" and then stored as "/opt/a\\$b"; a backslash in the
// path ends up as four.
QString desktopExecValue(const QString& executable) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : executable) {
        // These four characters keep a special meaning inside a quoted argument, so each gets a
        // backslash.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        // A single percent sign would begin a field code such as %f, so a literal one is doubled.
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return desktopString(quoted);
}

// The stored text "/opt/a\\$b" becomes "/opt/a\$b" after the string step and the argument /opt/a$b
// after the quoting step. An empty value gives an empty list, which differs from the nothing
// returned for broken quoting.
std::optional<QStringList> parseDesktopExec(const QString& value) {
    const std::optional<QString> text = readDesktopString(value);
    if (!text)
        return std::nullopt;
    QStringList args;
    QString current;
    // Tells an empty argument from no argument: a pair of quotes with nothing between them sets
    // this and yields an empty text, while a blank after a blank yields nothing.
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                // Whatever follows the backslash is taken as it is, so an escaped quote does not
                // end the quoted part.
                if (++i == text->size())
                    return std::nullopt;
                current += text->at(i);
            } else if (c == u'%') {
                if (++i == text->size() || text->at(i) != u'%')
                    return std::nullopt; // field codes are not ours
                current += u'%';
            } else {
                current += c;
            }
        } else if (c == u' ') {
            if (inArg)
                args.append(current);
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            // A quote may also open in the middle of an argument: a"b c" is read as the single
            // argument ab c.
            quoted = true;
            inArg = true;
        } else if (c == u'%') {
            if (++i == text->size() || text->at(i) != u'%')
                return std::nullopt;
            current += u'%';
            inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    // The text ended inside quotes, so where the argument stops is unknown.
    if (quoted)
        return std::nullopt;
    // The last argument has no blank after it to close it in the loop.
    if (inArg)
        args.append(current);
    return args;
}

// For /opt/50%/app the line reads Exec=env "/opt/50%%/app": env gets the path after the field
// codes are expanded, when the percent sign is single again.
QString desktopEntryText(const QString& executable) {
    const QString name = QString::fromUtf16(app_identity::displayName);
    // GLib looks for the program under its Exec name before it expands the field codes, so a
    // "%%" there names no file and it refuses the whole entry: such a path goes through env.
    const QString exec =
        (executable.contains(u'%') ? QStringLiteral("env ") : QString()) + desktopExecValue(executable);
    // Path, the working folder, gets the string escapes but no quotes, since the quoting rules
    // belong to Exec alone. The Icon value must equal the file name that appIconPathFor builds,
    // without its suffix, or the icon is not found.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=") +
           name + QStringLiteral("\nExec=") + exec + QStringLiteral("\nPath=") +
           desktopString(QFileInfo(executable).absolutePath()) + QStringLiteral("\nIcon=") +
           QString::fromUtf16(app_identity::aumid) +
           QStringLiteral("\nTerminal=false\n"
                          "X-GNOME-UsesNotifications=true\n");
}

QByteArray appIconSvg() {
    // The seed colour's rounded square with a white check mark.
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">\n"
        "  <rect x=\"8\" y=\"8\" width=\"112\" height=\"112\" rx=\"26\" fill=\"#CF5147\"/>\n"
        "  <path d=\"M38 66 L56 84 L92 46\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"12\"\n"
        "        stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
        "</svg>\n");
}

QString appIconPathFor(const QString& link) {
    const QDir applications = QFileInfo(link).absoluteDir();
    // For a link in /home/u/.local/share/applications this gives a file in
    // /home/u/.local/share/icons/hicolor/scalable/apps. cleanPath resolves the two dots and the
    // doubled slash in the text alone, so the folders need not exist yet.
    return QDir::cleanPath(applications.absoluteFilePath(QStringLiteral("../icons/hicolor/scalable/apps/")) +
                           u'/' + QString::fromUtf16(app_identity::aumid) + QStringLiteral(".svg"));
}

namespace {

// Logs and answers false where writeMarker throws, so that writeDesktopEntry can carry on after a
// failed icon.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    // The result is not checked: if the folder is missing, opening the file fails below and is
    // logged there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        logFailure(QStringLiteral("could not write ") + path + QStringLiteral(": ") + file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool writeDesktopEntry(const QString& link, const QString& executable) {
    // The icon first: an entry that names it finds it. Without it the entry still launches.
    (void)writeWhole(appIconPathFor(link), appIconSvg());
    // Only this write decides the answer. If the icon failed, the condition set in
    // withDesktopEntry does not hold, and the next ensure writes both files again.
    return writeWhole(link, desktopEntryText(executable).toUtf8());
}

} // namespace kelvarin
