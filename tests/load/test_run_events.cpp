// What a load and a flash clear tell a listener, in order, and that listening changes
// nothing the printer or the operator sees.

#include "LoadTestSupport.h"
#include "maint/FlashClear.h"
#include "settings/RunEvents.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tessaron;
using namespace tessaron::test;

namespace {

const QByteArray kFirmware =
    "S00600004844521B\r\n"
    "S1130000285F245F2212226A000424290008237C2A\r\n"
    "S9030000FC\r\n";

// Gives each stage a fixed word for the recorder's lines; "?" appears only for values outside the
// listed cases.
QString stageName(RunStage s) {
    switch (s) {
        case RunStage::Opening: return QStringLiteral("Opening");
        case RunStage::PreparingFlash: return QStringLiteral("PreparingFlash");
        case RunStage::LoadingMode: return QStringLiteral("LoadingMode");
        case RunStage::Transfer: return QStringLiteral("Transfer");
        case RunStage::SerialNo: return QStringLiteral("SerialNo");
        case RunStage::Erasing: return QStringLiteral("Erasing");
        case RunStage::ClearJob: return QStringLiteral("ClearJob");
    }
    return QStringLiteral("?");
}

// The same scheme for stop causes, which end each "finished" line.
QString causeName(StopCause c) {
    switch (c) {
        case StopCause::None: return QStringLiteral("None");
        case StopCause::SerialNoRefused: return QStringLiteral("SerialNoRefused");
        case StopCause::OpenFailed: return QStringLiteral("OpenFailed");
        case StopCause::CommandCR: return QStringLiteral("CommandCR");
        case StopCause::ResponseCR: return QStringLiteral("ResponseCR");
        case StopCause::ResponseLP: return QStringLiteral("ResponseLP");
        case StopCause::NotReady: return QStringLiteral("NotReady");
        case StopCause::Transfer: return QStringLiteral("Transfer");
        case StopCause::SerialNoStep: return QStringLiteral("SerialNoStep");
        case StopCause::ClearCommand: return QStringLiteral("ClearCommand");
        case StopCause::ClearNotReady: return QStringLiteral("ClearNotReady");
        case StopCause::ClearJob: return QStringLiteral("ClearJob");
        case StopCause::Unexpected: return QStringLiteral("Unexpected");
    }
    return QStringLiteral("?");
}

// Writes down every event as a short line.
struct Recorder : RunEvents {
    // Each override appends exactly one line, so the log's order is the order in which the run
    // called the listener.
    void stageReached(RunStage s) override { log << QStringLiteral("stage ") + stageName(s); }
    void linesSent(std::int64_t n) override { log << QStringLiteral("lines %1").arg(n); }
    void serialRecordSent(const QString& n) override { log << QStringLiteral("record sent ") + n; }
    void serialRecordConfirmed(const QString& n) override {
        log << QStringLiteral("record confirmed ") + n;
    }
    // Both completed and cause are written, so a failure with cause None or a success with a cause
    // would show in the log.
    void runFinished(const RunOutcome& o) override {
        log << QStringLiteral("finished %1 %2")
                   .arg(o.completed ? QStringLiteral("completed") : QStringLiteral("failed"),
                        causeName(o.cause));
    }
    QStringList log;
};

// Load goes through the load runner's start handler; ClearBitImage goes through FlashClear's menu
// handler.
enum class Action { Load, ClearBitImage };

// setUp runs on a fresh fixture after the firmware is selected. events is the whole expected log,
// ending with the "finished" line.
struct Case {
    const char* name;
    Action action;
    std::function<void(LoadFixture&)> setUp;
    QStringList events;
};

// What the printer and the operator saw of one run.
struct Seen {
    // These fields hold everything the printer and the operator could notice. They are compared
    // between a run with a listener and one without.
    QByteArray serial;
    QByteArray tcp;
    std::vector<std::int32_t> waits;
    QStringList operatorLog;
    bool completed = false;
};

// Builds a new fixture on each call, so the two runs of a case share no state; recorder may be
// null. FlashClear gets the fixture's own settings, pacer, window and link, so the same fakes
// record its traffic.
Seen runOnce(const Case& c, Recorder* recorder) {
    LoadFixture f;
    f.selectFirmware(kFirmware);
    c.setUp(f);
    bool completed = false;
    if (c.action == Action::Load) {
        f.run.setEvents(recorder);
        completed = f.run.CmdStart_Click() == LoadResult::Completed;
    } else {
        FlashClear clear(f.g, f.pacer, f.op, f.link);
        clear.setEvents(recorder);
        completed = clear.MnuSetFMClearNVBI_Click() == ClearResult::Completed;
    }
    return {f.serial.sent, f.tcp.sent, f.pacer.waits(), f.op.log, completed};
}

}  // namespace

TEST(RunEvents, SequenceOfALoadAClearAndFailures) {
    const Case cases[] = {
        {"load with a serial number",
         Action::Load,
         [](LoadFixture& f) {
             f.g.IFType = 1;
             f.serialNumber(QStringLiteral("ABC1234"));
         },
         {"stage Opening", "stage PreparingFlash", "stage LoadingMode", "stage Transfer",
          "lines 1", "lines 2", "lines 3", "stage SerialNo", "record sent ABC1234",
          "record confirmed ABC1234", "finished completed None"}},
        {"serial number only, on the network",
         Action::Load,
         [](LoadFixture& f) {
             f.g.IFType = 4;
             // In this mode neither a SerialNo stage nor line counts are reported; the record
             // follows Transfer directly.
             f.op.checked[Ctl::MnuHelpLoadSN] = true;
             f.serialNumber(QStringLiteral("26X0041"));
         },
         {"stage Opening", "stage PreparingFlash", "stage LoadingMode", "stage Transfer",
          "record sent 26X0041", "record confirmed 26X0041", "finished completed None"}},
        {"flash clear",
         Action::ClearBitImage,
         [](LoadFixture& f) { f.g.IFType = 1; },
         {"stage Opening", "stage Erasing", "stage ClearJob", "finished completed None"}},
        {"the printer drops the connection during the firmware",
         Action::Load,
         [](LoadFixture& f) {
             f.g.IFType = 4;
             f.serialNumber(QStringLiteral("ABC1234"));
             // After CR, LP and two lines; the reset shows while the second is sent.
             f.tcp.failAfterSends = 4;
         },
         {"stage Opening", "stage PreparingFlash", "stage LoadingMode", "stage Transfer",
          "lines 1", "finished failed Transfer"}},
        {"the record goes out but never arrives",
         Action::Load,
         [](LoadFixture& f) {
             f.g.IFType = 4;
             f.op.checked[Ctl::MnuHelpLoadSN] = true;
             f.serialNumber(QStringLiteral("26X0041"));
             // The record is the third block; the peer goes away a moment later.
             f.pacer.onEvents = [&f, dropped = false]() mutable {
                 f.tcp.pumpEvents();
                 // dropped lives inside the mutable lambda, so the error is raised once per
                 // fixture. The record is reported as sent but never as confirmed.
                 if (!dropped && f.tcp.blocks.size() == 3 && f.pacer.waits().back() == 3000) {
                     dropped = true;
                     f.link.Winsock_Error(1, QStringLiteral("The remote host closed the connection"));
                 }
             };
         },
         {"stage Opening", "stage PreparingFlash", "stage LoadingMode", "stage Transfer",
          "record sent 26X0041", "finished failed SerialNoStep"}},
        {"a bad serial number: the first cause, though the link opens",
         Action::Load,
         [](LoadFixture& f) {
             f.g.IFType = 1;
             // Three characters are refused right after the Opening stage, and no other stage is
             // reported.
             f.serialNumber(QStringLiteral("ABC"));
         },
         {"stage Opening", "finished failed SerialNoRefused"}},
        {"a clear whose port cannot be opened",
         Action::ClearBitImage,
         [](LoadFixture& f) {
             f.g.IFType = 1;
             // An open error on the serial fake stops the clear before Erasing.
             f.serial.openError = QStringLiteral("the device went away");
         },
         {"stage Opening", "finished failed OpenFailed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // The first run, with the recorder listening.
        const Seen heard = runOnce(c, &recorder);
        EXPECT_EQ(recorder.log, c.events);
        // The completed flag must agree with the final "finished" line.
        EXPECT_EQ(heard.completed, c.events.last().startsWith(QStringLiteral("finished completed")));
        // Nobody listening: the same bytes, waits and window effects.
        const Seen alone = runOnce(c, nullptr);
        EXPECT_EQ(alone.serial, heard.serial);
        EXPECT_EQ(alone.tcp, heard.tcp);
        EXPECT_EQ(alone.waits, heard.waits);
        EXPECT_EQ(alone.operatorLog, heard.operatorLog);
    }
}
