// The window in the station's journal, end to end: the real window and controller over the
// real network port, the simulated printer on loopback, the journal at its default location
// (a fresh application-data folder for each test), the command line beside it.

#include "SimServer.h"
#include "app/DlgTitle.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "journal/Journal.h"
#include "link/Link.h"
#include "link/RealPorts.h"
#include "settings/Globals.h"
#include "settings/ScaledPacer.h"
#include "srec/SampleFirmware.h"
#include "support/CliInProcess.h"
#include "support/LoopbackSim.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tessaron;
using namespace tessaron::test;

namespace {

constexpr double kFastWaits = 0.01;

struct Box {
    QString text;
    QString title;
    MsgButtons buttons;
};

// The window as the program builds it, with the printer's waits shortened.
struct Window {
    Window() : ports(makeRealPorts()), link(g, pacer, w, ports->ports()), c(g, pacer, link, w) {
        w.messageBox = [this](const QString& text, const QString& title, MsgIcon,
                              MsgButtons buttons) {
            boxes << Box{text, title, buttons};
            return buttons == MsgButtons::YesNo ? answer : MsgResult::Ok;
        };
        c.runTitleDialog = [](app::DlgTitle& d) { d.TmrTitle_Timer(); };
        c.Form_Load({QStringLiteral("-S")}, dir.path());
    }

    // The printer on the network, and the firmware file chosen.
    void lan(quint16 port) {
        g.IFType = 4;
        g.LANPrnIP = {127, 0, 0, 1};
        g.LANSendPort = static_cast<std::int16_t>(port);
    }
    void chooseFirmware() {
        const QString path = writeFile(dir, QStringLiteral("fw.hex"), *makeSampleFirmware());
        c.chooseFile = [path](const QString&, const QString&, const QString&) { return path; };
        w.MnuFileOpen->trigger();
        ASSERT_TRUE(w.CmdStart->isEnabled());
    }
    void serialNo(const QString& n, bool add = true) {
        w.ChkAddSerialNo->setChecked(add);
        w.TxtSerialNo->setText(n);
    }
    QStringList texts() const {
        QStringList out;
        for (const Box& b : boxes) out << b.text;
        return out;
    }

    QTemporaryDir dir;
    Globals g;
    ScaledPacer pacer{kFastWaits};
    std::unique_ptr<RealPorts> ports;
    app::MainWindow w;
    Link link;
    app::MainController c;
    QList<Box> boxes;
    MsgResult answer = MsgResult::No;
};

// The station's journal as the real command-line program lists it (its own default
// location), newest first, each row's fields as text.
QList<QMap<QString, QString>> cliListing() {
    QProcess proc;
    proc.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
    proc.setArguments({QStringLiteral("journal"), QStringLiteral("--json")});
    proc.start();
    EXPECT_TRUE(proc.waitForFinished(20000));
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    QList<QMap<QString, QString>> rows;
    for (const QJsonValue& v : QJsonDocument::fromJson(proc.readAllStandardOutput()).array()) {
        QMap<QString, QString> row;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) row[it.key()] = it.value().toVariant().toString();
        rows << row;
    }
    return rows;
}

std::optional<journal::NumberState> ledgerState(const QString& serialNo) {
    QString why;
    const auto j = journal::openJournal(journal::defaultJournalFile(), &why);
    if (!j) return std::nullopt;
    return j->numberState(serialNo, &why);
}

}  // namespace

// A load with a serial number from START leaves a completed row that the command line
// lists, and the number is written in the ledger the command line draws from.
TEST(WindowJournal, ALoadWithASerialNumberIsARowTheCommandLineLists) {
    LoopbackSim sim;
    {
        Window win;
        win.lan(sim.port);
        win.chooseFirmware();
        win.serialNo(QStringLiteral("26X0501"));
        QTest::mouseClick(win.w.CmdStart, Qt::LeftButton);
        EXPECT_EQ(sim.written(), QStringLiteral("26X0501"));
        EXPECT_TRUE(win.boxes.isEmpty()) << win.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(win.w.TxtSerialNo->text(), QStringLiteral("26X0502"));
    }
    // The window is closed: its journal connection with it.
    const auto rows = cliListing();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["operation"], QStringLiteral("load"));
    EXPECT_EQ(rows[0]["outcome"], QStringLiteral("completed"));
    EXPECT_EQ(rows[0]["serial_no"], QStringLiteral("26X0501"));
    EXPECT_EQ(rows[0]["target"], sim.lan());
    EXPECT_TRUE(rows[0]["version"].startsWith(QStringLiteral("tessaron "))) << rows[0]["version"].toStdString();
    EXPECT_GT(rows[0]["lines_sent"].toInt(), 0);
    EXPECT_EQ(ledgerState(QStringLiteral("26X0501")), journal::NumberState::Written);
}

// A number the command line wrote: START asks, naming it and its printer. No sends nothing
// and keeps the number in the box; Yes writes it again and the row says so.
TEST(WindowJournal, ANumberTheCommandLineWroteIsOnlyWrittenAgainWhenTheOperatorSaysYes) {
    {
        LoopbackSim first;
        cli::CliContext ctx;
        ctx.programDir = QDir::tempPath();
        ctx.waitScale = kFastWaits;
        const CliOutcome r = runCliInProcess(
            {QStringLiteral("serial-no"), QStringLiteral("26X0601"), QStringLiteral("--lan"),
             first.lan()},
            ctx);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        ASSERT_EQ(first.written(), QStringLiteral("26X0601"));
    }
    ASSERT_EQ(ledgerState(QStringLiteral("26X0601")), journal::NumberState::Written);

    LoopbackSim sim;
    Window win;
    win.lan(sim.port);
    win.chooseFirmware();
    win.serialNo(QStringLiteral("26X0601"));
    win.answer = MsgResult::No;
    QTest::mouseClick(win.w.CmdStart, Qt::LeftButton);
    ASSERT_EQ(win.boxes.size(), 1);
    EXPECT_EQ(win.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(win.boxes[0].text.contains(QStringLiteral("26X0601")));
    EXPECT_TRUE(win.boxes[0].text.contains(QStringLiteral("written")));
    EXPECT_TRUE(win.boxes[0].text.contains(QStringLiteral("127.0.0.1:"))) << win.boxes[0].text.toStdString();
    // Nothing reached the printer, and nothing changed in the window.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !sim.verdicts.isEmpty(); }, 500));
    EXPECT_EQ(win.w.TxtSerialNo->text(), QStringLiteral("26X0601"));
    EXPECT_TRUE(win.w.CmdStart->isEnabled());
    EXPECT_EQ(cliListing().size(), 1);  // the command line's job alone

    win.answer = MsgResult::Yes;
    QTest::mouseClick(win.w.CmdStart, Qt::LeftButton);
    EXPECT_EQ(sim.written(), QStringLiteral("26X0601"));
    EXPECT_EQ(win.boxes.size(), 2) << win.texts().join(QLatin1Char('|')).toStdString();
    const auto rows = cliListing();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["outcome"], QStringLiteral("completed"));
    EXPECT_EQ(rows[0]["serial_no"], QStringLiteral("26X0601"));
    EXPECT_TRUE(rows[0]["reason"].contains(QStringLiteral("written again")));
}

// A journal that cannot be opened: told once, where it is; a serial number is refused
// before anything is sent; a plain load goes through unrecorded.
TEST(WindowJournal, AnUnusableJournalRefusesSerialNumbersAndLetsPlainLoadsThrough) {
    // A folder where the journal file should be: nothing can open it as a database.
    const QString location = journal::defaultJournalFile();
    ASSERT_TRUE(QDir().mkpath(location));

    LoopbackSim sim;
    Window win;
    win.lan(sim.port);
    win.chooseFirmware();
    win.serialNo(QStringLiteral("26X0701"));
    QTest::mouseClick(win.w.CmdStart, Qt::LeftButton);
    ASSERT_EQ(win.boxes.size(), 2) << win.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(win.boxes[0].text.contains(QDir::toNativeSeparators(location)) ||
                win.boxes[0].text.contains(location))
        << win.boxes[0].text.toStdString();
    EXPECT_TRUE(win.boxes[1].text.contains(QStringLiteral("26X0701")));
    EXPECT_TRUE(win.boxes[1].text.contains(QStringLiteral("not written")));
    EXPECT_FALSE(QTest::qWaitFor([&] { return !sim.verdicts.isEmpty(); }, 500));
    EXPECT_EQ(win.w.TxtSerialNo->text(), QStringLiteral("26X0701"));

    // The same load without the number: it runs, and the journal is not mentioned again.
    win.serialNo(QStringLiteral("26X0701"), false);
    QTest::mouseClick(win.w.CmdStart, Qt::LeftButton);
    ASSERT_TRUE(sim.waitVerdict());
    EXPECT_EQ(sim.verdicts[0].firmware, SimVerdict::Firmware::Accepted);
    EXPECT_FALSE(sim.verdicts[0].serialNumberWritten);
    EXPECT_EQ(win.boxes.size(), 2) << win.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(win.w.LblLoadTime->text().startsWith(QStringLiteral("Time: ")));
}

// Every job the window runs gets its row: a flash clear, and a load that fails with the
// reason the window showed; a failed job leaves its number free for the next attempt.
TEST(WindowJournal, AFlashClearAndAFailedLoadGetTheirRowsToo) {
    LoopbackSim sim;
    {
        Window win;
        win.lan(sim.port);
        win.chooseFirmware();
        win.w.MnuSetFMClearNVBI->trigger();
        ASSERT_TRUE(sim.waitVerdict());
        EXPECT_EQ(sim.verdicts[0].flashCleared, QStringList{QStringLiteral("nv-bit-image")});

        // A printer that closes every connection at once: the load cannot go through.
        SimServer::Options closing;
        closing.refuse = true;
        LoopbackSim refusing(closing);
        win.lan(refusing.port);
        win.serialNo(QStringLiteral("26X0801"));
        QTest::mouseClick(win.w.CmdStart, Qt::LeftButton);
        ASSERT_FALSE(win.boxes.isEmpty());
        EXPECT_EQ(win.w.TxtSerialNo->text(), QStringLiteral("26X0801"));
        ASSERT_TRUE(refusing.waitVerdict());
        EXPECT_TRUE(refusing.verdicts[0].refused);
    }
    const auto rows = cliListing();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]["operation"], QStringLiteral("clear"));
    EXPECT_EQ(rows[1]["outcome"], QStringLiteral("completed"));
    EXPECT_EQ(rows[0]["operation"], QStringLiteral("load"));
    EXPECT_EQ(rows[0]["outcome"], QStringLiteral("failed"));
    EXPECT_FALSE(rows[0]["reason"].isEmpty());
    EXPECT_EQ(ledgerState(QStringLiteral("26X0801")), journal::NumberState::Free);
}
