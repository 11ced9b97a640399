// What the kernel says of this process's POSIX locks on a file. SQLite keeps its locks as
// POSIX locks, which belong to the process: closing any descriptor of the file anywhere in
// the process drops them all, and another process may then take the file for its own and
// delete the WAL under the connection that is still writing into it.
#pragma once

#include <QString>

#include <optional>

namespace kelvarin {

// The device and inode of a file, none when it does not exist. A stat only: never opened.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
[[nodiscard]] std::optional<FileIdentity> fileIdentity(const QString& path);

// False only when the kernel's list of locks (/proc/locks) can be read and shows no POSIX
// lock of this process on the file; true also when that cannot be told.
[[nodiscard]] bool holdsPosixLock(const QString& path);

// The same over the text of such a list, for the given process and file.
[[nodiscard]] bool listsPosixLock(const QByteArray& locks, qint64 pid, const FileIdentity& file);

// The device of the file system that holds `path` (absolute, links resolved), as a text of
// /proc/self/mountinfo names it: that of the mount on the longest mount point above the
// path, the later of two on one point (it covers the earlier). None when no mount holds it.
[[nodiscard]] std::optional<unsigned long long> mountDeviceOf(const QByteArray& mountinfo,
                                                              const QString& path);

// Whether the list shows a POSIX lock of `pid` on `file` (found at `path`). The list names a
// file by its file system's device, which stat() does not give on btrfs (a device per
// subvolume) or overlay: the mount's device from `mountinfo` counts too, and a file whose
// mount cannot be found counts as locked.
[[nodiscard]] bool showsPosixLock(const QByteArray& locks, const QByteArray& mountinfo, qint64 pid,
                                  const FileIdentity& file, const QString& path);

// Has every database worker look at its locks before its next request, and take them back
// when they are gone (by opening its connection again: closing it first writes what its WAL
// holds into the file). Call it, then make a request, after something in the process may
// have opened the database's files (a file dialog, a read of a file the user chose). Without
// an ask, a worker looks every few seconds, and at the WAL before every request.
void askLockCheck();

} // namespace kelvarin
