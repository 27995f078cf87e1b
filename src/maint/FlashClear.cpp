#include "maint/FlashClear.h"

#include "link/LinkTexts.h"
#include "maint/MaintTexts.h"
#include "settings/Text.h"

#include <exception>

namespace tessaron {

namespace {
constexpr int kEraseMs = 5000;  // the printer erases the area
}  // namespace

FlashClear::FlashClear(Globals& g, Pacer& pacer, Operator& op, Link& link)
    : g_(g), pacer_(pacer), op_(op), link_(link) {}

QString FlashClear::NVBIJob() {
    return mainttext::kNVBIPrefix + StrToHex(mainttext::kNVBIText) + mainttext::kJobSuffix;
}

QString FlashClear::NVUserJob() {
    return mainttext::kNVUserPrefix + StrToHex(mainttext::kNVUserText) + mainttext::kJobSuffix;
}

ClearResult FlashClear::MnuSetFMClearNVBI_Click() { return clear(linktext::kCodeDB, NVBIJob()); }

ClearResult FlashClear::MnuSetFMClearNVUser_Click() {
    return clear(linktext::kCodeEU, NVUserJob());
}

ClearResult FlashClear::clear(const QString& code, const QString& job) {
    // The link belongs to a running load; opening and closing it here would cut the load.
    if (g_.Loading) return ClearResult::Failed;

    lastStop_ = StopCause::None;
    const auto fail = [this](StopCause cause) {
        if (lastStop_ == StopCause::None) lastStop_ = cause;
    };
    const auto stage = [this](RunStage s) {
        if (events_ != nullptr) events_->stageReached(s);
    };
    bool done = false;
    op_.SetBusy(true);
    op_.SetVisible(Ctl::LblLoadTime, false);
    try {
        stage(RunStage::Opening);
        if (link_.OpenPrinterPort()) {
            link_.SendModeCommand(code);
            if (!g_.CommError) {
                stage(RunStage::Erasing);
                pacer_.WaitMs(kEraseMs);
                // A printer still busy erasing gets no job; the operator sees no line printed.
                if (link_.CheckPrinterReady()) {
                    stage(RunStage::ClearJob);
                    link_.IFPrint(job);
                    // On the network the job may still sit in the buffers: it is printed
                    // once the printer has it.
                    link_.waitUntilSent();
                    done = !g_.CommError;
                    if (!done) fail(StopCause::ClearJob);
                } else {
                    fail(StopCause::ClearNotReady);
                }
            } else {
                fail(StopCause::ClearCommand);
            }
        } else {
            fail(StopCause::OpenFailed);
        }
    } catch (const std::exception& e) {
        // Nothing the link reports escapes it; whatever else did is told, and the link is
        // closed below all the same.
        g_.CommError = true;
        done = false;
        fail(StopCause::Unexpected);
        op_.MsgBox(mainttext::kClearStopped + QString::fromLocal8Bit(e.what()),
                   mainttext::kClearStoppedTitle, MsgIcon::Warning);
    }
    try {
        link_.ClosePrinterPort();
    } catch (const std::exception&) {
        done = false;
        fail(StopCause::Unexpected);
    }
    op_.SetBusy(false);
    if (events_ != nullptr) events_->runFinished({done, lastStop_});
    return done ? ClearResult::Completed : ClearResult::Failed;
}

}  // namespace tessaron
