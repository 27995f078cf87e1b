#pragma once

#include "settings/Globals.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QIODevice;

namespace tessaron {

// "Tessaron.ini" beside the program (AppDir), or in the user's folder when the program's
// folder cannot be written (see SettingsFolder).
QString SettingsFilePath(const Globals& g);

// The settings file's first line for a given moment: the program's banner, then the date
// as mm-dd-yyyy and the time as hh:mm:ss (24-hour clock), two blanks between them.
QString SettingsHeader(const QDateTime& now);

// The whole file as it is written for these settings: header, then only the settings
// that differ from their defaults, then one FILE line per history entry, newest first.
// Windows-1252 text, or UTF-8 when a line needs a character Windows-1252 lacks or when the
// Windows-1252 bytes would read as UTF-8; every line ended with CR LF.
QByteArray SettingsFileBytes(const Globals& g, const QDateTime& now);

// Takes what the settings file names into the globals; everything else keeps its value
// (start-up has just set the defaults). A missing, foreign or damaged file is ignored
// without a word; a damaged line is skipped, and a read failure keeps what was taken. A
// file that begins with a UTF-8 byte-order mark, or is valid UTF-8, is read as UTF-8, any
// other as Windows-1252. Where the settings live in the user's folder (the program's folder
// is read-only) and the user has no settings file yet, the one beside the program is read:
// a site's preset on a shared bench PC. The settings are then saved to the user's folder.
void ReadSettingsFile(Globals& g);
// The same reading rules for a settings file elsewhere (the command line's --settings).
void ReadSettingsFileAt(Globals& g, const QString& path);
// The same reading rules for the bytes of a device that is already open for reading (the
// fuzzer feeds the reader from memory this way).
void ReadSettingsFrom(Globals& g, QIODevice& in);

// Rewrites the settings file. The new content goes to a temporary file beside it and
// replaces the old file only once it has been written whole, so a failed or interrupted
// write leaves the previous file as it was. Where no file can be created beside it (a
// read-only program folder) a writable settings file is rewritten in place, never emptied
// first: the new content goes over the old, padded with blank lines to the old length, the
// file is cut to the new length and flushed to disk, so an interruption at any point leaves
// a file that reads as the old settings or the new ones; when nothing but the header's time
// would change, the file is left alone. Failures are silent: the settings of this run are
// lost, nothing else. Returns whether the file holds these settings.
bool WriteSettingsFile(const Globals& g, const QDateTime& now = QDateTime::currentDateTime());

// Every setting the file keeps, as one line of text ("IF=4 COM=1 ... FILES=2[a|b|]"), so two
// sets of settings can be compared and a difference read at a glance.
QString StoredSettingsText(const Globals& g);

// The main window is closing. While a load runs the close is refused and nothing is
// written; otherwise the settings are written and the close may go on.
bool SettingsOnClose(const Globals& g, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace tessaron
