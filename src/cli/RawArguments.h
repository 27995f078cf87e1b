#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace tessaron::cli {

// The program's arguments as text. Qt reads file names as UTF-8; a name made in another
// encoding (a file copied from an old Windows share, a Latin-1 system) would not open. Such an
// argument that names an existing file is decoded with the system's own 8-bit encoding (its
// locale's, Latin-1 when that is UTF-8) and reached through a link of that name in `links`,
// a folder made when first needed that lives as long as the command; every other argument is taken as Qt takes it.
QStringList argumentsOf(int argc, char** argv, std::unique_ptr<QTemporaryDir>& links);

}  // namespace tessaron::cli
