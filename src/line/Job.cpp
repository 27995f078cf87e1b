#include "line/Job.h"

#include "files/FileSelection.h"
#include "ifconfig/IFSettings.h"
#include "journal/Journal.h"
#include "line/JobJournal.h"
#include "line/LineTexts.h"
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

namespace tessaron::line {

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
    return linetext::kInterrupted;
}

QString journalReason(const JobFinished& f) {
    QStringList parts;
    if (!f.reason.isEmpty()) parts << f.reason;
    for (const QString& m : f.messages)
        if (m != f.reason) parts << m;
    return parts.join(QStringLiteral(" | "));
}

// Real time with the fixed waits scaled (1 on the production line, less in the end-to-end
// tests), and a stop: once it is asked for, a wait in progress ends at once, later waits and
// naps return straight away and the clock jumps past every time limit, so that each polling
// loop of the engine gives up on its next look.
class JobPacer : public RealPacer {
  public:
    JobPacer(double scale, const std::atomic<bool>& stop) : scale_(scale), stop_(stop) {}

    void WaitMs(std::int32_t ms) override {
        if (ms > 0 && stop_.load()) cutShort_ = true;
        if (ms > 0 && !stop_.load()) {
            const auto scaled =
                scale_ == 1.0 ? ms
                              : std::max<std::int32_t>(1, static_cast<std::int32_t>(ms * scale_));
            const std::int64_t deadlineUs = RealPacer::NowUs() + std::int64_t{scaled} * 1000;
            if (scaled > kLoopMarginMs) {
                QEventLoop loop;
                QTimer timer;
                timer.setTimerType(Qt::PreciseTimer);
                timer.setSingleShot(true);
                QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
                timer.start(scaled - kLoopMarginMs);
                current_ = &loop;
                // A stop that came after the look above is delivered by wake() inside the loop.
                if (!stop_.load()) loop.exec();
                current_ = nullptr;
            }
            DoEvents();
            if (!stop_.load()) sleepUntilUs(deadlineUs);
            if (stop_.load()) cutShort_ = true;
            return;
        }
        DoEvents();
    }
    void Nap(std::int32_t ms) override {
        if (!stop_.load())
            RealPacer::Nap(ms);
        else if (ms > 0)
            cutShort_ = true;
    }
    void NapUs(std::int64_t us) override {
        if (!stop_.load())
            RealPacer::NapUs(us);
        else if (us > 0)
            cutShort_ = true;
    }
    // A stop ended a wait of the engine early or let it skip one.
    bool cutShort() const { return cutShort_; }
    // An hour on: every time limit of the link has run out.
    static constexpr std::int64_t kPastEveryLimitMs = 3600 * 1000;
    std::int64_t NowMs() override {
        return RealPacer::NowMs() + (stop_.load() ? kPastEveryLimitMs : 0);
    }
    std::int64_t NowUs() override {
        return RealPacer::NowUs() + (stop_.load() ? kPastEveryLimitMs * 1000 : 0);
    }
    // On the job's thread: ends the wait in progress.
    void wake() {
        if (current_ != nullptr) current_->quit();
    }

  private:
    double scale_;
    const std::atomic<bool>& stop_;
    QEventLoop* current_ = nullptr;
    bool cutShort_ = false;
};

namespace {

// The ports of one job: each sends through to the real (or given) port until the job is
// stopped, then refuses, which the link reports as a failed send.
struct StopPorts {
    class Serial : public SerialControl {
      public:
        Serial(SerialControl& in, const std::atomic<bool>& stop) : in_(in), stop_(stop) {}
        void setCommPort(int port) override { in_.setCommPort(port); }
        void setSettings(const QString& s) override { in_.setSettings(s); }
        int commPort() const override { return in_.commPort(); }
        QString settings() const override { return in_.settings(); }
        bool portOpen() const override { return in_.portOpen(); }
        void setPortOpen(bool open) override {
            if (open && stop_.load()) throw PortError(linetext::kInterrupted);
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
            if (stop_.load()) throw PortError(linetext::kInterrupted);
            in_.output(bytes);
        }
        int bitsPerSecond() const override { return in_.bitsPerSecond(); }

      private:
        SerialControl& in_;
        const std::atomic<bool>& stop_;
    };

    class Io : public PortIo {
      public:
        Io(PortIo& in, const std::atomic<bool>& stop) : in_(in), stop_(stop) {}
        void InitPortIO(std::uint16_t base) override {
            if (stop_.load()) throw PortError(linetext::kInterrupted);
            base_ = base;
            in_.InitPortIO(base);
        }
        void ShutdownPortIO() override { in_.ShutdownPortIO(); }
        std::uint8_t GetPortVal(std::uint16_t addr) override { return in_.GetPortVal(addr); }
        void SetPortVal(std::uint16_t addr, std::uint8_t value) override {
            // Only a new data byte is refused: the strobe of the byte before still ends.
            if (addr == base_ && stop_.load()) throw PortError(linetext::kInterrupted);
            in_.SetPortVal(addr, value);
        }

      private:
        PortIo& in_;
        const std::atomic<bool>& stop_;
        std::uint16_t base_ = 0;
    };

    class Lpt : public LptDevice {
      public:
        Lpt(LptDevice& in, const std::atomic<bool>& stop) : in_(in), stop_(stop) {}
        void open(const QString& name) override {
            if (stop_.load()) throw PortError(linetext::kInterrupted);
            in_.open(name);
        }
        bool isOpen() const override { return in_.isOpen(); }
        bool writeByte(std::uint8_t b) override {
            if (stop_.load()) throw PortError(linetext::kInterrupted);
            if (!in_.writeByte(b)) return false;
            return true;
        }
        void close() override { in_.close(); }

      private:
        LptDevice& in_;
        const std::atomic<bool>& stop_;
    };

    class Tcp : public TcpClient {
      public:
        Tcp(TcpClient& in, const std::atomic<bool>& stop) : in_(in), stop_(stop) {
            in_.onError = [this](int number, const QString& description) {
                if (onError) onError(number, description);
            };
        }
        ~Tcp() override { in_.onError = nullptr; }
        void setRemoteHost(const QString& host) override { in_.setRemoteHost(host); }
        void setRemotePort(std::int32_t port) override { in_.setRemotePort(port); }
        void connectToPrinter() override {
            if (stop_.load()) throw PortError(linetext::kInterrupted);
            in_.connectToPrinter();
        }
        bool isConnected() const override { return in_.isConnected(); }
        void send(const QByteArray& block) override {
            if (stop_.load()) throw PortError(linetext::kInterrupted);
            in_.send(block);
        }
        std::int64_t bytesPending() const override { return in_.bytesPending(); }
        bool peerClosed() const override { return in_.peerClosed(); }
        void close() override { in_.close(); }

      private:
        TcpClient& in_;
        const std::atomic<bool>& stop_;
    };

    StopPorts(const Ports& in, const std::atomic<bool>& stop)
        : serial(in.serial, stop), io(in.portIo, stop), lpt(in.lpt, stop), tcp(in.tcp, stop) {}
    Ports ports() { return Ports{serial, io, lpt, tcp}; }

    Serial serial;
    Io io;
    Lpt lpt;
    Tcp tcp;
};

// The job's operator: keeps the window's state for the engine and passes everything on to
// the single printer's display when there is one. It also hears what the engine does and
// tells the batch.
class JobOperator : public Operator, public RunEvents {
  public:
    JobOperator(int index, const EventSink& sink, Operator* display, Pacer& pacer,
                const std::atomic<bool>& stop)
        : index_(index), sink_(sink), display_(display), pacer_(pacer), stop_(stop) {
        start_ = pacer_.Seconds();
    }

    MsgResult MsgBox(const QString& text, const QString& title, MsgIcon icon,
                     MsgButtons buttons) override {
        QString flat = text;
        flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QString message =
            title + QLatin1Char(' ') + flat.split(QLatin1Char('\n')).join(QStringLiteral(" / "));
        ++messages_;
        if (stop_.load()) {
            // The link's complaint about a send we refused ourselves: kept for the report, but
            // the person who stopped the job sees "stopped", not a link error.
            afterStop_ << message;
            return MsgResult::Ok;
        }
        shown_ << message;
        post([e = JobMessage{index_, message}](BatchObserver& o) { o.jobMessage(e); });
        if (display_ != nullptr) display_->MsgBox(text, title, icon, buttons);
        return MsgResult::Ok;
    }
    void SetEnabled(Ctl c, bool enabled) override {
        if (display_ != nullptr) display_->SetEnabled(c, enabled);
    }
    void SetVisible(Ctl c, bool visible) override {
        if (display_ != nullptr) display_->SetVisible(c, visible);
    }
    void SetCaption(Ctl c, const QString& caption) override {
        captions_[c] = caption;
        if (display_ != nullptr) display_->SetCaption(c, caption);
    }
    void SetValue(Ctl c, int value) override {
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
        if (display_ != nullptr) display_->SetChecked(c, checked);
    }
    bool IsChecked(Ctl c) const override { return checked_.value(c, false); }
    QString Text(Ctl c) const override { return captions_.value(c); }

    // What the engine tells.
    void stageReached(RunStage stage) override {
        if (stage == RunStage::Transfer) {
            stage_ = QStringLiteral("loading");
            progress();
        } else if (stage == RunStage::SerialNo) {
            stage_ = loadtext::kLoadSerialCaption;
            progress();
        }
    }
    void linesSent(std::int64_t lines) override { linesSent_ = lines; }
    void serialRecordSent(const QString& serialNo) override {
        post([e = SerialRecordSent{index_, serialNo}](BatchObserver& o) {
            o.serialRecordSent(e);
        });
    }
    void serialRecordConfirmed(const QString&) override { serialConfirmed_ = true; }

    std::int64_t linesSent() const { return linesSent_; }
    bool serialConfirmed() const { return serialConfirmed_; }
    int messages() const { return messages_; }
    // What the engine said before any stop, in order: the first is the cause of a failure.
    const QStringList& shownMessages() const { return shown_; }
    // Every message, those after a stop marked as such.
    QStringList allMessages() const {
        QStringList all = shown_;
        for (const QString& m : afterStop_) all << QStringLiteral("after the stop: ") + m;
        return all;
    }
    double seconds() { return pacer_.Seconds() - start_; }

  private:
    template <typename F>
    void post(F&& f) {
        if (sink_) sink_(std::forward<F>(f));
    }
    void progress() {
        post([e = JobProgress{index_, std::max(0, percent_), stage_, seconds()}](BatchObserver& o) {
            o.jobProgress(e);
        });
    }

    int index_;
    const EventSink& sink_;
    Operator* display_;
    Pacer& pacer_;
    const std::atomic<bool>& stop_;
    double start_ = 0;
    QMap<Ctl, bool> checked_;
    QMap<Ctl, QString> captions_;
    int percent_ = -1;
    QString stage_ = QStringLiteral("preparing the printer");
    std::int64_t linesSent_ = 0;
    bool serialConfirmed_ = false;
    int messages_ = 0;
    QStringList shown_;
    QStringList afterStop_;
};

// The link settings: the saved interface, a settings file, or what the command line says.
// A settings file has been looked at before the job (it must be a readable file).
void applyLink(const JobSpec& s, Globals& g) {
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
            if (c.baud) g.COMBaud = static_cast<std::int16_t>(*c.baud / 100);
            if (c.parity) g.COMParity = static_cast<std::uint8_t>(*c.parity);
            if (c.bits) g.COMBitLen = static_cast<std::uint8_t>(*c.bits);
            g.COMResponse = c.responseCheck;
            break;
        case LinkKind::Parallel:
            g.IFType = 2;
            // A device path goes by an LPT number whose TESSARON_LPTn names it.
            g.LPTPortNo = static_cast<std::uint8_t>(c.lptPort > 0 ? c.lptPort : s.lptForDevice);
            g.VirtualLPT = !c.direct;
            break;
        case LinkKind::Saved:
            break;
    }
    if (s.closeWait) g.IFWait = static_cast<std::uint8_t>(*s.closeWait);
    if (s.noCr) g.AddCRCode = false;
}

}  // namespace

void prepareJobGlobals(const JobSpec& spec, Globals& g) {
    g.Starting = true;
    InitGlobals(g);
    g.AppDir = QDir::toNativeSeparators(spec.programDir);
    applyLink(spec, g);
}

QString jobTarget(const JobSpec& spec) {
    if (!spec.printer.isEmpty()) return spec.printer;  // the target as the batch resolved it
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

void Job::setWaker(QObject* context, JobPacer* pacer) {
    std::lock_guard<std::mutex> lock(wakerMutex_);
    wakeContext_ = context;
    pacer_ = pacer;
}

void Job::requestStop() {
    stop_.store(true);
    std::lock_guard<std::mutex> lock(wakerMutex_);
    if (wakeContext_ != nullptr) {
        JobPacer* pacer = pacer_;
        QMetaObject::invokeMethod(
            wakeContext_, [pacer] { pacer->wake(); }, Qt::QueuedConnection);
    }
}

JobFinished Job::run(Pacer* givenPacer, const Ports* givenPorts, Operator* display,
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
    std::unique_ptr<RealPorts> realPorts;
    std::optional<Ports> basePorts;
    if (givenPorts != nullptr) {
        basePorts.emplace(*givenPorts);
    } else {
        realPorts = makeRealPorts();
        basePorts.emplace(realPorts->ports());
    }
    auto stopPorts = std::make_unique<StopPorts>(*basePorts, stop_);
    const Ports ports = stopPorts->ports();

    Globals g;
    prepareJobGlobals(spec_, g);

    // The job's own connection to the journal (a connection serves one thread). Without it
    // the job does not start: its number could not be noted as sent.
    std::unique_ptr<journal::Journal> journal;
    QString journalFailure;
    if (!spec_.journalLocation.isEmpty()) {
        QString why;
        journal = journal::openJournal(spec_.journalLocation, &why);
        if (!journal) journalFailure = linetext::kJournalLost.arg(why);
    }

    JobOperator op(spec_.index, sink_, display, pacer, stop_);
    std::optional<LoadResult> loadResult;
    std::optional<ClearResult> clearResult;
    LoadStop loadStop = LoadStop::None;
    int messagesBefore = 0;
    bool gateVetoed = false;
    if (journalFailure.isEmpty()) {
        Link link(g, pacer, op, ports);
        // Hands the serial parameters and the parallel address to the link, as the window does.
        MnuSetIF_Click(g, op, link.serial(), [] {});
        QStringList info;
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
        if (sink_) sink_([started](BatchObserver& o) { o.jobStarted(started); });
        g.Starting = false;

        if (spec_.operation == JobOperation::ClearBitImage ||
            spec_.operation == JobOperation::ClearUser) {
            FlashClear clear(g, pacer, op, link);
            clear.setEvents(&op);
            clearResult = spec_.operation == JobOperation::ClearBitImage
                              ? clear.MnuSetFMClearNVBI_Click()
                              : clear.MnuSetFMClearNVUser_Click();
        } else {
            bool accepted = true;
            if (spec_.operation == JobOperation::Load) {
                FileSelection files(g, op);
                accepted = files.Accept(spec_.firmware, displayNameOf(spec_.firmware));
            } else {
                op.SetChecked(Ctl::MnuHelpLoadSN, true);  // the serial-number-only run
            }
            if (accepted) {
                if (!spec_.serialNo.isEmpty()) {
                    op.SetChecked(Ctl::ChkAddSerialNo, true);
                    op.SetCaption(Ctl::TxtSerialNo, spec_.serialNo);
                }
                messagesBefore = op.messages();
                LoadRun run(g, pacer, op, link);
                run.setEvents(&op);
                if (journal) {
                    // The number is noted as sent before its record leaves: a printer may
                    // hold it from then on, so it is never handed out again.
                    run.setRecordGate([&](const QString& serialNo) {
                        // After a stop the ports refuse every send: the record will not leave,
                        // so its number stays reserved and the job's end frees it.
                        if (stop_.load()) return false;
                        QString why;
                        if (journal->markSent(spec_.journalJobId, serialNo, &why)) return true;
                        gateVetoed = true;
                        journalFailure = linetext::kJournalMarkFailed.arg(serialNo, why);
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
    setWaker(nullptr, nullptr);

    const bool engineCompleted = (loadResult && *loadResult == LoadResult::Completed) ||
                                 (clearResult && *clearResult == ClearResult::Completed);
    // A job whose closing waits (the printer storing its number, the close wait) were cut
    // short by a stop is not complete, even when every byte went out.
    const bool cutShort = givenPacer != nullptr ? stop_.load() : ownPacer.cutShort();
    const bool completed = engineCompleted && !cutShort;
    done.outcome = completed ? JobOutcome::Completed
                             : (stop_.load() ? JobOutcome::Interrupted : JobOutcome::Failed);
    done.messages = op.allMessages();
    if (!completed) {
        const QStringList shown = op.shownMessages().mid(messagesBefore);
        if (!journalFailure.isEmpty() && (gateVetoed || !loadResult))
            done.reason = journalFailure;
        else if (stop_.load())
            done.reason = linetext::kInterrupted;
        else if (!shown.isEmpty())
            done.reason = shown.first();
        else if (clearResult)
            done.reason = linetext::kClearFailed;
        else
            done.reason = stopText(loadStop);
    }
    done.linesSent = op.linesSent();
    done.serialWritten = op.serialConfirmed();
    done.loadTime = completed ? op.Text(Ctl::LblLoadTime) : QString();
    done.finished = QDateTime::currentDateTimeUtc();
    done.seconds = static_cast<double>(done.started.msecsTo(done.finished)) / 1000.0;
    if (journal) {
        QString why;
        if (done.serialWritten && !journal->confirmWritten(spec_.journalJobId, done.serialNo, &why))
            done.journalError = why;  // the number stays uncertain: never handed out again
        journal::JobEnd end;
        end.outcome = journalOutcome(done.outcome);
        end.reason = journalReason(done);
        end.linesSent = done.linesSent;
        // A row this connection cannot complete is tried again by the batch.
        done.journalFinished = journal->finishJob(spec_.journalJobId, end, &why);
    }
    if (sink_) sink_([done](BatchObserver& o) { o.jobFinished(done); });
    return done;
}

}  // namespace tessaron::line
