// The app's own launcher entry, which desktop notifications need to carry the app's
// identity: a Start Menu link on Windows (made by a PowerShell script), an XDG desktop
// entry elsewhere. A marker file remembers the executable the entry was made for, so the
// entry is rewritten only when it is missing or the executable has moved. Nothing here
// fails its caller: every failure ends in false and a debug log line.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvarin {

// The identity that notifications and the launcher entry share.
namespace app_identity {
inline constexpr char16_t displayName[] = u"Vemra";
inline constexpr char16_t aumid[] = u"Kelvarin.Barsel.App";
inline constexpr char16_t activatorClsid[] = u"3d7e2c91-5a48-4b0f-8e63-1f9a2b7c4d60";
} // namespace app_identity

// Each UTF-16 code unit as two bytes, low byte first, without a byte-order mark.
struct Utf16LeCodec {
    [[nodiscard]] static QByteArray encode(const QString& text);
};

class WindowsShortcut {
public:
    // Runs a script text; true when it succeeded.
    using Runner = std::function<QFuture<bool>(const QString& script)>;
    // Writes the launcher entry at `link` for `executable`; true when it succeeded.
    using LinkWriter = std::function<QFuture<bool>(const QString& link, const QString& executable)>;

    // The Windows form: the link is made by `script` run through `runner`.
    WindowsShortcut(QString aumid, QString clsid, Runner runner);
    // Any other way to write the entry (the desktop entry on Linux, a fake in tests).
    [[nodiscard]] static WindowsShortcut withWriter(QString aumid, QString clsid, LinkWriter writer);
    // The XDG desktop entry (`writeDesktopEntry`); an entry without its icon is written again.
    [[nodiscard]] static WindowsShortcut withDesktopEntry(QString aumid, QString clsid);

    // The form for the platform the app runs on, with the app's identity.
    [[nodiscard]] static WindowsShortcut forThisPlatform();

    // True when the entry exists for `executable` (already, or made now). The marker is
    // written only after the entry was made.
    [[nodiscard]] QFuture<bool> ensure(const QString& link, const QString& marker,
                                       const QString& executable) const;

    // The PowerShell text that makes the link through the shell's COM interfaces.
    [[nodiscard]] QString script(const QString& link, const QString& executable) const;

    // The arguments PowerShell is started with for a script: hidden, without profile,
    // the script as Base64 of its UTF-16LE bytes.
    [[nodiscard]] static QStringList powerShellArguments(const QString& script);
    // Starts PowerShell (Windows only; elsewhere answers false).
    [[nodiscard]] static QFuture<bool> runPowerShell(const QString& script);

    // The link and marker files of this platform.
    [[nodiscard]] static QString defaultLink();
    [[nodiscard]] static QString defaultMarker();

    [[nodiscard]] const QString& aumid() const { return m_aumid; }
    [[nodiscard]] const QString& clsid() const { return m_clsid; }

private:
    WindowsShortcut(QString aumid, QString clsid);

    QString m_aumid;
    QString m_clsid;
    LinkWriter m_writer;
    // What besides the link and the marker an entry needs to count as made; none: nothing.
    std::function<bool(const QString& link)> m_complete;
};

// The script of WindowsShortcut::script for any identity.
[[nodiscard]] QString shortcutScript(const QString& aumid, const QString& clsid, const QString& link,
                                     const QString& executable);
// A PowerShell single-quoted literal: quotes around the value, each quote inside doubled.
[[nodiscard]] QString powerShellLiteral(const QString& value);

// The desktop entry that launches `executable` under the app's identity, with the app's icon
// (`app_identity::aumid` as its icon name).
[[nodiscard]] QString desktopEntryText(const QString& executable);
// The app's icon as scalable image text, and where the desktop entry at `link` (in an
// applications folder) has it installed: the icon theme's folder beside that one.
[[nodiscard]] QByteArray appIconSvg();
[[nodiscard]] QString appIconPathFor(const QString& link);
// The Exec value for one program without arguments: the path as a quoted argument, then
// escaped as a desktop-entry string, so any character survives both readings.
[[nodiscard]] QString desktopExecValue(const QString& executable);
// Reads an Exec value back into its arguments (string escapes first, then the quoting);
// nothing when the quoting is broken.
[[nodiscard]] std::optional<QStringList> parseDesktopExec(const QString& value);
// Writes the desktop entry for `executable` at `link`, replacing the file atomically, and
// installs the app's icon where the entry's icon name finds it.
[[nodiscard]] bool writeDesktopEntry(const QString& link, const QString& executable);

} // namespace kelvarin
