#include "data/file_locks.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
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

namespace {

// A mount point as mountinfo writes it: space, tab, newline and backslash as octal escapes.
QByteArray unescapedMountPoint(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

bool isUnder(const QByteArray& path, const QByteArray& mountPoint) {
    if (mountPoint == "/")
        return path.startsWith('/');
    return path.startsWith(mountPoint) &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// A file of the kernel's that tells no size: read to its end; empty when it cannot be read.
QByteArray kernelText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

std::optional<unsigned long long> mountDeviceOf(const QByteArray& mountinfo, const QString& path) {
    // "<id> <parent> <major>:<minor> <root> <mount point> <options> ...", the device in decimal.
    const QByteArray wanted = QFile::encodeName(path);
    std::optional<unsigned long long> device;
    qsizetype longest = -1;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOk = false;
        bool minorOk = false;
        const uint maj = numbers.size() == 2 ? numbers[0].toUInt(&majorOk) : 0;
        const uint min = numbers.size() == 2 ? numbers[1].toUInt(&minorOk) : 0;
        const QByteArray point = unescapedMountPoint(fields[4]);
        if (!majorOk || !minorOk || !isUnder(wanted, point) || point.size() < longest)
            continue;
        longest = point.size();
        device = static_cast<unsigned long long>(makedev(maj, min));
    }
    return device;
}

bool showsPosixLock(const QByteArray& locks, const QByteArray& mountinfo, qint64 pid,
                    const FileIdentity& file, const QString& path) {
    if (listsPosixLock(locks, pid, file))
        return true;
    const std::optional<unsigned long long> device = mountDeviceOf(mountinfo, path);
    return !device || listsPosixLock(locks, pid, FileIdentity{*device, file.inode});
}

bool holdsPosixLock(const QString& path) {
    const std::optional<FileIdentity> file = fileIdentity(path);
    if (!file)
        return true;
    const QByteArray locks = kernelText(QStringLiteral("/proc/locks"));
    if (locks.isEmpty())
        return true;
    // The mount table is read only where stat()'s device is not the one the list names.
    if (listsPosixLock(locks, ::getpid(), *file))
        return true;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return true;
    return showsPosixLock(locks, kernelText(QStringLiteral("/proc/self/mountinfo")), ::getpid(), *file,
                          canonical);
}

} // namespace kelvarin
