/*
 * Tells whether a path lies on a network file system: on Linux, statfs(2) gives the file system's
 * magic number, which networkFileSystemName maps to a name; on other platforms, for unknown
 * numbers or after a failed call, the result is empty.
 */
#include "journal/LocalDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif

namespace tessaron::journal {

QString networkFileSystemName(unsigned long magic) {
    // The magic numbers of linux/magic.h and of the file systems' own headers.
    switch (magic) {
        case 0x6969UL:
            return QStringLiteral("NFS");
        case 0x517BUL:
        case 0xFF534D42UL:
        case 0xFE534D42UL:
            return QStringLiteral("SMB/CIFS");
        case 0x564CUL:
            return QStringLiteral("NCP");
        case 0x73757245UL:
            return QStringLiteral("Coda");
        case 0x5346414FUL:
        case 0x6B414653UL:
            return QStringLiteral("AFS");
        case 0x01021997UL:
            return QStringLiteral("9P");
        case 0x00C36400UL:
            return QStringLiteral("Ceph");
        case 0x0BD00BD0UL:
            return QStringLiteral("Lustre");
        case 0x47504653UL:
            return QStringLiteral("GPFS");
        case 0x013111A8UL:
            return QStringLiteral("IBRIX");
        // Any other number, local disks included, gives an empty name.
        default:
            return {};
    }
}

QString networkFileSystem(const QString& path) {
#ifdef Q_OS_LINUX
    QString probe = path;
    // A path not made yet is probed through its folder, so a journal about to be created is
    // checked where it will lie: /mnt/share/new.db probes /mnt/share.
    if (!QFileInfo::exists(probe)) probe = QFileInfo(path).absolutePath();
    struct statfs st {};
    // A failed statfs, as when the folder is missing too, also gives an empty name.
    if (::statfs(QFile::encodeName(probe).constData(), &st) != 0) return {};
    return networkFileSystemName(static_cast<unsigned long>(st.f_type));
#else
    Q_UNUSED(path);
    return {};
#endif
}

}  // namespace tessaron::journal
