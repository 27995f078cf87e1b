#include "settings/Globals.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"
#include "support/Unprivileged.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace tessaron;
using tessaron::test::kCannotDropPrivileges;
using tessaron::test::runUnprivileged;

namespace {

// Every case gets its own configuration folder ($XDG_CONFIG_HOME), so no test touches the
// real ~/.config. The folders can be entered by anyone: some checks run as "nobody".
class SettingsLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther | QFile::ReadGroup |
                                                          QFile::ExeGroup));
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        configHome = folder(QStringLiteral("config"), 0777);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
        userFolder = QDir::toNativeSeparators(configHome + QStringLiteral("/tessaron"));
    }
    void TearDown() override {
        if (hadConfigHome)
            qputenv("XDG_CONFIG_HOME", savedConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QString folder(const QString& name, mode_t mode) {
        const QString path = tmp.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    QTemporaryDir tmp;
    QByteArray savedConfigHome;
    bool hadConfigHome = false;
    QString configHome;
    QString userFolder;
};

const auto kWritable = [](const QString&) { return true; };
const auto kReadOnly = [](const QString&) { return false; };

TEST_F(SettingsLocationTest, TheFolderFollowsWhetherTheProgramsFolderCanBeWritten) {
    const QString program = folder(QStringLiteral("prog"), 0755);
    const QString installed = folder(QStringLiteral("usr/bin"), 0755);
    const QString linkToInstalled = tmp.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QFile::link(installed, linkToInstalled));
    const QString missing = tmp.path() + QStringLiteral("/gone");
    const auto onlyTheFile = [](const QString& path) {
        return path.endsWith(QStringLiteral("/Tessaron.ini"));
    };

    struct Case {
        const char* name;
        QString programDir;
        std::function<bool(const QString&)> writable;
        QString expected;
    };
    const Case cases[] = {
        {"a writable folder (build tree, Windows) keeps it beside the program", program,
         kWritable, program},
        {"a folder this user cannot write sends it to the user's folder", program, kReadOnly,
         userFolder},
        {"the installed programs' folder, even when writable (root)", installed, kWritable,
         userFolder},
        {"the installed folder reached through a link (/bin and /usr/bin)", linkToInstalled,
         kWritable, userFolder},
        {"a folder that does not exist stays as it is; the write then fails quietly", missing,
         kReadOnly, missing},
        {"a read-only folder holding a settings file this user may write keeps it in place",
         program, onlyTheFile, program},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsFolder(c.programDir, c.writable, installed), c.expected) << c.name;
    }
    // The user's folder is made when it is chosen, so the write on exit finds it.
    EXPECT_TRUE(QFileInfo(userFolder).isDir());
    // With no installed folder compiled in (a build without install rules) nothing matches.
    EXPECT_EQ(SettingsFolder(program, kWritable, QString()), program);
}

TEST_F(SettingsLocationTest, PermissionBitsDecideWhetherAPathIsWritable) {
    const QString open = folder(QStringLiteral("open"), 0777);
    const QString locked = folder(QStringLiteral("locked"), 0555);
    const QString lockedFile = open + QStringLiteral("/Tessaron.ini");
    {
        QFile f(lockedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(lockedFile).constData(), 0444), 0);
    const QString verdict = runUnprivileged([&] {
        QString s;
        s += PathIsWritable(open) ? "open:yes " : "open:no ";
        s += PathIsWritable(locked) ? "locked:yes " : "locked:no ";
        s += PathIsWritable(tmp.path() + QStringLiteral("/gone")) ? "gone:yes " : "gone:no ";
        s += PathIsWritable(lockedFile) ? "file:yes" : "file:no";
        return s;
    });
    if (verdict == kCannotDropPrivileges)
        GTEST_SKIP() << "running as root without the right to become another user";
    EXPECT_EQ(verdict, QStringLiteral("open:yes locked:no gone:no file:no"));
}

// The installed program's case from start to end: its folder is read-only, so the settings
// written on exit go to the user's folder and the next start reads them back from there.
TEST_F(SettingsLocationTest, SettingsOfAReadOnlyProgramFolderSurviveARestart) {
    const QString program = folder(QStringLiteral("readonly-bin"), 0555);
    const QDateTime moment(QDate(2026, 12, 6), QTime(14, 5, 9));
    const QString verdict = runUnprivileged([&] {
        Globals g;
        InitGlobals(g);
        g.AppDir = program;
        g.IFType = 4;
        g.LANSendPort = 9101;
        g.LANPrnIP = {10, 0, 0, 5};
        g.CareerCount = 1;
        g.CareerFile[1] = QStringLiteral("/srv/fw/FW0223.hex");
        if (!WriteSettingsFile(g, moment)) return QStringLiteral("the write failed");
        Globals next;
        InitGlobals(next);
        next.AppDir = program;
        ReadSettingsFile(next);
        QString s = QStringLiteral("path=") + SettingsFilePath(next);
        s += QFileInfo::exists(program + QStringLiteral("/Tessaron.ini")) ? " beside" : "";
        s += StoredSettingsText(next) == StoredSettingsText(g) ? " same" : " differs";
        return s;
    });
    if (verdict == kCannotDropPrivileges)
        GTEST_SKIP() << "running as root without the right to become another user";
    EXPECT_EQ(verdict,
              QStringLiteral("path=") + userFolder + QStringLiteral("/Tessaron.ini same"));
}

// A site's preset: a read-only settings file beside a read-only program, on a bench PC that
// several users share. A user without settings of their own starts with the preset (not
// with the defaults, which would send the job to another port), and keeps what they change
// in their own folder; the preset stays as it was. A user who has settings of their own
// keeps them.
TEST_F(SettingsLocationTest, ASitesPresetBesideTheProgramIsReadUntilTheUserHasTheirOwn) {
    const QString program = folder(QStringLiteral("site-bin"), 0755);
    const QString preset = program + QStringLiteral("/Tessaron.ini");
    const QByteArray presetBytes =
        "Tessaron  for HVR Printers    12-01-2026  07:00:00\r\nInterface=P\r\nLPTPort=2\r\n"
        "VirtualLPT=OFF\r\n";
    {
        QFile f(preset);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(presetBytes), presetBytes.size());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(preset).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0555), 0);
    const QDateTime moment(QDate(2026, 12, 6), QTime(14, 5, 9));
    const QString verdict = runUnprivileged([&] {
        QString s;
        Globals first;
        InitGlobals(first);
        first.AppDir = program;
        ReadSettingsFile(first);
        s += QStringLiteral("start: IF=%1 LPT=%2 VLPT=%3;")
                 .arg(first.IFType)
                 .arg(first.LPTPortNo)
                 .arg(first.VirtualLPT);
        first.LPTPortNo = 3;  // the user changes a setting, then leaves
        if (!WriteSettingsFile(first, moment)) return s + QStringLiteral(" the write failed");
        Globals next;
        InitGlobals(next);
        next.AppDir = program;
        ReadSettingsFile(next);
        s += QStringLiteral(" next: IF=%1 LPT=%2 VLPT=%3 at %4")
                 .arg(next.IFType)
                 .arg(next.LPTPortNo)
                 .arg(next.VirtualLPT)
                 .arg(SettingsFilePath(next));
        return s;
    });
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    if (verdict == kCannotDropPrivileges)
        GTEST_SKIP() << "running as root without the right to become another user";
    EXPECT_EQ(verdict, QStringLiteral("start: IF=2 LPT=2 VLPT=0; next: IF=2 LPT=3 VLPT=0 at ") +
                           userFolder + QStringLiteral("/Tessaron.ini"));
    QFile f(preset);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), presetBytes);
}

}  // namespace
