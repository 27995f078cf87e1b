/*
 * Tests for choosing a firmware file: the accepted size window, the name and size captions, the
 * numbered menu captions and the five-entry history. The FilesTest fixture joins a FileSelection
 * to a fresh Globals and a RecordingOperator, which keeps the captions, visibility, enabled
 * states, log lines and message boxes it is given. Each test drives Accept, MnuFileOpen_Click,
 * MnuFileCar_Click, MnuSetClrCar_Click or Career_File_Set and then reads those records. The pick
 * helper sets FirmwareFile and calls Career_File_Set, so the history rules run on paths that need
 * not exist. Files from makeFile live in a temporary directory, which also serves as AppDir.
 */
#include "files/FileSelection.h"
#include "files/FileTexts.h"
#include "support/Fakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaron;
using tessaron::test::ctlName;
using tessaron::test::RecordingOperator;

namespace {

// Each test gets its own temporary directory, settings and recorder, so history and captions never
// carry over from one test to the next.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        InitGlobals(g);
        // The program folder points at the temporary directory, which the directory removes when
        // the test ends.
        g.AppDir = dir.path();
    }

    // A file of the given length; the size is all that is looked at, so it may be sparse.
    QString makeFile(const QString& name, qint64 size) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // EXPECT rather than ASSERT, so a failed create still returns the path and the test goes
        // on to fail on its own checks.
        EXPECT_TRUE(f.resize(size));
        return path;
    }

    // Selects a file as the open dialog or a reopen would, for the history rules alone.
    void pick(const QString& path) {
        g.FirmwareFile = path;
        // Career_File_Set takes its input from g.FirmwareFile, so this runs the history update
        // without Accept's file checks.
        fs.Career_File_Set();
    }

    QStringList entries() const {
        QStringList out;
        // History slots are 1-based; slots above CareerCount are left out.
        for (int k = 1; k <= g.CareerCount; ++k) out << g.CareerFile[k];
        return out;
    }

    // The history items the File menu shows, top to bottom.
    QStringList shownItems() const {
        QStringList out;
        // The menu has five history items, numbered 0 to 4; an item never given a visibility
        // counts as hidden.
        for (int i = 0; i < 5; ++i)
            if (op.visible.value(careerItem(i), false)) out << op.captions.value(careerItem(i));
        return out;
    }

    QTemporaryDir dir;
    Globals g;
    RecordingOperator op;
    // Members are built in declaration order, so g and op exist before fs is built from them.
    FileSelection fs{g, op};
};

// The file-name caption shown when no file is selected.
const QString kNoFile = QStringLiteral("-----");

// Both kinds of slash count as separators and outer spaces are trimmed, but a tab is kept, and a
// path ending in a separator gives an empty name.
TEST(DisplayName, TextAfterTheLastSeparatorWithoutOuterBlanks) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\fw\\FW0100.hex", "FW0100.hex"},
        {"/home/tech/fw/FW0100.hex", "FW0100.hex"},
        {"C:\\work\\fw 1.hex", "fw 1.hex"},
        {"/srv/fw/  padded.hex  ", "padded.hex"},
        {"/srv/mixed\\back/slash.hex", "slash.hex"},
        {"/srv/mixed/back\\slash.hex", "slash.hex"},
        {"  bare.hex ", "bare.hex"},
        {"/fw/\ttab.hex", "\ttab.hex"},
        {"/fw/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

// The "&n) " prefix makes the digit the menu's shortcut key, and each ampersand in the name is
// doubled so it shows as written.
TEST(CareerCaption, NumberedWithTheNameShownAsWritten) {
    EXPECT_EQ(careerCaption(2, QStringLiteral("C:\\fw\\FW0100.hex")), QStringLiteral("&2) FW0100.hex"));
    EXPECT_EQ(careerCaption(1, QStringLiteral("C:\\work\\fw 1.hex")), QStringLiteral("&1) fw 1.hex"));
    EXPECT_EQ(careerCaption(5, QStringLiteral("/fw/R&D & test.hex")),
              QStringLiteral("&5) R&&D && test.hex"));
}

// Accepted sizes run from 39000 to 1289099 bytes. The size text is whole thousands, rounded down,
// so 38999 gives 38. The table's steps fit bytes / 100, rounded down, plus 110: 39000 gives 390 +
// 110 = 500.
TEST_F(FilesTest, SizeWindowAndSizeText) {
    struct Case {
        qint64 bytes;
        bool accepted;
        std::int32_t step;  // FirmwareSize afterwards
        const char* sizeText;
    } cases[] = {
        {0, false, 0, " 0Kbytes"},
        {999, false, 0, " 0Kbytes"},
        {38999, false, 0, " 38Kbytes"},
        {39000, true, 500, " 39Kbytes"},
        {524288, true, 5352, " 524Kbytes"},
        {1289099, true, 13000, " 1289Kbytes"},
        {1289100, false, 0, " 1289Kbytes"},
    };
    for (const auto& c : cases) {
        // A fresh Globals and recorder for each case, so each file is the only history entry and
        // the only message the case can produce.
        Globals g2;
        InitGlobals(g2);
        RecordingOperator op2;
        FileSelection fs2(g2, op2);
        const QString path = makeFile(QStringLiteral("FW%1.hex").arg(c.bytes), c.bytes);
        const std::string name = std::to_string(c.bytes) + " bytes";

        EXPECT_EQ(fs2.Accept(path, QStringLiteral("shown.hex")), c.accepted) << name;
        EXPECT_EQ(g2.FirmwareSize, c.step) << name;
        EXPECT_EQ(g2.FirmwareFile, c.accepted ? path : QString()) << name;
        // The size caption is written even for a refused file, while the label itself is hidden,
        // so it is checked in the log.
        EXPECT_TRUE(op2.log.contains(QStringLiteral("caption LblFileSize [%1]").arg(c.sizeText)))
            << name;
        EXPECT_EQ(op2.captions.value(Ctl::LblFileName), c.accepted ? QStringLiteral("shown.hex") : kNoFile)
            << name;
        EXPECT_EQ(op2.visible.value(Ctl::LblFileSize), c.accepted) << name;
        for (Ctl ctl : {Ctl::CmdStart, Ctl::ChkAddSerialNo, Ctl::TxtSerialNo})
            EXPECT_EQ(op2.enabled.value(ctl), c.accepted) << name << " " << ctlName(ctl).toStdString();
        EXPECT_EQ(op2.messages.size(), c.accepted ? 0 : 1) << name;
        // Accepted or refused for its size, the file heads the history.
        EXPECT_EQ(g2.CareerCount, 1) << name;
        EXPECT_EQ(g2.CareerFile[1], path) << name;
    }
}

TEST_F(FilesTest, AMissingFileIsRefusedAndLeavesTheHistoryAlone) {
    pick(QStringLiteral("/fw/one.hex"));
    pick(QStringLiteral("/fw/two.hex"));
    // Clearing the log means the later check sees only what Accept wrote.
    op.log.clear();

    const QString gone = dir.path() + QStringLiteral("/gone.hex");
    EXPECT_FALSE(fs.Accept(gone, QStringLiteral("gone.hex")));

    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Cannot open the selected file."));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Open ERROR!!"));
    EXPECT_EQ(op.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(op.messages[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("/fw/two.hex"), QStringLiteral("/fw/one.hex")}));
    EXPECT_EQ(g.FirmwareFile, QString());
    EXPECT_EQ(g.FirmwareSize, 0);
    EXPECT_EQ(op.captions.value(Ctl::LblFileName), kNoFile);
    // A file that cannot be opened never reaches the size caption, unlike one that is too small or
    // too large.
    EXPECT_FALSE(op.log.contains(QStringLiteral("caption LblFileSize")));
}

TEST_F(FilesTest, AFolderNamedLikeAFirmwareFileIsRefused) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.hex")));
    EXPECT_FALSE(fs.Accept(dir.path() + QStringLiteral("/folder.hex"), QStringLiteral("folder.hex")));
    EXPECT_EQ(op.messages.size(), 1);
    // Unlike a size refusal, a path that is not a readable file is kept out of the history.
    EXPECT_EQ(g.CareerCount, 0);
}

TEST_F(FilesTest, CancellingTheDialogKeepsTheSelection) {
    const QString path = makeFile(QStringLiteral("FW0100.hex"), 100000);
    fs.MnuFileOpen_Click(path);
    ASSERT_EQ(g.FirmwareFile, path);
    EXPECT_EQ(op.captions.value(Ctl::LblFileName), QStringLiteral("FW0100.hex"));
    op.log.clear();

    // An empty path stands for a cancelled dialog: only the load-time label is hidden, and the
    // earlier choice stays.
    fs.MnuFileOpen_Click(QString());
    EXPECT_EQ(op.log, QStringList{QStringLiteral("visible LblLoadTime 0")});
    EXPECT_EQ(g.FirmwareFile, path);
    // 100000 bytes gives 1000 + 110 = 1110.
    EXPECT_EQ(g.FirmwareSize, 1110);
    EXPECT_TRUE(op.enabled.value(Ctl::CmdStart));
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(FilesTest, TheDialogsOwnNameIsShownWhenGiven) {
    const QString path = makeFile(QStringLiteral("FW0100.hex"), 100000);
    fs.MnuFileOpen_Click(path, QStringLiteral("FW0100.hex "));
    // The name the dialog gives is shown as is, trailing blank included, with no trimming.
    EXPECT_EQ(op.captions.value(Ctl::LblFileName), QStringLiteral("FW0100.hex "));
}

TEST_F(FilesTest, ARefusalClearsAnEarlierSelection) {
    const QString good = makeFile(QStringLiteral("good.hex"), 100000);
    const QString tiny = makeFile(QStringLiteral("tiny.hex"), 100);
    ASSERT_TRUE(fs.Accept(good, QStringLiteral("good.hex")));
    EXPECT_FALSE(fs.Accept(tiny, QStringLiteral("tiny.hex")));
    EXPECT_EQ(g.FirmwareFile, QString());
    EXPECT_EQ(g.FirmwareSize, 0);
    EXPECT_EQ(op.captions.value(Ctl::LblFileName), kNoFile);
    EXPECT_FALSE(op.visible.value(Ctl::LblFileSize));
    EXPECT_FALSE(op.enabled.value(Ctl::CmdStart));
    EXPECT_FALSE(op.enabled.value(Ctl::ChkAddSerialNo));
    EXPECT_FALSE(op.enabled.value(Ctl::TxtSerialNo));
    // The refused file still goes to the top of the history, above the one it replaced.
    EXPECT_EQ(entries(), (QStringList{tiny, good}));
}

// ---------------------------------------------------------------------------- history

TEST_F(FilesTest, SixFilesKeepTheLastFiveNewestFirst) {
    for (int i = 1; i <= 6; ++i) pick(QStringLiteral("/fw/f%1.hex").arg(i));
    // The sixth pick pushes out f1, the oldest.
    EXPECT_EQ(entries(), (QStringList{"/fw/f6.hex", "/fw/f5.hex", "/fw/f4.hex", "/fw/f3.hex",
                                      "/fw/f2.hex"}));
    EXPECT_EQ(shownItems(), (QStringList{"&1) f6.hex", "&2) f5.hex", "&3) f4.hex", "&4) f3.hex",
                                         "&5) f2.hex"}));
    EXPECT_TRUE(op.visible.value(Ctl::SepaFC));
}

TEST_F(FilesTest, ReopeningAnEntryMovesItToTheTop) {
    for (int i = 5; i >= 1; --i) pick(QStringLiteral("/fw/e%1.hex").arg(i));
    ASSERT_EQ(entries(), (QStringList{"/fw/e1.hex", "/fw/e2.hex", "/fw/e3.hex", "/fw/e4.hex",
                                      "/fw/e5.hex"}));
    // e3 moves from the third slot to the top: e1 and e2 each move down one slot, and e4 and e5
    // stay where they were.
    pick(QStringLiteral("/fw/e3.hex"));
    EXPECT_EQ(entries(), (QStringList{"/fw/e3.hex", "/fw/e1.hex", "/fw/e2.hex", "/fw/e4.hex",
                                      "/fw/e5.hex"}));
    EXPECT_EQ(shownItems().first(), QStringLiteral("&1) e3.hex"));
    // Picking the top entry again adds no copy.
    pick(QStringLiteral("/fw/e3.hex"));
    EXPECT_EQ(g.CareerCount, 5);
    EXPECT_EQ(entries().first(), QStringLiteral("/fw/e3.hex"));
}

TEST_F(FilesTest, LetterCaseMatchesButOnlyAMoveTakesTheNewCase) {
    pick(QStringLiteral("c:\\fw\\a.hex"));
    pick(QStringLiteral("c:\\fw\\b.hex"));
    // Paths match whatever their letter case: the entry moves up and takes the new spelling.
    pick(QStringLiteral("C:\\FW\\A.HEX"));  // was entry 2
    EXPECT_EQ(entries(), (QStringList{"C:\\FW\\A.HEX", "c:\\fw\\b.hex"}));

    pick(QStringLiteral("c:\\fw\\a.hex"));  // now entry 1: stays as stored
    EXPECT_EQ(entries(), (QStringList{"C:\\FW\\A.HEX", "c:\\fw\\b.hex"}));
}

TEST_F(FilesTest, DuringStartUpTheMenuIsBuiltFromTheHistoryAlone) {
    // While starting, FirmwareFile is not added, so the menu shows the history read in.
    g.Starting = true;
    g.CareerCount = 2;
    g.CareerFile[1] = QStringLiteral("/fw/read1.hex");
    g.CareerFile[2] = QStringLiteral("/fw/read2.hex");
    g.FirmwareFile = QStringLiteral("/fw/not-inserted.hex");
    fs.Career_File_Set();
    EXPECT_EQ(entries(), (QStringList{"/fw/read1.hex", "/fw/read2.hex"}));
    EXPECT_EQ(shownItems(), (QStringList{"&1) read1.hex", "&2) read2.hex"}));
    EXPECT_TRUE(op.visible.value(Ctl::SepaFC));
}

TEST_F(FilesTest, ClearCareerEmptiesTheMenuButKeepsTheSelection) {
    const QString path = makeFile(QStringLiteral("kept.hex"), 100000);
    ASSERT_TRUE(fs.Accept(path, QStringLiteral("kept.hex")));
    pick(QStringLiteral("/fw/other.hex"));
    pick(path);

    fs.MnuSetClrCar_Click();
    EXPECT_EQ(g.CareerCount, 0);
    for (int k = 1; k <= 5; ++k) EXPECT_TRUE(g.CareerFile[k].isEmpty()) << k;
    EXPECT_TRUE(shownItems().isEmpty());
    // The default of true makes an item that was never hidden fail the check.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(op.visible.value(careerItem(i), true)) << i;
    EXPECT_FALSE(op.visible.value(Ctl::SepaFC, true));
    EXPECT_FALSE(op.visible.value(Ctl::LblLoadTime, true));
    EXPECT_EQ(g.FirmwareFile, path);
    EXPECT_TRUE(op.enabled.value(Ctl::CmdStart));

    pick(QStringLiteral("/fw/next.hex"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("/fw/next.hex")});
    EXPECT_EQ(shownItems(), QStringList{QStringLiteral("&1) next.hex")});
    EXPECT_TRUE(op.visible.value(Ctl::SepaFC));
}

TEST_F(FilesTest, AHistoryItemReopensItsFile) {
    const QString a = makeFile(QStringLiteral("a.hex"), 100000);
    const QString b = makeFile(QStringLiteral(" spaced name.hex"), 200000);
    ASSERT_TRUE(fs.Accept(b, QStringLiteral(" spaced name.hex")));
    ASSERT_TRUE(fs.Accept(a, QStringLiteral("a.hex")));
    op.log.clear();

    // The item number counts from 0, so item 1 is the second entry, b.
    fs.MnuFileCar_Click(1);
    EXPECT_EQ(op.log.first(), QStringLiteral("visible LblLoadTime 0"));
    EXPECT_EQ(g.FirmwareFile, b);
    // 200000 bytes gives 2000 + 110 = 2110.
    EXPECT_EQ(g.FirmwareSize, 2110);
    // With no name from a dialog, the shown name comes from the path, without its leading space.
    EXPECT_EQ(op.captions.value(Ctl::LblFileName), QStringLiteral("spaced name.hex"));
    EXPECT_EQ(entries(), (QStringList{b, a}));
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(FilesTest, ReopeningADeletedFileRefusesAndKeepsTheList) {
    const QString a = makeFile(QStringLiteral("a.hex"), 100000);
    const QString b = makeFile(QStringLiteral("b.hex"), 100000);
    ASSERT_TRUE(fs.Accept(a, QStringLiteral("a.hex")));
    ASSERT_TRUE(fs.Accept(b, QStringLiteral("b.hex")));
    ASSERT_TRUE(QFile::remove(a));

    // Item 1 is a, which was deleted from disk.
    fs.MnuFileCar_Click(1);
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Open ERROR!!"));
    // The refused entry keeps its place, and nothing is moved to the top.
    EXPECT_EQ(entries(), (QStringList{b, a}));
    EXPECT_EQ(g.FirmwareFile, QString());
    EXPECT_FALSE(op.enabled.value(Ctl::CmdStart));
    EXPECT_EQ(op.captions.value(Ctl::LblFileName), kNoFile);
}

TEST_F(FilesTest, AnItemNumberOutsideTheMenuDoesNothing) {
    pick(QStringLiteral("/fw/only.hex"));
    op.log.clear();
    // Numbers outside 0 to 4 leave no log entry and show no message.
    fs.MnuFileCar_Click(-1);
    fs.MnuFileCar_Click(5);
    EXPECT_TRUE(op.log.isEmpty());
    EXPECT_EQ(entries(), QStringList{QStringLiteral("/fw/only.hex")});

    // A hidden item below the last entry has no file: a refusal, the list unchanged.
    fs.MnuFileCar_Click(3);
    EXPECT_EQ(op.messages.size(), 1);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("/fw/only.hex")});
}

}  // namespace
