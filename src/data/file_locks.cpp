#include "data/file_locks.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kelvarin {

std::optional<FileIdentity> fileIdentity(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino)};
}

bool listsPosixLock(const QByteArray& locks, qint64 pid, const FileIdentity& file) {
    // "<n>: POSIX  ADVISORY  READ <pid> <major>:<minor>:<inode> <start> <end>", the device in
    // hexadecimal; a waiting request reads "<n>: -> POSIX ..." and holds nothing.
    const QByteArray where = QByteArray::number(major(file.device), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(minor(file.device), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(file.inode);
    const QByteArray owner = QByteArray::number(pid);
    for (const QByteArray& line : locks.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 6 && words[1] == "POSIX" && words[4] == owner && words[5] == where)
            return true;
    }
    return false;
}

bool holdsPosixLock(const QString& path) {
    const std::optional<FileIdentity> file = fileIdentity(path);
    if (!file)
        return true;
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return true;
    // A file of the kernel's that tells no size: read to its end.
    const QByteArray locks = list.readAll();
    if (locks.isEmpty())
        return true;
    return listsPosixLock(locks, ::getpid(), *file);
}

} // namespace kelvarin
