/*
 * Runs one printer's job (load firmware, write a serial number only, or clear a flash area) on the
 * calling thread and reports it to a batch through an event sink. Job::run makes a pacer that
 * scales waits and obeys a stop flag, wraps the ports so that a stop makes each new open or send
 * throw, fills the link settings, opens the job's own journal connection, and then drives the
 * engine through a JobOperator that stands in for the window and turns its control updates into
 * progress, message and serial-record events. requestStop may come from another thread: it sets
 * the shared flag and queues a wake-up onto the job's thread through the context registered by
 * setWaker. When the engine returns, run works out the outcome and its reason, confirms the number
 * and finishes the row in the journal, and posts jobFinished.
 */
#include "cli/Job.h"

#include "cli/CliOperator.h"
#include "cli/CliTexts.h"
#include "files/FileSelection.h"
#include "ifconfig/IFSettings.h"
#include "journal/Journal.h"
#include "link/Link.h"
#include "link/RealPorts.h"
#include "load/LoadRun.h"
#include "load/LoadTexts.h"
#include "maint/FlashClear.h"
#include "settings/Globals.h"
#include "settings/RealPacer.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tessaron::cli {

// Gives each operation its name for reports; only a value outside the four enumerators reaches the
// empty string after the switch.
QString operationName(JobOperation op) {
    switch (op) {
        case JobOperation::Load:
            return QStringLiteral("load");
        case JobOperation::SerialNo:
            return QStringLiteral("serial-no");
        case JobOperation::ClearBitImage:
            return QStringLiteral("clear nv-bit-image");
        case JobOperation::ClearUser:
            return QStringLiteral("clear nv-user");
    }
    return QString();
}

QString outcomeName(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Completed:
            return QStringLiteral("completed");
        case JobOutcome::Failed:
            return QStringLiteral("failed");
        case JobOutcome::Interrupted:
            return QStringLiteral("interrupted");
    }
    return QString();
}

QString interruptedText() {
    return clitext::kInterrupted;
}

// Real time with the fixed waits scaled (1 on the production line, less in the end-to-end
// tests), and a stop: once it is asked for, a wait in progress ends at once, later waits and
// naps return straight away and the clock jumps past every time limit, so that each polling
// loop of the engine gives up on its next look.
class JobPacer : public RealPacer {
  public:
    // The stop flag is held by reference, so it must outlive the pacer; in Job::run it is the
    // Job's own flag.
    JobPacer(double scale, const std::atomic<bool>& stop) : scale_(scale), stop_(stop) {}

    // With a scale of 1 the wait is kept exact; otherwise it is scaled but never below 1 ms, e.g.
    // 500 ms at 0.01 gives 5 ms and 50 ms at 0.01 gives 0.5, cut to 0 and raised to 1. A zero or
    // negative wait, or one asked for after a stop, only handles pending events.
    void WaitMs(std::int32_t ms) override {
        if (ms > 0 && !stop_.load()) {
            const auto scaled =
                scale_ == 1.0 ? ms
                              : std::max<std::int32_t>(1, static_cast<std::int32_t>(ms * scale_));
            const std::int64_t deadlineUs = RealPacer::NowUs() + std::int64_t{scaled} * 1000;
            // Only a wait longer than the margin runs an event loop, so queued events, wake()
            // among them, are handled during it; the loop ends the margin early and the last
            // stretch is slept to the exact deadline.
            if (scaled > kLoopMarginMs) {
                QEventLoop loop;
                QTimer timer;
                timer.setTimerType(Qt::PreciseTimer);
                timer.setSingleShot(true);
                QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
                timer.start(scaled - kLoopMarginMs);
                // current_ lets wake() quit this loop; it is cleared straight after, so wake()
                // never touches a loop that has ended.
                current_ = &loop;
                // A stop that came after the look above is delivered by wake() inside the loop.
                if (!stop_.load()) loop.exec();
                current_ = nullptr;
            }
            // Handles events once more after the loop (or for a short wait with no loop), then
            // sleeps to the deadline unless a stop has come meanwhile.
            DoEvents();
            if (!stop_.load()) sleepUntilUs(deadlineUs);
            return;
        }
        DoEvents();
    }
    // After a stop, naps return at once so the engine's polling loops reach their next look
    // without delay.
    void Nap(std::int32_t ms) override {
        if (!stop_.load()) RealPacer::Nap(ms);
    }
    void NapUs(std::int64_t us) override {
        if (!stop_.load()) RealPacer::NapUs(us);
    }
    // An hour on: every time limit of the link has run out.
    static constexpr std::int64_t kPastEveryLimitMs = 3600 * 1000;
    // After a stop each reading is an hour ahead, so a limit counted from a time read before the
    // stop has run out: a start of 1000 ms with a 5000 ms limit now meets a clock of at least
    // 3,601,000 ms.
    std::int64_t NowMs() override {
        return RealPacer::NowMs() + (stop_.load() ? kPastEveryLimitMs : 0);
    }
    // The same jump in microseconds, 3,600,000,000 µs, so both clocks agree.
    std::int64_t NowUs() override {
        return RealPacer::NowUs() + (stop_.load() ? kPastEveryLimitMs * 1000 : 0);
    }
    // On the job's thread: ends the wait in progress.
    void wake() {
        // With no wait in progress there is nothing to quit; the stop is then seen by the flag
        // checks of the next wait or nap.
        if (current_ != nullptr) current_->quit();
    }

  private:
    double scale_;
    const std::atomic<bool>& stop_;
    // The event loop of the wait in progress, or null; set and read only on the job's thread,
    // since wake() reaches it by a queued call.
    QEventLoop* current_ = nullptr;
};

namespace {

// The ports of one job: each sends through to the real (or given) port until the job is
// stopped, then refuses, which the link reports as a failed send. They also count the line
// feeds sent, each firmware line's last byte.
struct StopPorts {
    // Wraps a serial port: after a stop, opening and output throw, while closing and every query
    // still pass through so the link can release the port.
    class Serial : public SerialControl {
      public:
        Serial(SerialControl& in, const std::atomic<bool>& stop, std::int64_t& lf)
            : in_(in), stop_(stop), lf_(lf) {}
        void setCommPort(int port) override { in_.setCommPort(port); }
        void setSettings(const QString& s) override { in_.setSettings(s); }
        int commPort() const override { return in_.commPort(); }
        QString settings() const override { return in_.settings(); }
        bool portOpen() const override { return in_.portOpen(); }
        void setPortOpen(bool open) override {
            // Only opening is refused after a stop; setPortOpen(false) still reaches the port.
            if (open && stop_.load()) throw PortError(clitext::kInterrupted);
            in_.setPortOpen(open);
        }
        void setDTREnable(bool on) override { in_.setDTREnable(on); }
        bool dsrHolding() override { return in_.dsrHolding(); }
        int inBufferCount() override { return in_.inBufferCount(); }
        void clearInBuffer() override { in_.clearInBuffer(); }
        QByteArray input() override { return in_.input(); }
        std::int64_t outBufferCount() override { return in_.outBufferCount(); }
        void clearOutBuffer() override { in_.clearOutBuffer(); }
        void output(const QByteArray& bytes) override {
            if (stop_.load()) throw PortError(clitext::kInterrupted);
            in_.output(bytes);
            // Counted only after the port has taken the bytes, so output that throws leaves the
            // count unchanged.
            lf_ += bytes.count('\n');
        }
        int bitsPerSecond() const override { return in_.bitsPerSecond(); }

      private:
        SerialControl& in_;
        const std::atomic<bool>& stop_;
        std::int64_t& lf_;
    };

    class Io : public PortIo {
      public:
        Io(PortIo& in, const std::atomic<bool>& stop, std::int64_t& lf)
            : in_(in), stop_(stop), lf_(lf) {}
        void InitPortIO(std::uint16_t base) override {
            if (stop_.load()) throw PortError(clitext::kInterrupted);
            // The base address is kept so SetPortVal can tell a write of the data byte, made at
            // the base, from writes to the other registers.
            base_ = base;
            in_.InitPortIO(base);
        }
        void ShutdownPortIO() override { in_.ShutdownPortIO(); }
        std::uint8_t GetPortVal(std::uint16_t addr) override { return in_.GetPortVal(addr); }
        void SetPortVal(std::uint16_t addr, std::uint8_t value) override {
            // Only a new data byte is refused: the strobe of the byte before still ends.
            if (addr == base_) {
                if (stop_.load()) throw PortError(clitext::kInterrupted);
                if (value == '\n') ++lf_;
            }
            in_.SetPortVal(addr, value);
        }

      private:
        PortIo& in_;
        const std::atomic<bool>& stop_;
        std::int64_t& lf_;
        std::uint16_t base_ = 0;
    };

    class Lpt : public LptDevice {
      public:
        Lpt(LptDevice& in, const std::atomic<bool>& stop, std::int64_t& lf)
            : in_(in), stop_(stop), lf_(lf) {}
        void open(const QString& name) override {
            if (stop_.load()) throw PortError(clitext::kInterrupted);
            in_.open(name);
        }
        bool isOpen() const override { return in_.isOpen(); }
        bool writeByte(std::uint8_t b) override {
            if (stop_.load()) throw PortError(clitext::kInterrupted);
            // A byte the device did not take is reported back and not counted.
            if (!in_.writeByte(b)) return false;
            if (b == '\n') ++lf_;
            return true;
        }
        void close() override { in_.close(); }

      private:
        LptDevice& in_;
        const std::atomic<bool>& stop_;
        std::int64_t& lf_;
    };

    class Tcp : public TcpClient {
      public:
        Tcp(TcpClient& in, const std::atomic<bool>& stop, std::int64_t& lf)
            : in_(in), stop_(stop), lf_(lf) {
            // Errors of the inner client are forwarded to whatever handler the link sets on this
            // wrapper, read at the time of each error.
            in_.onError = [this](int number, const QString& description) {
                if (onError) onError(number, description);
            };
        }
        // Removes the forwarder so the inner client never calls into a destroyed wrapper.
        ~Tcp() override { in_.onError = nullptr; }
        void setRemoteHost(const QString& host) override { in_.setRemoteHost(host); }
        void setRemotePort(std::int32_t port) override { in_.setRemotePort(port); }
        void connectToPrinter() override {
            if (stop_.load()) throw PortError(clitext::kInterrupted);
            in_.connectToPrinter();
        }
        bool isConnected() const override { return in_.isConnected(); }
        void send(const QByteArray& block) override {
            if (stop_.load()) throw PortError(clitext::kInterrupted);
            in_.send(block);
            lf_ += block.count('\n');
        }
        std::int64_t bytesPending() const override { return in_.bytesPending(); }
        bool peerClosed() const override { return in_.peerClosed(); }
        void close() override { in_.close(); }

      private:
        TcpClient& in_;
        const std::atomic<bool>& stop_;
        std::int64_t& lf_;
    };

    // All four wrappers count into the one lineFeeds, so the count covers whichever link the job
    // uses; lineFeeds is declared before them, so it is already zero when they are made.
    StopPorts(const Ports& in, const std::atomic<bool>& stop)
        : serial(in.serial, stop, lineFeeds),
          io(in.portIo, stop, lineFeeds),
          lpt(in.lpt, stop, lineFeeds),
          tcp(in.tcp, stop, lineFeeds) {}
    // Hands out the wrappers in place of the ports passed in; the link uses these, so this object
    // is kept alive until run returns.
    Ports ports() { return Ports{serial, io, lpt, tcp}; }

    std::int64_t lineFeeds = 0;
    Serial serial;
    Io io;
    Lpt lpt;
    Tcp tcp;
};

// The job's operator: keeps the window's state for the engine, tells the batch what the job
// does, and passes everything on to the single printer's terminal output when there is one.
class JobOperator : public Operator {
  public:
    // The start time is read here, so seconds() counts from when the operator is made; sink and
    // lineFeeds are held by reference and must outlive the operator.
    JobOperator(int index, const EventSink& sink, CliOperator* display, Pacer& pacer,
                const std::int64_t& lineFeeds)
        : index_(index), sink_(sink), display_(display), pacer_(pacer), lineFeeds_(lineFeeds) {
        start_ = pacer_.Seconds();
    }

    // Flattens the message to one line, e.g. title "Error" with "Port busy\r\nCheck cable" gives
    // "Error Port busy / Check cable", counts it and posts it. It always answers Ok, since no one
    // is there to choose.
    MsgResult MsgBox(const QString& text, const QString& title, MsgIcon icon,
                     MsgButtons buttons) override {
        QString flat = text;
        flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lastMessage_ =
            title + QLatin1Char(' ') + flat.split(QLatin1Char('\n')).join(QStringLiteral(" / "));
        ++messages_;
        post([e = JobMessage{index_, lastMessage_}](BatchObserver& o) { o.jobMessage(e); });
        if (display_ != nullptr) display_->MsgBox(text, title, icon, buttons);
        return MsgResult::Ok;
    }
    void SetEnabled(Ctl c, bool enabled) override {
        if (display_ != nullptr) display_->SetEnabled(c, enabled);
    }
    void SetVisible(Ctl c, bool visible) override {
        // The first showing of the progress bar marks the start of the firmware transfer; the line
        // feeds sent until then (commands) are left out of the count.
        if (c == Ctl::PrBarSize && visible && !transfer_) {
            // The firmware starts to flow: count its lines from here.
            transfer_ = true;
            linesFrom_ = lineFeeds_;
            stage_ = QStringLiteral("loading");
            progress();
        }
        if (display_ != nullptr) display_->SetVisible(c, visible);
    }
    void SetCaption(Ctl c, const QString& caption) override {
        // Every caption is kept so Text() can give back what the engine wrote, such as the serial
        // number or the load time.
        captions_[c] = caption;
        if (c == Ctl::LblProgress) {
            // The serial-number caption ends the firmware: linesTo_ freezes the count there, so
            // the serial record's own line feeds are not counted as firmware lines.
            if (caption == loadtext::kLoadSerialCaption) {
                serialStep_ = true;
                linesTo_ = lineFeeds_;
                stage_ = caption;
                progress();
            } else if (caption == loadtext::kProgressDone && (serialStep_ || serialOnly_) &&
                       IsChecked(Ctl::ChkAddSerialNo) && !recordSent_) {
                recordSent_ = true;
                if (!serialStep_) linesTo_ = linesFrom_;
                post([e = SerialRecordSent{index_, Text(Ctl::TxtSerialNo).trimmed()}](
                         BatchObserver& o) { o.serialRecordSent(e); });
            }
        } else if (c == Ctl::TxtSerialNo && recordSent_) {
            // A serial-number caption written after the record went out is taken as the printer's
            // confirmation; it becomes the job's serialWritten.
            serialConfirmed_ = true;
        }
        if (display_ != nullptr) display_->SetCaption(c, caption);
    }
    void SetValue(Ctl c, int value) override {
        // Progress is posted only when the percentage changes, so repeated values do not flood the
        // batch.
        if (c == Ctl::PrBarSize && value != percent_) {
            percent_ = value;
            progress();
        }
        if (display_ != nullptr) display_->SetValue(c, value);
    }
    void SetBusy(bool busy) override {
        if (display_ != nullptr) display_->SetBusy(busy);
    }
    void SetChecked(Ctl c, bool checked) override {
        checked_[c] = checked;
        // This menu check marks the serial-number-only run.
        if (c == Ctl::MnuHelpLoadSN) serialOnly_ = checked;
        if (display_ != nullptr) display_->SetChecked(c, checked);
    }
    // A control never set reads unchecked, and Text() gives an empty string for one never
    // captioned.
    bool IsChecked(Ctl c) const override { return checked_.value(c, false); }
    QString Text(Ctl c) const override { return captions_.value(c); }

    void setStage(const QString& stage) {
        stage_ = stage;
        progress();
    }
    // Firmware lines sent: with 12 line feeds before the transfer and 812 when the serial step
    // began, 800. Without a serial step the live count is used; with no transfer, or in a
    // serial-only run, 0.
    std::int64_t linesSent() const {
        if (!transfer_ || serialOnly_) return 0;
        return (serialStep_ || recordSent_ ? linesTo_ : lineFeeds_) - linesFrom_;
    }
    bool serialConfirmed() const { return serialConfirmed_; }
    int messages() const { return messages_; }
    const QString& lastMessage() const { return lastMessage_; }
    double seconds() { return pacer_.Seconds() - start_; }

  private:
    template <typename F>
    void post(F&& f) {
        // With no sink the events are dropped; the sink is the Job's own, held by reference.
        if (sink_) sink_(std::forward<F>(f));
    }
    void progress() {
        // percent_ is -1 until the first value, and is reported as 0 until then.
        post([e = JobProgress{index_, std::max(0, percent_), stage_, seconds()}](BatchObserver& o) {
            o.jobProgress(e);
        });
    }

    int index_;
    const EventSink& sink_;
    CliOperator* display_;
    Pacer& pacer_;
    const std::int64_t& lineFeeds_;
    double start_ = 0;
    QMap<Ctl, bool> checked_;
    QMap<Ctl, QString> captions_;
    // Starts at -1 so the first value set, even 0, is posted.
    int percent_ = -1;
    QString stage_ = QStringLiteral("preparing the printer");
    bool transfer_ = false;
    bool serialOnly_ = false;
    bool serialStep_ = false;
    bool recordSent_ = false;
    bool serialConfirmed_ = false;
    std::int64_t linesFrom_ = 0;
    std::int64_t linesTo_ = 0;
    int messages_ = 0;
    QString lastMessage_;
};

// Turns the engine's stop reason into the job's reason; None, Unexpected and any other reason give
// the general text.
QString stopText(LoadStop stop) {
    switch (stop) {
        case LoadStop::OpenFailed:
            return clitext::kStopOpen;
        case LoadStop::CommandCR:
            return clitext::kStopCR;
        case LoadStop::ResponseCR:
            return clitext::kStopResponseCR;
        case LoadStop::ResponseLP:
            return clitext::kStopResponseLP;
        case LoadStop::NotReady:
            return clitext::kStopNotReady;
        case LoadStop::Transfer:
            return clitext::kStopTransfer;
        case LoadStop::SerialNoStep:
            return clitext::kStopSerial;
        case LoadStop::SerialNoRefused:
            return clitext::kStopSerialRefused;
        default:
            return clitext::kStopOther;
    }
}

// The link settings: the saved interface, a settings file, or what the command line says.
// A settings file has been looked at before the job (it must be a readable file).
void applyLink(const JobSpec& s, Globals& g) {
    // A settings file, or the saved settings for a saved link, is read first; the command line's
    // link then overrides it, and a saved link keeps what was read.
    const LinkSpec& c = s.link;
    if (!c.settingsFile.isEmpty())
        ReadSettingsFileAt(g, c.settingsFile);
    else if (c.link == LinkKind::Saved)
        ReadSettingsFile(g);
    switch (c.link) {
        case LinkKind::Lan:
            g.IFType = 4;
            for (int i = 0; i < 4; ++i) g.LANPrnIP[i] = static_cast<std::int16_t>(c.lanOctets[i]);
            g.LANSendPort = static_cast<std::int16_t>(c.lanPort);
            break;
        case LinkKind::Serial:
            g.IFType = 1;
            // A device path goes by a COM number whose TESSARON_COMn names it.
            g.COMPortNo = static_cast<std::uint8_t>(c.comPort > 0 ? c.comPort : s.comForDevice);
            // The baud rate is stored in hundreds: 9600 becomes 96 and 115200 becomes 1152.
            if (c.baud) g.COMBaud = static_cast<std::int16_t>(*c.baud / 100);
            if (c.parity) g.COMParity = static_cast<std::uint8_t>(*c.parity);
            if (c.bits) g.COMBitLen = static_cast<std::uint8_t>(*c.bits);
            g.COMResponse = c.responseCheck;
            break;
        case LinkKind::Parallel:
            g.IFType = 2;
            g.LPTPortNo = static_cast<std::uint8_t>(c.lptPort);
            // The virtual parallel port is used unless direct port access was asked for.
            g.VirtualLPT = !c.direct;
            break;
        case LinkKind::Saved:
            break;
    }
    // The close wait and the carriage-return setting change only when given, otherwise the read
    // settings stand.
    if (s.closeWait) g.IFWait = static_cast<std::uint8_t>(*s.closeWait);
    if (s.noCr) g.AddCRCode = false;
}

}  // namespace

QString jobTarget(const JobSpec& spec) {
    const LinkSpec& l = spec.link;
    if (l.link != LinkKind::Lan) return spec.printer;
    return QStringLiteral("%1.%2.%3.%4:%5")
        .arg(l.lanOctets[0])
        .arg(l.lanOctets[1])
        .arg(l.lanOctets[2])
        .arg(l.lanOctets[3])
        .arg(l.lanPort);
}

Job::Job(JobSpec spec, EventSink sink) : spec_(std::move(spec)), sink_(std::move(sink)) {}

// Taken under the mutex so requestStop on another thread always sees the context and the pacer as
// a pair.
void Job::setWaker(QObject* context, JobPacer* pacer) {
    std::lock_guard<std::mutex> lock(wakerMutex_);
    wakeContext_ = context;
    pacer_ = pacer;
}

void Job::requestStop() {
    // The flag is set before the lock, so a job not yet registered still sees the stop at its
    // first check.
    stop_.store(true);
    std::lock_guard<std::mutex> lock(wakerMutex_);
    if (wakeContext_ != nullptr) {
        JobPacer* pacer = pacer_;
        // The wake-up is queued onto the context's thread, the job's own, so wake() and current_
        // stay on that thread; the posting is done under the mutex, so run cannot unregister the
        // waker in between.
        QMetaObject::invokeMethod(
            wakeContext_, [pacer] { pacer->wake(); }, Qt::QueuedConnection);
    }
}

// A given pacer or given ports replace the job's own; waitScale is used only by the job's own
// pacer.
JobFinished Job::run(Pacer* givenPacer, const Ports* givenPorts, CliOperator* display,
                     double waitScale) {
    JobFinished done;
    done.index = spec_.index;
    done.printer = spec_.printer;
    done.serialNo = spec_.serialNo;
    done.started = QDateTime::currentDateTimeUtc();

    // Everything the job owns is made here, on the thread that runs it.
    QObject wakeContext;
    JobPacer ownPacer(waitScale, stop_);
    Pacer& pacer = givenPacer != nullptr ? *givenPacer : ownPacer;
    setWaker(&wakeContext, &ownPacer);
    // Declared before the stop ports, so the real ports are destroyed after the wrappers that
    // refer to them.
    std::unique_ptr<RealPorts> realPorts;
    std::optional<Ports> basePorts;
    if (givenPorts != nullptr) {
        basePorts.emplace(*givenPorts);
    } else {
        realPorts = makeRealPorts();
        basePorts.emplace(realPorts->ports());
    }
    // On the heap so the line feed counter keeps its address for the operator that reads it.
    auto stopPorts = std::make_unique<StopPorts>(*basePorts, stop_);
    const Ports ports = stopPorts->ports();

    Globals g;
    // Starting stays true during setup and is cleared once the start has been reported.
    g.Starting = true;
    InitGlobals(g);
    g.AppDir = QDir::toNativeSeparators(spec_.programDir);
    // Applied after InitGlobals, so the link settings override the defaults.
    applyLink(spec_, g);

    // The job's own connection to the journal (a connection serves one thread). Without it
    // the job does not start: its number could not be noted as sent.
    std::unique_ptr<journal::Journal> journal;
    QString journalFailure;
    // An empty location means no journal: the job runs and nothing is noted.
    if (!spec_.journalLocation.isEmpty()) {
        QString why;
        journal = journal::openJournal(spec_.journalLocation, &why);
        // With no connection the engine is not run; the journal's failure becomes the job's reason
        // below.
        if (!journal) journalFailure = clitext::kJournalLost.arg(why);
    }

    // Made before the link, which is handed this operator, so it is still there after the link is
    // gone.
    JobOperator op(spec_.index, sink_, display, pacer, stopPorts->lineFeeds);
    std::optional<LoadResult> loadResult;
    std::optional<ClearResult> clearResult;
    LoadStop loadStop = LoadStop::None;
    int messagesBefore = 0;
    bool gateVetoed = false;
    if (journalFailure.isEmpty()) {
        // The link exists only in this block, so it is gone before the outcome is worked out.
        Link link(g, pacer, op, ports);
        // Hands the serial parameters and the parallel address to the link, as the window does.
        MnuSetIF_Click(g, op, link.serial(), [] {});
        QStringList info;
        // The interface info caption is split on CRLF and blank lines dropped, e.g. "COM1\r\n9600
        // bps\r\n" is shown as "COM1, 9600 bps".
        for (const QString& l : op.Text(Ctl::LblSelIFInfo).split(QStringLiteral("\r\n")))
            if (!l.trimmed().isEmpty()) info << l.trimmed();
        JobStarted started;
        started.index = spec_.index;
        started.printer = spec_.printer;
        started.target = jobTarget(spec_);
        started.interfaceText = op.Text(Ctl::LblSelIF);
        if (!info.isEmpty())
            started.interfaceText += QStringLiteral("  ") + info.join(QStringLiteral(", "));
        started.operation = spec_.operation;
        started.firmware = spec_.firmware;
        started.serialNo = spec_.serialNo;
        started.started = done.started;
        // The event gets its own copy of started, so it does not depend on this frame.
        if (sink_) sink_([started](BatchObserver& o) { o.jobStarted(started); });
        g.Starting = false;

        if (spec_.operation == JobOperation::ClearBitImage ||
            spec_.operation == JobOperation::ClearUser) {
            FlashClear clear(g, pacer, op, link);
            clearResult = spec_.operation == JobOperation::ClearBitImage
                              ? clear.MnuSetFMClearNVBI_Click()
                              : clear.MnuSetFMClearNVUser_Click();
        } else {
            bool accepted = true;
            if (spec_.operation == JobOperation::Load) {
                FileSelection files(g, op);
                // A firmware file the selection refuses gives a failed load with an unexpected
                // stop, and no engine run.
                accepted = files.Accept(spec_.firmware, displayNameOf(spec_.firmware));
            } else {
                op.SetChecked(Ctl::MnuHelpLoadSN, true);  // the serial-number-only run
            }
            if (accepted) {
                // Without a number no serial record is asked for.
                if (!spec_.serialNo.isEmpty()) {
                    op.SetChecked(Ctl::ChkAddSerialNo, true);
                    op.SetCaption(Ctl::TxtSerialNo, spec_.serialNo);
                }
                // Messages before this point are left out of the reason, so the engine's own last
                // message can be told apart; a refused file leaves this at 0, and its message then
                // becomes the reason.
                messagesBefore = op.messages();
                LoadRun run(g, pacer, op, link);
                if (journal) {
                    // The number is noted as sent before its record leaves: a printer may
                    // hold it from then on, so it is never handed out again.
                    run.setRecordGate([&](const QString& serialNo) {
                        QString why;
                        if (journal->markSent(spec_.journalJobId, serialNo, &why)) return true;
                        gateVetoed = true;
                        journalFailure = clitext::kJournalMarkFailed.arg(serialNo, why);
                        return false;
                    });
                }
                loadResult = run.CmdStart_Click();
                loadStop = run.lastStop();
            } else {
                loadResult = LoadResult::Failed;
                loadStop = LoadStop::Unexpected;
            }
        }
    }
    if (display != nullptr) display->endProgressLine();
    // Unregistered before wakeContext and the pacer go out of scope, so a later requestStop queues
    // nothing.
    setWaker(nullptr, nullptr);

    const bool completed = (loadResult && *loadResult == LoadResult::Completed) ||
                           (clearResult && *clearResult == ClearResult::Completed);
    done.outcome = completed ? JobOutcome::Completed
                             : (stop_.load() ? JobOutcome::Interrupted : JobOutcome::Failed);
    if (!completed) {
        // The reason goes in order: a journal failure that kept the engine from running or vetoed
        // the record, then a stop, then the last message shown during the run, then a failed
        // clear, then the engine's stop reason.
        if (!journalFailure.isEmpty() && (gateVetoed || !loadResult))
            done.reason = journalFailure;
        else if (stop_.load())
            done.reason = clitext::kInterrupted;
        else if (op.messages() > messagesBefore)
            done.reason = op.lastMessage();
        else if (clearResult)
            done.reason = clitext::kClearFailed;
        else
            done.reason = stopText(loadStop);
    }
    done.linesSent = op.linesSent();
    done.serialWritten = op.serialConfirmed();
    done.loadTime = completed ? op.Text(Ctl::LblLoadTime) : QString();
    done.finished = QDateTime::currentDateTimeUtc();
    // Measured by the wall clock, not the pacer, so it is real time whatever the wait scale.
    done.seconds = static_cast<double>(done.started.msecsTo(done.finished)) / 1000.0;
    if (journal) {
        QString why;
        // Confirmed only when the printer took the number; a failed confirmation is reported but
        // does not change the outcome.
        if (done.serialWritten && !journal->confirmWritten(spec_.journalJobId, done.serialNo, &why))
            done.journalError = why;  // the number stays uncertain: never handed out again
        journal::JobEnd end;
        end.outcome = done.outcome == JobOutcome::Completed ? journal::Outcome::Completed
                      : done.outcome == JobOutcome::Interrupted ? journal::Outcome::Interrupted
                                                                : journal::Outcome::Failed;
        end.reason = done.reason;
        end.linesSent = done.linesSent;
        // A row this connection cannot complete is tried again by the batch.
        done.journalFinished = journal->finishJob(spec_.journalJobId, end, &why);
    }
    if (sink_) sink_([done](BatchObserver& o) { o.jobFinished(done); });
    return done;
}

}  // namespace tessaron::cli
