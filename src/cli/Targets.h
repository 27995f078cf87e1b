#pragma once

#include <QString>
#include <QStringList>

#include "settings/Globals.h"

namespace tessaron::cli {

// Where a printer's job really goes, once host names are looked up and settings files read.
struct ResolvedTarget {
    // The name the output, the report and the journal give it: "10.0.0.5:9100",
    // "/dev/ttyUSB0", "LPT1".
    QString name;
    // What two jobs on one printer would share: the address and port; the serial device with
    // its links followed; the parallel port and its devices.
    QStringList keys;
};

ResolvedTarget resolveTarget(const Globals& g);

}  // namespace tessaron::cli
