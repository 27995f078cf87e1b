// The real program binary: a second start while one runs ends silently.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

TEST(Program, SecondStartEndsSilentlyWithoutTouchingTheSettings) {
    const QString exe = QStringLiteral(TESSARON_BINARY_DIR "/src/tessaron");
    ASSERT_TRUE(QFile::exists(exe));
    // The first and second start share this folder as XDG_RUNTIME_DIR, so both look for the same
    // lock file, in a folder the test owns.
    QTemporaryDir runtime;
    // The program keeps its settings beside itself; copy it into a folder of our own.
    QTemporaryDir home;
    const QString program = home.path() + QStringLiteral("/tessaron");
    ASSERT_TRUE(QFile::copy(exe, program));
    // The copy gets the binary's permissions so that it can still be started.
    QFile::setPermissions(program, QFile::permissions(exe));
    const QString ini = home.path() + QStringLiteral("/Tessaron.ini");
    // The settings file's bytes are compared at the end, so any rewrite by either process shows.
    const QByteArray settings = "Tessaron  for HVR Printers    12-06-2026  10:00:00\r\nInterface=U\r\n";
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(settings);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString lock = runtime.path() + QStringLiteral("/tessaron-window.lock");
    // The second start must wait until the first holds the lock; starting it sooner would race.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lock); }, 10000));

    QProcess second;
    second.setProcessEnvironment(env);
    // It is given a switch, yet must still end at once, with code 0 and no output.
    second.start(program, {QStringLiteral("-E")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killing ends the first without a normal close, so only writes made while it ran can change
    // the file.
    first.kill();
    first.waitForFinished(5000);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), settings);
}
