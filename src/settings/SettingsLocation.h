#pragma once

#include <QString>

#include <functional>

namespace tessaron {

// Whether this user may write an existing file, or create files in an existing folder. The
// system's own rule decides (permissions, ACLs, a read-only mount), so for root nearly
// everything is writable.
bool PathIsWritable(const QString& path);

// The folder a package installs the programs into (/usr/bin for the Debian package).
QString InstalledBinFolder();

// The user's own folder for the settings: "tessaron" in the configuration folder
// ($XDG_CONFIG_HOME or ~/.config on Linux).
QString UserSettingsFolder();

// The folder that holds the settings file of a program that lives in programDir.
// - Beside the program whenever its folder is writable: a build tree, a copied folder,
//   Windows. Also when the folder does not exist (the write then fails quietly), and when
//   the folder is read-only but holds a settings file this user may write.
// - Otherwise in the user's folder above, which is made if missing. The same goes for a
//   program started from installedBinDir even when it is writable (root), so no settings
//   file ever lands among the system's programs.
// The two checks are parameters so that tests can play the installed case.
QString SettingsFolder(const QString& programDir,
                       const std::function<bool(const QString&)>& writable = PathIsWritable,
                       const QString& installedBinDir = InstalledBinFolder());

}  // namespace tessaron
