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

// Has every database worker look at its locks before its next request, and take them back
// when they are gone (by opening its connection again: closing it first writes what its WAL
// holds into the file). Call it, then make a request, after something in the process may
// have opened the database's files (a file dialog, a read of a file the user chose). Without
// an ask, a worker looks every few seconds, and at the WAL before every request.
void askLockCheck();

} // namespace kelvarin
