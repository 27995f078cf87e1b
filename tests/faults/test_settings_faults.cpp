// The settings file under hostile content and a program killed while writing it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <unistd.h>
#endif

#include "FaultSupport.h"
#include "helper/SettingsPair.h"
#include "settings/Globals.h"
#include "settings/SettingsFile.h"

using namespace tessaron;
using namespace tessaron::test;

namespace {

const QByteArray kHeader = "Tessaron  for HVR Printers    12-12-2026  08:30:00\r\n";

// Every setting the file keeps, as one line of text, so a mismatch shows what differs.
std::string stored(const Globals& g) { return StoredSettingsText(g).toStdString(); }

Globals readFrom(const QString& path) {
    Globals g;
    InitGlobals(g);
    ReadSettingsFileAt(g, path);
    return g;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<no file>";
    return f.readAll();
}

// Whatever a file holds, every setting read from it is one the program can use.
::testing::AssertionResult usable(const Globals& g) {
    static const std::set<int> bauds{24, 48, 96, 144, 192, 288, 384, 576, 1152};
    if (g.IFType != 1 && g.IFType != 2 && g.IFType != 4)
        return ::testing::AssertionFailure() << "IFType";
    if (g.COMPortNo < 1 || g.COMPortNo > 15) return ::testing::AssertionFailure() << "COMPortNo";
    if (g.LPTPortNo < 1 || g.LPTPortNo > 3) return ::testing::AssertionFailure() << "LPTPortNo";
    if (!bauds.count(g.COMBaud)) return ::testing::AssertionFailure() << "COMBaud";
    if (g.COMParity > 2) return ::testing::AssertionFailure() << "COMParity";
    if (g.COMBitLen != 7 && g.COMBitLen != 8) return ::testing::AssertionFailure() << "COMBitLen";
    if (g.LANSendPort < 1 || g.LANSendPort > 9999)
        return ::testing::AssertionFailure() << "LANSendPort";
    for (auto octet : g.LANPrnIP)
        if (octet < 0 || octet > 255) return ::testing::AssertionFailure() << "LANPrnIP";
    if (g.CareerCount > 5) return ::testing::AssertionFailure() << "CareerCount";
    for (int k = 1; k <= g.CareerCount; ++k)
        if (g.CareerFile[k].size() <= 8 ||
            !g.CareerFile[k].endsWith(QStringLiteral(".hex"), Qt::CaseInsensitive))
            return ::testing::AssertionFailure() << "CareerFile " << k;
    return ::testing::AssertionSuccess();
}

}  // namespace

// Files of random lines built from the real keys, values that are nearly right, and random
// bytes: reading never takes a setting the program cannot use, and what was read survives a
// write and a second read unchanged.
TEST(SettingsFaults, RandomLinesGiveOnlyUsableSettingsThatSurviveARewrite) {
    const char* keys[] = {"Interface",   "COMPort",   "LPTPort",   "VirtualLPT",
                          "COMBaud",     "COMParity", "COMBitLen", "COMResponse",
                          "LANSendPort", "LANPrnIP1", "LANPrnIP2", "LANPrnIP3",
                          "LANPrnIP4",   "FILE",      "file",      "COMPORT ",
                          " LANPrnIP2",  "Bogus",     ""};
    const char* nearly[] = {"R",
                            "p",
                            "Lan",
                            "U",
                            "0",
                            "1",
                            "15",
                            "16",
                            "03",
                            "3",
                            "-3",
                            "+3",
                            "2.5",
                            "3.5",
                            "9999",
                            "10000",
                            "0.6",
                            "255",
                            "256",
                            "1e2",
                            "&H10",
                            "9,600",
                            "115200",
                            "115,200",
                            "off",
                            "ON",
                            "y",
                            "Odd ",
                            "EVEN",
                            "7",
                            "C:\\fw\\a.hex",
                            "C:\\a.hex",
                            "\\\\srv\\share\\b.HEX",
                            "/opt/fw/c.hex",
                            "fw\\d.hex",
                            "C:\\e.bin",
                            ""};
    const char* ends[] = {"\r\n", "\r", "\n"};
    std::mt19937 rng(4242);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("random.ini"));
    for (int file = 0; file < 300; ++file) {
        SCOPED_TRACE(testing::Message() << "file " << file);
        QByteArray content = kHeader;
        for (int line = 0; line < 40; ++line) {
            QByteArray l = keys[pick(std::size(keys))];
            l += pick(8) == 0 ? " = " : "=";
            const int kind = pick(3);
            if (kind == 0) {
                l += nearly[pick(std::size(nearly))];
            } else if (kind == 1) {
                l += QByteArray::number(static_cast<int>(rng() % 200001) - 100000);
            } else {
                // A drive path is the one kind of history entry random bytes can pass as.
                if (pick(2) == 0) l += "C:\\";
                const int n = pick(16);
                for (int i = 0; i < n; ++i) {
                    char c = static_cast<char>(rng() % 256);
                    if (c == '\r' || c == '\n') c = '=';
                    l += c;
                }
                if (pick(2) == 0) l += ".hex";
            }
            content += l + ends[pick(std::size(ends))];
        }
        writeFile(path, content);

        Globals first = readFrom(path);
        ASSERT_TRUE(usable(first)) << content.toHex().toStdString();

        first.AppDir = dir.path();
        ASSERT_TRUE(WriteSettingsFile(first, kPairMoment));
        const Globals second = readFrom(SettingsFilePath(first));
        EXPECT_EQ(stored(second), stored(first));
    }
}

TEST(SettingsFaults, LinesOfAMegabyte) {
    const QByteArray megabyte(1024 * 1024, ' ');
    struct Case {
        const char* name;
        QByteArray body;
        int comPort;
        int lptPort;
    } cases[] = {
        // No setting is that long, whatever it ends in: the line counts for nothing.
        {"a setting padded to a megabyte", "COMPort=" + megabyte + "7\r\n", 1, 1},
        {"settings before a megabyte of text are kept",
         "COMPort=5\r\n" + QByteArray(1024 * 1024, 'x') + "\r\n", 5, 1},
        {"three megabyte lines, no line ends", "LPTPort=2\r\n" + QByteArray(3 * 1024 * 1024, '='),
         1, 2},
        // Long, but the file stays within what is read: the next line still counts.
        {"a line of 300 KB, then a setting", QByteArray(300 * 1024, 'y') + "\r\nLPTPort=3\r\n", 1,
         3},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tessaron.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, kHeader + c.body);
        const Globals g = readFrom(path);
        EXPECT_EQ(g.COMPortNo, c.comPort);
        EXPECT_EQ(g.LPTPortNo, c.lptPort);
        EXPECT_TRUE(usable(g));
    }
}

TEST(SettingsFaults, ThousandsOfFileLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tessaron.ini"));
    auto good = [](int i) {
        return QByteArray("FILE= C:\\fw\\build") + QByteArray::number(i) + ".hex\r\n";
    };

    QByteArray many = kHeader;
    for (int i = 0; i < 5000; ++i) many += good(i);
    many += "COMPort=9\r\n";
    writeFile(path, many);
    Globals g = readFrom(path);
    EXPECT_EQ(g.CareerCount, 5);
    for (int k = 1; k <= 5; ++k)  // the first five, newest first as they stand
        EXPECT_EQ(g.CareerFile[k], QStringLiteral("C:\\fw\\build%1.hex").arg(k - 1));
    EXPECT_EQ(g.COMPortNo, 9);  // the lines after them are still read

    // Written back: five entries, no more.
    g.AppDir = dir.path();
    ASSERT_TRUE(WriteSettingsFile(g, kPairMoment));
    EXPECT_EQ(bytesOf(SettingsFilePath(g)).count("FILE= "), 5);

    // Thousands that are refused do not use up the history.
    QByteArray refused = kHeader;
    for (int i = 0; i < 3000; ++i) {
        refused += "FILE= firm\\relative" + QByteArray::number(i) + ".hex\r\n";
        refused += "FILE= C:\\fw\\image" + QByteArray::number(i) + ".bin\r\n";
    }
    refused += good(1) + good(2);
    writeFile(path, refused);
    g = readFrom(path);
    EXPECT_EQ(g.CareerCount, 2);
    EXPECT_EQ(g.CareerFile[1], QStringLiteral("C:\\fw\\build1.hex"));
}

#ifdef Q_OS_UNIX
// The same in a program folder where no file can be made, with a settings file the user may
// write, so that the file is rewritten in place (the writer runs as an unprivileged user:
// root could make files in any folder). Killed at any moment, the file reads as the old
// settings or the new ones: it is never emptied, nor left with the old file's tail.
TEST(SettingsFaults, KilledWhileWritingInPlaceLeavesTheOldOrTheNewSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Globals a = settingsOfPair(0, dir.path());
    const Globals b = settingsOfPair(1, dir.path());
    ASSERT_TRUE(WriteSettingsFile(a, kPairMoment));
    const QString path = SettingsFilePath(a);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadOther | QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
    const bool root = ::geteuid() == 0;

    std::mt19937 rng(1213);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    int seenA = 0;
    int seenB = 0;
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        QProcess writer;
        if (root) {
            writer.setChildProcessModifier([] {
                const gid_t nobody = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
                    ::setuid(nobody) != 0)
                    ::_exit(3);
            });
        }
        writer.start(QStringLiteral(TESSARON_SETTINGS_WRITER), {dir.path()});
        ASSERT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << writer.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

        const QByteArray now = bytesOf(path);
        const std::string read = stored(readFrom(path));
        EXPECT_TRUE(read == stored(a) || read == stored(b))
            << "a file of " << now.size() << " bytes: " << now.toStdString();
        seenA += read == stored(a);
        seenB += read == stored(b);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
}

// A program killed at a random moment while it rewrites the settings file, fifty times:
// the file on disk is always the whole of the old content or the whole of the new one.
TEST(SettingsFaults, KilledWhileWritingLeavesTheOldOrTheNewFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Globals a = settingsOfPair(0, dir.path());
    const Globals b = settingsOfPair(1, dir.path());
    const QByteArray bytesA = SettingsFileBytes(a, kPairMoment);
    const QByteArray bytesB = SettingsFileBytes(b, kPairMoment);
    ASSERT_NE(bytesA.size(), bytesB.size());
    ASSERT_TRUE(WriteSettingsFile(a, kPairMoment));
    const QString path = SettingsFilePath(a);

    std::mt19937 rng(1207);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    int seenA = 0;
    int seenB = 0;
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        QProcess writer;
        writer.start(QStringLiteral(TESSARON_SETTINGS_WRITER), {dir.path()});
        ASSERT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();
        ASSERT_TRUE(writer.waitForReadyRead(10000));  // its first file is on disk
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        writer.kill();  // SIGKILL: no chance to tidy up
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

        const QByteArray now = bytesOf(path);
        EXPECT_TRUE(now == bytesA || now == bytesB) << "a file of " << now.size() << " bytes";
        seenA += now == bytesA;
        seenB += now == bytesB;
        EXPECT_EQ(stored(readFrom(path)), stored(now == bytesA ? a : b));
    }
    // The kills fell on different moments of the writing.
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
}
#endif
