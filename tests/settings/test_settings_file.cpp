/*
 * Tests the settings file kept in the program folder, each test in a fresh temporary directory.
 * The fixture fills Globals with defaults, points AppDir at that directory and offers helpers to
 * plant raw bytes, read the file's bytes, list the folder and simulate a fresh start: defaults,
 * then ReadSettingsFile. The writing tests pin the exact bytes produced for a fixed moment and
 * check that what is written reads back the same. The reading tests feed hand-made files,
 * including a directory, a device, a pipe, huge and random content, and check which values are
 * taken. The failed-write tests check the old file and folder stay as they were, and the in-place
 * tests write as an unprivileged user.
 */
#include "settings/Globals.h"
#include "settings/SettingsFile.h"
#include "support/Unprivileged.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace tessaron;
using tessaron::test::kCannotDropPrivileges;
using tessaron::test::runUnprivileged;

namespace {

// A fixed moment keeps the header predictable; kHeader is the header SettingsHeader gives for it,
// month-day-year then 24-hour time, followed by CR LF.
const QDateTime kMoment(QDate(2026, 12, 6), QTime(14, 5, 9));
const QByteArray kHeader = "Tessaron  for HVR Printers    12-06-2026  14:05:09\r\n";

// Every setting the file keeps, as one line of text, so a mismatch shows what differs.
std::string stored(const Globals& g) { return StoredSettingsText(g).toStdString(); }

// The state after InitGlobals, the baseline that readBack and the round-trip cases start from.
Globals defaults() {
    Globals g;
    InitGlobals(g);
    return g;
}

class SettingsFileTest : public ::testing::Test {
protected:
    // ASSERT stops the test if the temporary directory could not be made; AppDir is pointed there
    // so both the writer and the reader use the path built next.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        InitGlobals(g);
        g.AppDir = dir.path();
        path = dir.path() + QStringLiteral("/Tessaron.ini");
    }

    // Writes raw bytes, truncating any old content, so a test controls every byte the reader sees.
    void putFile(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QByteArray fileBytes() const {
        QFile f(path);
        // A marker rather than empty bytes, so a missing file never matches an expected empty
        // content.
        if (!f.open(QIODevice::ReadOnly)) return "<no file>";
        return f.readAll();
    }

    // Names in AppDir: a failed write must not leave a temporary file behind.
    QStringList entries() const {
        // Hidden and system entries are listed too, so a leftover temporary file whose name starts
        // with a dot would still show up.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                          QDir::System);
    }

    // A fresh start: defaults, then the file.
    Globals readBack() const {
        // AppDir is copied because defaults() leaves it at the InitGlobals value; without it the
        // reader would look in another folder.
        Globals r = defaults();
        r.AppDir = g.AppDir;
        ReadSettingsFile(r);
        return r;
    }

    // QTemporaryDir removes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir;
    Globals g;
    QString path;
};

// ---------------------------------------------------------------------------- writing

TEST_F(SettingsFileTest, TheDocumentedExampleFileByteForByte) {
    // IFType 4 is written as "Interface=L", and COMBaud is kept in hundreds, so 384 is written as
    // " 38400"; the numeric lines for baud, bit length, LAN port, octets and FILE carry a leading
    // blank, while COMPort and LPTPort do not.
    g.IFType = 4;
    g.COMPortNo = 4;
    g.LPTPortNo = 2;
    g.VirtualLPT = false;
    g.COMBaud = 384;
    g.COMParity = 2;
    g.COMBitLen = 7;
    g.COMResponse = true;
    g.LANSendPort = 9101;
    g.LANPrnIP = {10, 0, 0, 5};
    // CareerFile is indexed from 1, and CareerCount says how many entries are written.
    g.CareerCount = 2;
    g.CareerFile[1] = QStringLiteral("/srv/fw/HVR7000_0101.hex");
    g.CareerFile[2] = QStringLiteral("C:\\fw\\HVR7000_0100.hex");

    ASSERT_TRUE(WriteSettingsFile(g, kMoment));
    EXPECT_EQ(fileBytes(), kHeader +
                               "Interface=L\r\n"
                               "COMPort=4\r\n"
                               "LPTPort=2\r\n"
                               "VirtualLPT=OFF\r\n"
                               "COMBaud= 38400\r\n"
                               "COMParity=Even\r\n"
                               "COMBitLen= 7\r\n"
                               "COMResponse=ON\r\n"
                               "LANSendPort= 9101\r\n"
                               "LANPrnIP1= 10\r\n"
                               "LANPrnIP2= 0\r\n"
                               "LANPrnIP3= 0\r\n"
                               "LANPrnIP4= 5\r\n"
                               "FILE= /srv/fw/HVR7000_0101.hex\r\n"
                               "FILE= C:\\fw\\HVR7000_0100.hex\r\n");
    // Reading the example back through a fresh start must give the same stored settings.
    EXPECT_EQ(stored(readBack()), stored(g));
}

// Fields are zero-padded to two digits, so month 1, day 2 and 3:04:05 become "01-02" and
// "03:04:05".
TEST_F(SettingsFileTest, HeaderCarriesTheGivenDateAndTime) {
    EXPECT_EQ(SettingsHeader(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5))),
              QStringLiteral("Tessaron  for HVR Printers    01-02-2027  03:04:05"));
    EXPECT_EQ(SettingsHeader(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("Tessaron  for HVR Printers    12-31-2026  23:59:59"));
}

// Each case changes one thing from the defaults and gives the lines expected after the header. An
// Interface line is written for each known interface, default included, and none for IFType 0; any
// other line appears only when its value differs. When any octet differs all four LANPrnIP lines
// are written, and the default octets show in the case that changes the fourth.
TEST_F(SettingsFileTest, OnlySettingsThatDifferFromTheirDefaultsAreWritten) {
    struct Case {
        const char* name;
        std::function<void(Globals&)> change;
        QByteArray lines;  // after the header
    } cases[] = {
        {"defaults", [](Globals&) {}, "Interface=R\r\n"},
        {"parallel", [](Globals& x) { x.IFType = 2; }, "Interface=P\r\n"},
        {"usb", [](Globals& x) { x.IFType = 3; }, "Interface=U\r\n"},
        {"unknown interface", [](Globals& x) { x.IFType = 0; }, ""},
        {"COM15", [](Globals& x) { x.COMPortNo = 15; }, "Interface=R\r\nCOMPort=15\r\n"},
        {"LPT3", [](Globals& x) { x.LPTPortNo = 3; }, "Interface=R\r\nLPTPort=3\r\n"},
        {"odd keeps its blank", [](Globals& x) { x.COMParity = 1; },
         "Interface=R\r\nCOMParity=Odd \r\n"},
        {"2400", [](Globals& x) { x.COMBaud = 24; }, "Interface=R\r\nCOMBaud= 2400\r\n"},
        {"115200", [](Globals& x) { x.COMBaud = 1152; }, "Interface=R\r\nCOMBaud= 115200\r\n"},
        {"port 0 is written", [](Globals& x) { x.LANSendPort = 0; },
         "Interface=R\r\nLANSendPort= 0\r\n"},
        {"one octet changes all four lines", [](Globals& x) { x.LANPrnIP[3] = 254; },
         "Interface=R\r\nLANPrnIP1= 192\r\nLANPrnIP2= 192\r\nLANPrnIP3= 1\r\nLANPrnIP4= 254\r\n"},
        {"entries beyond the count are not written",
         [](Globals& x) { x.CareerFile[1] = QStringLiteral("/fw/stale.hex"); }, "Interface=R\r\n"},
        {"never more than five entries",
         [](Globals& x) {
             // A count of 9 still writes only five FILE lines: the writer stops at five entries.
             x.CareerCount = 9;
             for (int k = 1; k <= 5; ++k) x.CareerFile[k] = QStringLiteral("/fw/%1.hex").arg(k);
         },
         "Interface=R\r\nFILE= /fw/1.hex\r\nFILE= /fw/2.hex\r\nFILE= /fw/3.hex\r\n"
         "FILE= /fw/4.hex\r\nFILE= /fw/5.hex\r\n"},
        {"UTF-8, all of it, once a line needs a character Windows-1252 lacks",
         [](Globals& x) {
             // The second path alone fits Windows-1252, yet it too is written as UTF-8 (C3 BC)
             // because the first path forces UTF-8 for the whole file.
             x.CareerCount = 2;
             x.CareerFile[1] = QStringLiteral("/fw/G\u00FCte\u20AC\u0416.hex");
             x.CareerFile[2] = QStringLiteral("/fw/G\u00FCte.hex");
         },
         "Interface=R\r\nFILE= /fw/G\xC3\xBCte\xE2\x82\xAC\xD0\x96.hex\r\n"
         "FILE= /fw/G\xC3\xBCte.hex\r\n"},
        {"run-time values are not stored",
         [](Globals& x) {
             // Values used while the program runs; none has a line in the file, so only the
             // Interface line follows the header.
             x.FirmwareFile = QStringLiteral("/fw/a.hex");
             x.FirmwareSize = 700;
             x.AddCRCode = false;
             x.IFWait = 5;
             x.LPTBaseAddr = 0x278;
             x.CommError = true;
             x.Starting = true;
         },
         "Interface=R\r\n"},
    };
    for (const auto& c : cases) {
        Globals x = g;
        c.change(x);
        // SettingsFileBytes builds the content without touching the disk, so these cases need no
        // file.
        EXPECT_EQ(SettingsFileBytes(x, kMoment), kHeader + c.lines) << c.name;
    }
}

TEST_F(SettingsFileTest, EveryStoredSettingSurvivesARestart) {
    // Each case is a name and a change applied to the defaults; COM ports 2 to 15 and every listed
    // baud value are added below.
    std::vector<std::pair<std::string, std::function<void(Globals&)>>> cases = {
        {"defaults", [](Globals&) {}},
        {"parallel, LPT3, no system device",
         [](Globals& x) {
             x.IFType = 2;
             x.LPTPortNo = 3;
             x.VirtualLPT = false;
         }},
        {"LAN at the ends of the ranges",
         [](Globals& x) {
             x.IFType = 4;
             x.LANSendPort = 1;
             x.LANPrnIP = {0, 255, 0, 255};
         }},
        {"port 9999", [](Globals& x) { x.LANSendPort = 9999; }},
        {"serial odd 7 with answers",
         [](Globals& x) {
             x.COMParity = 1;
             x.COMBitLen = 7;
             x.COMResponse = true;
         }},
        {"even", [](Globals& x) { x.COMParity = 2; }},
        {"five entries of every kind",
         [](Globals& x) {
             x.CareerCount = 5;
             x.CareerFile[1] = QStringLiteral("/home/tech/fw/HVR7000 v1.01.HEX");
             x.CareerFile[2] = QStringLiteral("C:\\Firmware\\fw0100.hex");
             x.CareerFile[3] = QStringLiteral("\\\\bench\\share\\fw.hex");
             x.CareerFile[4] = QStringLiteral("/fw/G\u00FCte\u20AC \u0160.hex");
             x.CareerFile[5] = QStringLiteral("/fw/a=b&c.hex");
         }},
    };
    for (int port = 2; port <= 15; ++port)
        cases.push_back({"COM" + std::to_string(port),
                         [port](Globals& x) { x.COMPortNo = static_cast<std::uint8_t>(port); }});
    for (std::int16_t baud : {24, 48, 96, 144, 288, 384, 576, 1152})
        cases.push_back({"baud " + std::to_string(baud), [baud](Globals& x) { x.COMBaud = baud; }});

    // Each case writes from fresh defaults with its one change and reads into fresh defaults;
    // comparing the full stored text shows any setting lost or altered on the way.
    for (const auto& [name, change] : cases) {
        Globals x = defaults();
        x.AppDir = g.AppDir;
        change(x);
        ASSERT_TRUE(WriteSettingsFile(x, kMoment)) << name;
        Globals r = defaults();
        r.AppDir = g.AppDir;
        ReadSettingsFile(r);
        EXPECT_EQ(stored(r), stored(x)) << name;
    }
}

TEST_F(SettingsFileTest, ValuesTheReaderRefusesComeBackAsDefaults) {
    // The writer stores values the reader then refuses, so each comes back as its default: IFType
    // 1 and port 9100.
    g.IFType = 3;          // "Interface=U" is not read back: serial after a restart
    g.LANSendPort = 0;     // the dialog allows 0, the file does not
    g.CareerCount = 3;
    // Of the three entries only the absolute one with more than 8 characters survives, and it
    // becomes entry 1 with a count of 1, since refused lines are not counted.
    g.CareerFile[1] = QStringLiteral("fw/relative.hex");  // neither drive, network nor absolute
    g.CareerFile[2] = QStringLiteral("/a.hex");           // not longer than 8 characters
    g.CareerFile[3] = QStringLiteral("/fw/kept.hex");
    ASSERT_TRUE(WriteSettingsFile(g, kMoment));
    const Globals r = readBack();
    EXPECT_EQ(r.IFType, 1);
    EXPECT_EQ(r.LANSendPort, 9100);
    EXPECT_EQ(r.CareerCount, 1);
    EXPECT_EQ(r.CareerFile[1], QStringLiteral("/fw/kept.hex"));
}

// ---------------------------------------------------------------------------- reading

// History paths with characters Windows-1252 lacks (Cyrillic, Chinese folder names) are
// kept: the file is then written in UTF-8. Files Windows-1252 can hold stay as they were.
TEST_F(SettingsFileTest, PathsBeyondWindows1252AreWrittenInUtf8AndComeBack) {
    // Each case gives a path and the exact FILE line it must produce. The Cyrillic and Chinese
    // paths need UTF-8; the Windows-1252 path stays single-byte (E9, 80). In the last case the
    // single-byte form would itself be valid UTF-8 for other characters, so reading it back would
    // give a different path, and the file is written in UTF-8 instead.
    struct Case {
        const char* name;
        QString path;
        QByteArray fileLine;  // the FILE line as it must stand in the file
    } cases[] = {
        {"Cyrillic", QStringLiteral("/home/\u0418\u0432\u0430\u043D/fw.hex"),
         "FILE= /home/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD/fw.hex\r\n"},
        {"Chinese", QStringLiteral("/\u56FA\u4EF6/printer.hex"),
         "FILE= /\xE5\x9B\xBA\xE4\xBB\xB6/printer.hex\r\n"},
        {"Windows-1252 stays single-byte", QStringLiteral("/home/ren\u00E9/fw\u20AC.hex"),
         "FILE= /home/ren\xE9/fw\x80.hex\r\n"},
        // Windows-1252 bytes that would pass for UTF-8 (D1 98): the file is UTF-8.
        {"Windows-1252 that reads as UTF-8", QStringLiteral("/home/line3/fw\u00D1\u02DCvr.hex"),
         "FILE= /home/line3/fw\xC3\x91\xCB\x9Cvr.hex\r\n"},
    };
    for (const auto& c : cases) {
        // The same fixture Globals is reused, and each write replaces the whole file, so fileBytes
        // sees only this case's content.
        g.CareerCount = 1;
        g.CareerFile[1] = c.path;
        ASSERT_TRUE(WriteSettingsFile(g, kMoment)) << c.name;
        EXPECT_EQ(fileBytes(), kHeader + "Interface=R\r\n" + c.fileLine) << c.name;
        const Globals r = readBack();
        EXPECT_EQ(r.CareerCount, 1) << c.name;
        EXPECT_EQ(r.CareerFile[1], c.path) << c.name;
    }
}

// A file is read as UTF-8 when all of it is valid UTF-8, otherwise as Windows-1252, the way
// earlier versions wrote every file.
TEST_F(SettingsFileTest, AFileIsReadAsUtf8OnlyWhenAllOfItIsValidUtf8) {
    // A body after the header and the history paths expected from it. In the mixed case the lone
    // E9 on the second line is not valid UTF-8, so the whole file is read as Windows-1252 and the
    // first line's C3 A9 becomes the two characters Ã©.
    struct Case {
        const char* name;
        QByteArray body;
        QStringList files;
    } cases[] = {
        {"UTF-8", "FILE= /d/\xC3\xA9t\xC3\xA9.hex\r\n", {QStringLiteral("/d/\u00E9t\u00E9.hex")}},
        {"Windows-1252 of an earlier version",
         "FILE= /d/\xE9t\xE9.hex\r\n",
         {QStringLiteral("/d/\u00E9t\u00E9.hex")}},
        // One line that is not UTF-8 makes the whole file Windows-1252.
        {"mixed",
         "FILE= /dir/\xC3\xA9.hex\r\nFILE= /dir/\xE9.hex\r\n",
         {QStringLiteral("/dir/\u00C3\u00A9.hex"), QStringLiteral("/dir/\u00E9.hex")}},
        {"ASCII", "FILE= /d/plain.hex\r\n", {QStringLiteral("/d/plain.hex")}},
    };
    for (const auto& c : cases) {
        putFile(kHeader + c.body);
        const Globals r = readBack();
        QStringList files;
        for (int k = 1; k <= r.CareerCount; ++k) files << r.CareerFile[k];
        EXPECT_EQ(files, c.files) << c.name;
    }
}

// Mended: a file an editor saved as UTF-8 with a byte-order mark is read, as UTF-8, instead
// of being taken for a foreign file because of the mark before its header.
TEST_F(SettingsFileTest, AByteOrderMarkIsSkippedAndTheFileReadAsUtf8) {
    // The UTF-8 byte-order mark, placed before the header. IFType 4 is checked so that the lines
    // after the header are shown to be read, with CR LF and with LF ends.
    const QByteArray mark = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        QByteArray body;
        QStringList files;
    } cases[] = {
        {"UTF-8", "Interface=L\r\nFILE= /d/\xC3\xA9t\xC3\xA9.hex\r\n",
         {QStringLiteral("/d/\u00E9t\u00E9.hex")}},
        {"LF line ends", "Interface=L\nFILE= /d/plain.hex\n", {QStringLiteral("/d/plain.hex")}},
    };
    for (const auto& c : cases) {
        putFile(mark + kHeader + c.body);
        const Globals r = readBack();
        QStringList files;
        for (int k = 1; k <= r.CareerCount; ++k) files << r.CareerFile[k];
        EXPECT_EQ(files, c.files) << c.name;
        EXPECT_EQ(r.IFType, 4) << c.name;
    }
}

// Keys and values match in any case; blanks around the line and around the value are trimmed, tabs
// are not, and a blank before '=' leaves the key unmatched. A later line replaces an earlier one,
// and a refused value keeps what was there, so "Interface=L" then "Interface=U" stays 4. Numeric
// settings take only their exact texts: COMPort 1 to 15 with no leading zero, sign or trailing
// characters; COMBaud only the listed rates, with or without a thousands comma; COMBitLen 7 or 8.
TEST_F(SettingsFileTest, ReaderRules) {
    struct Case {
        const char* name;
        // LANSendPort takes at most 4 characters and the number they start with, so "12a" gives 12
        // and "1e3" gives 1; a fraction rounds half to even, 91.5 and 92.5 both to 92; the result
        // must lie in 1..9999, which is why "abc" and "0.5", both read as 0, are refused.
        QByteArray body;  // after a good header
        // An empty lambda means the line is refused and the defaults stay. Octets take at most 3
        // characters and 0..255, so "abc", read as 0, is accepted as 0 there, while the same text
        // is refused as a port.
        std::function<void(Globals&)> expect;  // applied to the defaults
    } cases[] = {
        // Interface
        {"L", "Interface=L", [](Globals& x) { x.IFType = 4; }},
        {"key and value in any case", "interface=lan", [](Globals& x) { x.IFType = 4; }},
        {"PARALLEL", "INTERFACE=Parallel", [](Globals& x) { x.IFType = 2; }},
        {"a later line replaces", "Interface=P\r\nInterface=serial",
         [](Globals& x) { x.IFType = 1; }},
        {"U is not an interface", "Interface=L\r\nInterface=U", [](Globals& x) { x.IFType = 4; }},
        {"unknown interface", "Interface=L\r\nInterface=X", [](Globals& x) { x.IFType = 4; }},
        // COMPort: exactly 1..15
        {"COMPort 3", "COMPort=3", [](Globals& x) { x.COMPortNo = 3; }},
        {"COMPort 15", "comport=15", [](Globals& x) { x.COMPortNo = 15; }},
        {"COMPort 03", "COMPort=03", [](Globals&) {}},
        {"COMPort 3x", "COMPort=3x", [](Globals&) {}},
        {"COMPort 16", "COMPort=16", [](Globals&) {}},
        {"COMPort 0", "COMPort=0", [](Globals&) {}},
        {"COMPort +3", "COMPort=+3", [](Globals&) {}},
        {"blank before =", "COMPort =3", [](Globals&) {}},
        {"blanks around line and value", "   COMPort=  3   ", [](Globals& x) { x.COMPortNo = 3; }},
        {"tab is not trimmed from the value", "COMPort=\t3", [](Globals&) {}},
        {"tab is not trimmed from the key", "\tCOMPort=3", [](Globals&) {}},
        // LPTPort
        {"LPTPort 2", "LPTPort=2", [](Globals& x) { x.LPTPortNo = 2; }},
        {"LPTPort 3", "LPTPort=3", [](Globals& x) { x.LPTPortNo = 3; }},
        {"LPTPort 4", "LPTPort=4", [](Globals&) {}},
        {"LPTPort 0", "LPTPort=0", [](Globals&) {}},
        // VirtualLPT only ever switches off
        {"VirtualLPT off", "VirtualLPT=off", [](Globals& x) { x.VirtualLPT = false; }},
        {"VirtualLPT No", "VirtualLPT=No", [](Globals&) {}},
        // COMBaud: the listed texts only
        {"baud with the writer's blank", "COMBaud= 38400", [](Globals& x) { x.COMBaud = 384; }},
        {"baud with a comma", "COMBaud=9,600", [](Globals& x) { x.COMBaud = 96; }},
        {"baud 115,200", "COMBaud=115,200", [](Globals& x) { x.COMBaud = 1152; }},
        {"baud 2400", "COMBaud=2400", [](Globals& x) { x.COMBaud = 24; }},
        {"baud 9600.0", "COMBaud=9600.0", [](Globals&) {}},
        {"baud 96", "COMBaud=96", [](Globals&) {}},
        {"baud 9 600", "COMBaud=9 600", [](Globals&) {}},
        // COMParity
        {"parity as written", "COMParity=Odd ", [](Globals& x) { x.COMParity = 1; }},
        {"parity letter", "COMParity=e", [](Globals& x) { x.COMParity = 2; }},
        {"parity none", "COMParity=E\r\nCOMParity=none", [](Globals& x) { x.COMParity = 0; }},
        {"parity Od", "COMParity=Od", [](Globals&) {}},
        // COMBitLen
        {"bits 7", "COMBitLen= 7", [](Globals& x) { x.COMBitLen = 7; }},
        {"bits back to 8", "COMBitLen=7\r\nCOMBitLen=8", [](Globals& x) { x.COMBitLen = 8; }},
        {"bits 6", "COMBitLen=6", [](Globals&) {}},
        {"bits 07", "COMBitLen=07", [](Globals&) {}},
        // COMResponse
        {"response on", "COMResponse=on", [](Globals& x) { x.COMResponse = true; }},
        {"response y", "COMResponse=Y", [](Globals& x) { x.COMResponse = true; }},
        {"response yes", "COMResponse=YES", [](Globals&) {}},
        {"response 1", "COMResponse=1", [](Globals&) {}},
        // LANSendPort: at most 4 characters, 1..9999
        {"port as written", "LANSendPort= 9101", [](Globals& x) { x.LANSendPort = 9101; }},
        {"port 9999", "LANSendPort=9999", [](Globals& x) { x.LANSendPort = 9999; }},
        {"port 1", "LANSendPort=1", [](Globals& x) { x.LANSendPort = 1; }},
        {"port 0", "LANSendPort=0", [](Globals&) {}},
        {"port 10000", "LANSendPort=10000", [](Globals&) {}},
        {"port 09101 is five characters", "LANSendPort=09101", [](Globals&) {}},
        {"port -1", "LANSendPort=-1", [](Globals&) {}},
        {"port abc", "LANSendPort=abc", [](Globals&) {}},
        {"port 12a", "LANSendPort=12a", [](Globals& x) { x.LANSendPort = 12; }},
        {"port 91.5", "LANSendPort=91.5", [](Globals& x) { x.LANSendPort = 92; }},
        {"port 92.5", "LANSendPort=92.5", [](Globals& x) { x.LANSendPort = 92; }},
        {"port 0.5 rounds to 0", "LANSendPort=0.5", [](Globals&) {}},
        {"no exponent in the file", "LANSendPort=1e3", [](Globals& x) { x.LANSendPort = 1; }},
        // LANPrnIP: at most 3 characters, 0..255
        {"octet 1", "LANPrnIP1= 10", [](Globals& x) { x.LANPrnIP[0] = 10; }},
        {"octet 4", "lanprnip4=7", [](Globals& x) { x.LANPrnIP[3] = 7; }},
        {"octet 255", "LANPrnIP2=255", [](Globals& x) { x.LANPrnIP[1] = 255; }},
        {"octet 256", "LANPrnIP2=256", [](Globals&) {}},
        {"octet 1000", "LANPrnIP3=1000", [](Globals&) {}},
        {"octet abc", "LANPrnIP3=abc", [](Globals& x) { x.LANPrnIP[2] = 0; }},
        {"octet -1", "LANPrnIP3=-1", [](Globals&) {}},
        {"octet 12a", "LANPrnIP3=12a", [](Globals& x) { x.LANPrnIP[2] = 12; }},
        {"no fifth octet", "LANPrnIP5=7\r\nLANPrnIP0=7", [](Globals&) {}},
        // FILE
        {"drive path", "FILE= C:\\ab.hex",
         [](Globals& x) { x.CareerCount = 1; x.CareerFile[1] = QStringLiteral("C:\\ab.hex"); }},
        {"exactly 8 characters", "FILE= C:\\a.hex", [](Globals&) {}},
        {"not .hex", "FILE= C:\\fw\\x.bin", [](Globals&) {}},
        {"relative backslash path", "FILE= firm\\x.hex", [](Globals&) {}},
        {"relative slash path", "FILE= fw/sub/x.hex", [](Globals&) {}},
        {"network path", "FILE= \\\\srv\\fw\\x.hex",
         [](Globals& x) { x.CareerCount = 1; x.CareerFile[1] = QStringLiteral("\\\\srv\\fw\\x.hex"); }},
        {"absolute path, case kept", "file=/fw/Lower.HeX",
         [](Globals& x) { x.CareerCount = 1; x.CareerFile[1] = QStringLiteral("/fw/Lower.HeX"); }},
        {"short absolute path", "FILE= /a.hex", [](Globals&) {}},
        {"an = inside the path", "FILE= /fw/a=b.hex",
         [](Globals& x) { x.CareerCount = 1; x.CareerFile[1] = QStringLiteral("/fw/a=b.hex"); }},
        {"empty value", "FILE=    ", [](Globals&) {}},
        {"first five in file order, duplicates kept, refused lines not counted",
         "FILE= /fw/bad.bin\r\nFILE= /fw/1.hex\r\nFILE= /fw/1.hex\r\nFILE= /fw/3.hex\r\n"
         "FILE= /fw/4.hex\r\nFILE= /fw/5.hex\r\nFILE= /fw/6.hex",
         [](Globals& x) {
             // FILE keeps a value that ends in .hex in any case, is longer than 8 characters
             // ("C:\a.hex" has exactly 8 and is refused) and is a drive, network or absolute path.
             // The split is at the first '=', so an '=' inside the path stays. Refused lines are
             // skipped without taking a place, duplicates are kept, and the first five accepted
             // lines fill entries 1 to 5.
             x.CareerCount = 5;
             x.CareerFile[1] = QStringLiteral("/fw/1.hex");
             x.CareerFile[2] = QStringLiteral("/fw/1.hex");
             x.CareerFile[3] = QStringLiteral("/fw/3.hex");
             x.CareerFile[4] = QStringLiteral("/fw/4.hex");
             x.CareerFile[5] = QStringLiteral("/fw/5.hex");
         }},
        {"Windows-1252 text", "FILE= /fw/\x80\xE9\x9F.hex",
         [](Globals& x) { x.CareerCount = 1; x.CareerFile[1] = QStringLiteral("/fw/\u20AC\u00E9\u0178.hex"); }},
        // Lines that are not settings do not stop the reading
        {"foreign lines", "Colour=red\r\ngarbage\r\n=R\r\nI=L\r\n\r\nCOMPort=3",
         [](Globals& x) { x.COMPortNo = 3; }},
        {"binary bytes", QByteArray("\0\x01\xFF=\0", 5) + "\r\nCOMPort=3",
         [](Globals& x) { x.COMPortNo = 3; }},
        // Line ends
        {"CR only", "COMPort=3\rLPTPort=2",
         [](Globals& x) { x.COMPortNo = 3; x.LPTPortNo = 2; }},
        {"LF only", "COMPort=3\nLPTPort=2\n",
         [](Globals& x) { x.COMPortNo = 3; x.LPTPortNo = 2; }},
        {"LF CR", "COMPort=3\n\rLPTPort=2",
         [](Globals& x) { x.COMPortNo = 3; x.LPTPortNo = 2; }},
        {"CR CR LF", "COMPort=3\r\r\nLPTPort=2\r\n",
         [](Globals& x) { x.COMPortNo = 3; x.LPTPortNo = 2; }},
        {"an over-long line is skipped, the rest is read",
         "COMPort=3\r\nFILE= /fw/" + QByteArray(100000, 'x') + ".hex\r\nCOMBitLen=7",
         [](Globals& x) { x.COMPortNo = 3; x.COMBitLen = 7; }},
    };
    // Each body is put after a good header; the expected state is the defaults plus the case's
    // change, and the full stored text is compared so an unintended change to any other setting
    // also fails.
    for (const auto& c : cases) {
        putFile(kHeader + c.body);
        Globals expected = defaults();
        expected.AppDir = g.AppDir;
        c.expect(expected);
        EXPECT_EQ(stored(readBack()), stored(expected)) << c.name;
    }
}

// Only a first line that begins with the program name, in any case, lets the rest be read;
// anything may follow the name, even a very long header. A name cut short, one with something
// before it, a first line that is empty and an empty file are all refused.
TEST_F(SettingsFileTest, OnlyAFileThatBeginsWithTheProgramNameIsRead) {
    struct Case {
        const char* name;
        QByteArray file;
        bool read;
    } cases[] = {
        {"as written", kHeader + "COMPort=3", true},
        {"lower case", "tessaron\r\nCOMPort=3", true},
        {"nothing but the name, LF", "TeSsArOn\nCOMPort=3", true},
        {"more after the name", "TESSARONX whatever\rCOMPort=3", true},
        {"a very long header", "TESSARON" + QByteArray(200000, 'x') + "\r\nCOMPort=3", true},
        {"name cut short", "Tessaro\r\nCOMPort=3", false},
        {"another program", "XTessaron\r\nCOMPort=3", false},
        {"empty first line", "\r\nTessaron\r\nCOMPort=3", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        putFile(c.file);
        // When the file is refused COMPortNo keeps its default, 1.
        EXPECT_EQ(readBack().COMPortNo, c.read ? 3 : 1) << c.name;
    }
}

TEST_F(SettingsFileTest, MissingFileKeepsTheDefaults) {
    // With no file, the fresh start equals the fixture's defaults.
    EXPECT_EQ(stored(readBack()), stored(g));
}

// ---------------------------------------------------------------------------- hostile files

TEST_F(SettingsFileTest, ADirectoryInPlaceOfTheFileIsIgnored) {
    // A directory where the settings file would be is not read, and the defaults stay.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Tessaron.ini")));
    EXPECT_EQ(stored(readBack()), stored(g));
}

TEST_F(SettingsFileTest, AnEndlessDeviceInPlaceOfTheFileIsIgnored) {
    if (!QFileInfo::exists(QStringLiteral("/dev/zero"))) GTEST_SKIP() << "no /dev/zero here";
    // A link to an endless device: the reader must stop and keep the defaults, since a run of zero
    // bytes has no valid header.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
    EXPECT_EQ(stored(readBack()), stored(g));
}

TEST_F(SettingsFileTest, APipeInPlaceOfTheFileDoesNotHangTheStart) {
    // A named pipe in place of the file. Opening a pipe for reading blocks until a writer opens
    // it, so a reader that waited would hang the start.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Should the reader ever wait on the pipe, a writer end opened here lets it go, and
    // the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> hadToRelease{false};
    // Waits up to 10 s for done; if the reader has not finished by then, it opens the pipe's write
    // end, which releases a reader blocked in open, and notes that it had to.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
        hadToRelease = true;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    });
    const Globals r = readBack();
    {
        // done is set under the mutex before the notify, so the watchdog cannot check the flag and
        // then miss the wake-up.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(hadToRelease);
    EXPECT_EQ(stored(r), stored(g));
}

// A file of more than 3 MiB: the reader stops at a limit before its end, so COMPort=5 near the
// start is kept, while COMPort=7 and LPTPort=3 at the very end are never reached, and LPTPort
// keeps its default, 1.
TEST_F(SettingsFileTest, AHugeFileIsReadOnlyUpToALimitAndKeepsWhatWasTaken) {
    QByteArray big = kHeader + "COMPort=5\r\n";
    const QByteArray filler = "; nothing to see here\r\n";
    while (big.size() < 3 * 1024 * 1024) big += filler;
    big += "COMPort=7\r\nLPTPort=3\r\n";
    putFile(big);
    const Globals r = readBack();
    EXPECT_EQ(r.COMPortNo, 5);
    EXPECT_EQ(r.LPTPortNo, 1);
}

TEST_F(SettingsFileTest, RandomBytesChangeNothing) {
    // A fixed seed makes the random content, and so any failure, reproducible.
    std::mt19937 rng(20261206);
    std::uniform_int_distribution<int> byte(0, 255);
    // The good header lets the reader go past the first line; none of the random bytes that follow
    // may change a setting.
    QByteArray junk = kHeader;
    for (int i = 0; i < 256 * 1024; ++i) junk.append(static_cast<char>(byte(rng)));
    putFile(junk);
    EXPECT_EQ(stored(readBack()), stored(g));
}

// ---------------------------------------------------------------------------- failed writes

TEST_F(SettingsFileTest, AWriteIntoAMissingFolderFailsQuietly) {
    // The folder does not exist: the write returns false and does not create the folder.
    g.AppDir = dir.path() + QStringLiteral("/gone");
    g.COMPortNo = 3;
    EXPECT_FALSE(WriteSettingsFile(g, kMoment));
    EXPECT_FALSE(QFileInfo::exists(g.AppDir));
}

TEST_F(SettingsFileTest, ADirectoryWhereTheFileMustGoSurvivesTheWrite) {
    // A directory with a file inside stands where the settings file goes; the write must fail,
    // leave the directory and its content as they were, and leave no temporary file beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Tessaron.ini")));
    QFile inside(path + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("kept");
    inside.close();

    EXPECT_FALSE(WriteSettingsFile(g, kMoment));
    EXPECT_TRUE(QFileInfo(path).isDir());
    ASSERT_TRUE(inside.open(QIODevice::ReadOnly));
    EXPECT_EQ(inside.readAll(), QByteArray("kept"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Tessaron.ini")});
}

// The write runs out of room part way (a full disk, a quota): the old file must stay whole.
// A file-size limit makes the write really fail, even for root, who ignores permissions.
TEST_F(SettingsFileTest, AWriteThatFailsPartWayLeavesTheOldFileIntact) {
    // The old file, which must survive unchanged; the 200-character path below makes the new
    // content longer than the size limit set below.
    const QByteArray old = kHeader + "Interface=L\r\nCOMPort=4\r\nLANSendPort= 9101\r\n";
    putFile(old);
    g.CareerCount = 1;
    g.CareerFile[1] = QStringLiteral("/fw/") + QString(200, QLatin1Char('x')) + QStringLiteral(".hex");

    // Ignoring SIGXFSZ turns a write past the size limit into a failed write instead of a signal
    // that ends the process.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 40;  // less than the new content, so the temporary file fills up
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The limit and the handler are put back right after the write, before any check, so a failed
    // expectation cannot leave them in force for later tests.
    const bool written = WriteSettingsFile(g, kMoment);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(fileBytes(), old);
    // Neither a partial new file nor a temporary file may remain beside the old one.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Tessaron.ini")});
}

TEST_F(SettingsFileTest, AGoodWriteReplacesALongerOldFileWhole) {
    // An old file far longer than the new content; the write must leave no trailing bytes of it.
    putFile(kHeader + QByteArray(5000, '#') + "\r\n");
    ASSERT_TRUE(WriteSettingsFile(g, kMoment));
    EXPECT_EQ(fileBytes(), kHeader + "Interface=R\r\n");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Tessaron.ini")});
}

// A program folder the user may not create files in, holding a settings file the user may
// write: the settings are written into the file itself. The write runs as an unprivileged
// user (root may create files anywhere), in a child process when the test runs as root.
TEST_F(SettingsFileTest, AReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
    // The file is writable by everyone, while the folder is only readable and searchable, so no
    // new file can be created beside it and the settings must go into the existing file.
    putFile(kHeader + "COMPort=4\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::WriteGroup |
                                                QFile::ReadOther | QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup |
                                                      QFile::ReadOther | QFile::ExeOther));
    g.COMPortNo = 9;
    // runUnprivileged returns a text verdict from the write run as another user; the access check
    // first makes sure the folder really refuses that user, so the test cannot pass because the
    // write went another way.
    const QString verdict = runUnprivileged([this] {
        // Make sure the folder really refuses this user.
        if (::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0)
            return QStringLiteral("the folder is writable");
        return WriteSettingsFile(g, kMoment) ? QStringLiteral("written")
                                             : QStringLiteral("not written");
    });
    // The owner's write permission is given back before any assertion, so the temporary directory
    // can still be removed if the test fails.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_NE(verdict, kCannotDropPrivileges) << "could not become an unprivileged user";
    EXPECT_EQ(verdict, QStringLiteral("written"));
    EXPECT_EQ(fileBytes(), kHeader + "Interface=R\r\nCOMPort=9\r\n");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Tessaron.ini")});
}

// The same in-place write when the old file is longer than the new one, and when nothing
// but the time would change: the file ends exactly where the new content does, and an
// unchanged file is not touched at all.
TEST_F(SettingsFileTest, AnInPlaceWriteCutsTheFileToItsLengthAndSkipsAnUnchangedOne) {
    // The header for the later moment passed to the write below.
    const QByteArray later = "Tessaron  for HVR Printers    12-07-2026  09:00:00\r\n";
    // Each case gives the old content and the content expected after the in-place write. In the
    // first two the new content is shorter, so the file is cut to its length; in the third only
    // the header time would change, so the old file, header included, stays as it was.
    struct Case {
        const char* name;
        QByteArray old;
        QByteArray expected;
    } cases[] = {
        {"shorter than before",
         kHeader + "COMPort=4\r\nLANSendPort= 9101\r\nFILE= /srv/fw/" + QByteArray(300, 'x') +
             ".hex\r\n",
         later + "Interface=R\r\nCOMPort=9\r\n"},
        {"one byte shorter", kHeader + "Interface=R\r\nCOMPort=12\r\n",
         later + "Interface=R\r\nCOMPort=9\r\n"},
        {"unchanged but for the time", kHeader + "Interface=R\r\nCOMPort=9\r\n",
         kHeader + "Interface=R\r\nCOMPort=9\r\n"},
    };
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::WriteOther | QFile::ExeOther));
    g.COMPortNo = 9;
    for (const auto& c : cases) {
        putFile(c.old);
        // The file is made writable by others so the unprivileged user can open it; the folder is
        // then made read-only for everyone.
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadOther | QFile::WriteOther));
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
        const QString verdict = runUnprivileged([this] {
            if (::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0)
                return QStringLiteral("the folder is writable");
            // The write is given a later moment than kHeader, so an unchanged file shows as one
            // whose old header was kept.
            return WriteSettingsFile(g, QDateTime(QDate(2026, 12, 7), QTime(9, 0, 0)))
                       ? QStringLiteral("written")
                       : QStringLiteral("not written");
        });
        // The owner's write permission comes back before the assertions, so the next putFile and
        // the directory's removal still work.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_NE(verdict, kCannotDropPrivileges) << "could not become an unprivileged user";
        EXPECT_EQ(verdict, QStringLiteral("written")) << c.name;
        EXPECT_EQ(fileBytes(), c.expected) << c.name;
        EXPECT_EQ(entries(), QStringList{QStringLiteral("Tessaron.ini")}) << c.name;
    }
}

TEST_F(SettingsFileTest, ClosingWhileLoadingIsRefusedAndWritesNothing) {
    const QByteArray old = kHeader + "COMPort=4\r\n";
    putFile(old);
    g.COMPortNo = 9;
    // While a load runs, closing is refused: SettingsOnClose returns false and the file keeps its
    // old bytes; once Loading is cleared the same call writes the settings and returns true.
    g.Loading = true;
    EXPECT_FALSE(SettingsOnClose(g, kMoment));
    EXPECT_EQ(fileBytes(), old);

    g.Loading = false;
    EXPECT_TRUE(SettingsOnClose(g, kMoment));
    EXPECT_EQ(fileBytes(), kHeader + "Interface=R\r\nCOMPort=9\r\n");
}

TEST_F(SettingsFileTest, ACloseStillGoesOnWhenTheFileCannotBeWritten) {
    // Closing still goes ahead, returning true, when the settings cannot be written because the
    // folder does not exist.
    g.AppDir = dir.path() + QStringLiteral("/gone");
    EXPECT_TRUE(SettingsOnClose(g, kMoment));
}

}  // namespace
