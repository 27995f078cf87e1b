#include "app/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace tessaron::app {

SingleInstance::SingleInstance(const QString& lockPath)
    : lock_(std::make_unique<QLockFile>(lockPath)) {
    // Never stale by age: the first instance may run for days. A dead holder is still
    // detected by its process id.
    lock_->setStaleLockTime(0);
}

bool SingleInstance::acquire() { return lock_->tryLock(0); }

QString SingleInstance::defaultLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QStringLiteral("/tessaron-window.lock");
}

}  // namespace tessaron::app
