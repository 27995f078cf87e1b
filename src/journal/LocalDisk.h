#pragma once

#include <QString>

namespace tessaron::journal {

// The name of the network file system that PATH (or, when it does not exist yet, its folder)
// lies on: "NFS", "SMB/CIFS", ...; empty on a local disk, or where it cannot be told.
// SQLite's write-ahead log keeps its index in shared memory beside the file, which only
// works when every process that opens the file runs on the same machine.
QString networkFileSystem(const QString& path);

// The same from a file system's magic number as statfs(2) gives it (Linux).
QString networkFileSystemName(unsigned long magic);

}  // namespace tessaron::journal
