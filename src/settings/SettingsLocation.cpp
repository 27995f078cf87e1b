#include "settings/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessaron {

namespace {

// Both sides through their real paths: /bin is a link to /usr/bin on current Debian.
bool sameFolder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

bool PathIsWritable(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isWritable();
}

QString InstalledBinFolder() {
#ifdef TESSARON_INSTALL_BINDIR
    return QStringLiteral(TESSARON_INSTALL_BINDIR);
#else
    return QString();
#endif
}

QString UserSettingsFolder() {
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/tessaron"));
}

QString SettingsFolder(const QString& programDir,
                       const std::function<bool(const QString&)>& writable,
                       const QString& installedBinDir) {
    const bool installed = sameFolder(programDir, installedBinDir);
    // A settings file that this user may write keeps its place even in a folder where no
    // new file can be made: it is then rewritten in place.
    const QString beside = programDir + QStringLiteral("/Tessaron.ini");
    if (!installed &&
        (!QFileInfo::exists(programDir) || writable(programDir) || writable(beside)))
        return programDir;
    const QString user = UserSettingsFolder();
    QDir().mkpath(user);
    return user;
}

}  // namespace tessaron
