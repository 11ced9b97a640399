// Matching this process's locks in the kernel's list on file systems whose stat() devices
// are not the ones the list names: texts recorded on a btrfs home with an ext4 loop mount
// in it, and in a container on overlay.
#include "data/file_locks.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace kelvarin {
namespace {

// The third field of each line is the mount's device in decimal, so 0:41 here is the 00:29 that
// the lock texts write in hex. The root and /home are two subvolumes of one btrfs and share that
// device.
const QByteArray kBtrfsMounts =
    "22 1 0:41 /root / rw,relatime shared:1 - btrfs /dev/vda3 "
    "rw,compress=zstd:1,ssd,subvolid=257,subvol=/root\n"
    "23 22 0:41 /home /home rw,relatime shared:2 - btrfs /dev/vda3 "
    "rw,compress=zstd:1,ssd,subvolid=256,subvol=/home\n"
    "60 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "71 23 7:0 / /home/ada/My\\040Docs rw,relatime shared:40 - ext4 /dev/loop0 rw\n";
// After the access kind come the process id and then major:minor:inode, with the device in hex and
// the inode in decimal. Process 4242 holds inodes 263 and 264 on the btrfs and 12 on the loop
// mount; 265 belongs to 5151.
const QByteArray kBtrfsLocks = "1: POSIX  ADVISORY  READ 4242 00:29:263 128 128\n"
                               "2: POSIX  ADVISORY  READ 4242 00:29:264 1073741826 1073742335\n"
                               "3: POSIX  ADVISORY  WRITE 4242 07:00:12 0 EOF\n"
                               "4: POSIX  ADVISORY  READ 5151 00:29:265 128 128\n";
const QByteArray kOverlayMounts =
    "512 480 0:52 / / rw,relatime master:1 - overlay overlay "
    "rw,lowerdir=/var/lib/l/A:/var/lib/l/B,upperdir=/var/lib/u,workdir=/var/lib/w\n"
    "513 512 0:55 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n";
// 00:34 is hex for 0:52, the device of the overlay mount above.
const QByteArray kOverlayLocks = "1: POSIX  ADVISORY  READ 77 00:34:1311 128 128\n";

// Packs a decimal major and minor into the one number that device comparisons use, so dev(7, 0) is
// the loop mount.
unsigned long long dev(unsigned maj, unsigned min) {
    return static_cast<unsigned long long>(makedev(maj, min));
}

TEST(FileLocks, MatchesTheListByTheMountsDevice) {
    // Inode 266 is in no lock line. With a usable mount list it gives false, and the last three
    // rows reuse it so that their true can come only from the rule for doubtful input. A file
    // under "My Docsy" must not fall to the mount on "My Docs", where inode 12 is locked.
    const struct {
        const char* name;
        QByteArray locks;
        QByteArray mounts;
        qint64 pid;
        FileIdentity file; // as stat() gives it
        QString path;
        bool held;
    } cases[] = {
        // stat() gives the subvolume's own device, the list the file system's.
        {"btrfs subvolume",
         kBtrfsLocks,
         kBtrfsMounts,
         4242,
         {dev(0, 43), 263},
         "/home/ada/kelvarin.sqlite",
         true},
        {"btrfs, its -wal",
         kBtrfsLocks,
         kBtrfsMounts,
         4242,
         {dev(0, 43), 264},
         "/home/ada/kelvarin.sqlite-wal",
         true},
        {"btrfs, locks of another process",
         kBtrfsLocks,
         kBtrfsMounts,
         4242,
         {dev(0, 43), 265},
         "/home/ada/kelvarin.sqlite",
         false},
        {"btrfs, no lock",
         kBtrfsLocks,
         kBtrfsMounts,
         4242,
         {dev(0, 43), 266},
         "/home/ada/kelvarin.sqlite",
         false},
        // The inner mount on the longest mount point holds the file, its name unescaped.
        {"ext4 inside btrfs",
         kBtrfsLocks,
         kBtrfsMounts,
         4242,
         {dev(7, 0), 12},
         "/home/ada/My Docs/k.sqlite",
         true},
        {"same inode on the outer btrfs",
         kBtrfsLocks,
         kBtrfsMounts,
         4242,
         {dev(0, 43), 12},
         "/home/ada/My Docsy/k.sqlite",
         false},
        {"overlay", kOverlayLocks, kOverlayMounts, 77, {dev(253, 1), 1311}, "/data/kelvarin.sqlite", true},
        {"overlay, lost",
         kOverlayLocks,
         kOverlayMounts,
         77,
         {dev(253, 1), 1312},
         "/data/kelvarin.sqlite",
         false},
        // Cannot tell: counts as held.
        {"no mount list", kBtrfsLocks, "", 4242, {dev(0, 43), 266}, "/home/ada/kelvarin.sqlite", true},
        {"a garbled mount list",
         kBtrfsLocks,
         "garbage\n22 1 x:y / / rw\n",
         4242,
         {dev(0, 43), 266},
         "/home/ada/kelvarin.sqlite",
         true},
        {"no mount above the path",
         kBtrfsLocks,
         kBtrfsMounts,
         4242,
         {dev(0, 43), 266},
         "kelvarin.sqlite",
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showsPosixLock(c.locks, c.mounts, c.pid, c.file, c.path), c.held) << c.name;
}

TEST(FileLocks, TheLaterMountOnOnePointCoversTheEarlier) {
    // The appended line repeats the mount point /home with a new device, 0:60, so two lines match
    // a path below it at equal length.
    const QByteArray mounts = kBtrfsMounts + "90 23 0:60 / /home rw,relatime - tmpfs tmpfs rw\n";
    EXPECT_EQ(mountDeviceOf(mounts, QStringLiteral("/home/ada/x")), dev(0, 60));
    // A mount point matches whole path components: /home does not hold /homer, which falls back to
    // the root mount, 0:41.
    EXPECT_EQ(mountDeviceOf(mounts, QStringLiteral("/homer/x")), dev(0, 41));
    // A path equal to a mount point belongs to that mount as well.
    EXPECT_EQ(mountDeviceOf(mounts, QStringLiteral("/proc")), dev(0, 21));
}

} // namespace
} // namespace kelvarin
