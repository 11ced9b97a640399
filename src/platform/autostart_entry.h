// The XDG autostart entry that starts the app without a window at login, so that reminders
// come also before the user opens it. It carries the launcher entry's identity and names
// the running executable, as that entry does. The desktop's autostart settings turn it off by
// deleting the file or by marking it (Hidden=true, X-GNOME-Autostart-enabled=false): keeping
// the entry current rewrites only its command and folder, and a marker file remembers that
// the entry was made once, so an entry the user deleted is never made again. Nothing here
// fails its caller: a failure ends in a debug log line.
#pragma once

#include <QString>

namespace kelvarin {

// The start-up flag of a start without a window.
inline constexpr char backgroundFlag[] = "--background";

enum class AutostartOutcome {
    written, // made for the first time
    current, // already named this executable
    updated, // named another executable, or lacked the flag
    leftOff, // made once and deleted since: the user turned it off
    failed,
};

// The entry that starts `executable` with the background flag.
[[nodiscard]] QString autostartEntryText(const QString& executable);
// `current` with its command and folder set for `executable`, every other line kept (the
// marks that turn it off among them); the text unchanged when it names them already.
[[nodiscard]] QString updatedAutostartEntry(const QString& current, const QString& executable);

// Makes the entry at `entry` for `executable`, or brings it up to date; see the file comment.
AutostartOutcome ensureAutostartEntry(const QString& entry, const QString& marker, const QString& executable);

// The entry in the user's autostart folder, named by the app's identity, and its marker
// beside the launcher entry's.
[[nodiscard]] QString defaultAutostartEntry();
[[nodiscard]] QString defaultAutostartMarker();

} // namespace kelvarin
