#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace tessaron::app {

// One running window per user. A lock file holds the running instance's process id, so a
// first instance that crashed leaves no lock that blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(const QString& lockPath = defaultLockPath());
    // True when this process is the only instance (it then holds the lock until it ends).
    bool acquire();
    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace tessaron::app
