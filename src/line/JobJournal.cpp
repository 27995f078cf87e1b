/*
 * Translates the line's own job operation, outcome and stop cause into the journal's enums and
 * into the stop texts of LineTexts.h. Each function is a stateless switch, and any value without
 * its own case falls to a fixed default.
 */
#include "line/JobJournal.h"

#include "line/LineTexts.h"

namespace tessaron::line {

journal::Operation journalOperation(JobOperation op) {
    switch (op) {
        case JobOperation::Load:
            return journal::Operation::Load;
        case JobOperation::SerialNo:
            return journal::Operation::SerialNo;
        // Both clear operations break out of the switch, as would any value not listed, and so are
        // recorded as Clear.
        case JobOperation::ClearBitImage:
        case JobOperation::ClearUser:
            break;
    }
    return journal::Operation::Clear;
}

journal::Outcome journalOutcome(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Completed:
            return journal::Outcome::Completed;
        case JobOutcome::Interrupted:
            return journal::Outcome::Interrupted;
        // Failed shares the return after the switch with any value outside the enum, so an unknown
        // outcome is never recorded as Completed.
        case JobOutcome::Failed:
            break;
    }
    return journal::Outcome::Failed;
}

QString stopText(StopCause cause) {
    switch (cause) {
        case StopCause::OpenFailed:
            return linetext::kStopOpen;
        case StopCause::CommandCR:
            return linetext::kStopCR;
        case StopCause::ResponseCR:
            return linetext::kStopResponseCR;
        case StopCause::ResponseLP:
            return linetext::kStopResponseLP;
        case StopCause::NotReady:
            return linetext::kStopNotReady;
        case StopCause::Transfer:
            return linetext::kStopTransfer;
        case StopCause::SerialNoStep:
            return linetext::kStopSerial;
        case StopCause::SerialNoRefused:
            return linetext::kStopSerialRefused;
        // The three clear causes share one text, since the operator can act on each of them in the
        // same way.
        case StopCause::ClearCommand:
        case StopCause::ClearNotReady:
        case StopCause::ClearJob:
            return linetext::kClearFailed;
        // Any cause not named above, including ones added later to StopCause, reads as the generic
        // kStopOther.
        default:
            return linetext::kStopOther;
    }
}

}  // namespace tessaron::line
