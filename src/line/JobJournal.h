#pragma once

#include "journal/Journal.h"
#include "line/JobEvents.h"
#include "settings/RunEvents.h"

#include <QString>

namespace tessaron::line {

// A job's operation and outcome as the journal names them.
journal::Operation journalOperation(JobOperation op);
journal::Outcome journalOutcome(JobOutcome outcome);

// Why a load stopped, in the program's words, for a run that showed no message of its own.
QString stopText(StopCause cause);

}  // namespace tessaron::line
