// The journal's rows and their listing, its schema versions, and the locations it refuses.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include "journal/JournalFixture.h"
#include "journal/JournalTexts.h"
#include "journal/LocalDisk.h"
#include "support/Unprivileged.h"

namespace tessaron::test {
namespace {

using journal::JobEnd;
using journal::JobStart;
using journal::Operation;
using journal::Outcome;

using RowsTest = JournalTest;

// Splits CSV text into rows of fields (quotes, doubled quotes, line breaks in fields).
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r')) {
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

TEST_P(RowsTest, JobRowsAreListedNewestFirstInCsvAndJson) {
    auto j = open();
    ASSERT_TRUE(j);
    QString error;
    JobStart load;
    load.operation = Operation::Load;
    load.target = QStringLiteral("127.0.0.1:9100");
    load.firmwarePath = QStringLiteral("/srv/fw/main, \"rev B\".mot");
    load.firmwareSize = 1289099;
    load.firmwareSha256 = QString(64, QLatin1Char('a'));
    load.serialNo = QStringLiteral("26x0007");
    const qint64 first = j->beginJob(load, &error);
    ASSERT_GT(first, 0) << error.toStdString();
    ASSERT_TRUE(j->finishJob(
        first, {Outcome::Failed, QStringLiteral("Failed the firmware\nloading."), 1200}, &error));

    JobStart clear;
    clear.operation = Operation::Clear;
    clear.target = QStringLiteral("/dev/ttyUSB0");
    clear.station = QStringLiteral("line-3");
    clear.programVersion = QStringLiteral("2.23");
    const qint64 second = j->beginJob(clear, &error);
    ASSERT_TRUE(j->finishJob(second, {Outcome::Completed, {}, 0}, &error));
    const qint64 third = beginJob(*j, Operation::SerialNo);  // never finished
    ASSERT_TRUE(second > first && third > second);

    const auto all = j->listJobs({}, &error);
    ASSERT_TRUE(all) << error.toStdString();
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(all->at(0).id, third);
    EXPECT_EQ(all->at(2).id, first);
    const journal::JobRecord& r = all->at(2);
    EXPECT_EQ(r.operation, QStringLiteral("load"));
    EXPECT_EQ(r.station, QSysInfo::machineHostName());
    EXPECT_EQ(r.serialNo, QStringLiteral("26X0007"));
    EXPECT_EQ(r.firmwareSize, 1289099);
    EXPECT_EQ(r.linesSent, 1200);
    EXPECT_EQ(r.outcome, QStringLiteral("failed"));
    EXPECT_TRUE(r.started.isValid() && r.ended.isValid());
    EXPECT_LE(r.started, r.ended);
    EXPECT_LE(qAbs(r.started.secsTo(QDateTime::currentDateTimeUtc())), 600);
    EXPECT_EQ(all->at(1).station, QStringLiteral("line-3"));
    EXPECT_EQ(all->at(1).firmwareSize, -1);
    EXPECT_FALSE(all->at(0).finished());
    EXPECT_EQ(all->at(0).linesSent, -1);

    const auto last2 = j->listJobs({2, {}}, &error);
    ASSERT_TRUE(last2);
    ASSERT_EQ(last2->size(), 2);
    EXPECT_EQ(last2->at(1).id, second);
    const auto bySerial = j->listJobs({0, QStringLiteral("26X0007 ")}, &error);
    ASSERT_TRUE(bySerial);
    ASSERT_EQ(bySerial->size(), 1);
    EXPECT_EQ(bySerial->at(0).id, first);

    // CSV: a header, then the rows as listed; the awkward fields survive the quoting.
    const QList<QStringList> csv = parseCsv(journal::formatCsv(*all));
    ASSERT_EQ(csv.size(), 4);
    const QStringList header = csv[0];
    for (const char* column : {"started", "station", "operation", "target", "firmware", "sha256",
                               "serial_no", "outcome", "reason"})
        EXPECT_TRUE(header.contains(QLatin1String(column))) << column;
    for (const QStringList& row : csv) EXPECT_EQ(row.size(), header.size());
    const auto col = [&](int row, const char* name) {
        return csv[row][header.indexOf(QLatin1String(name))];
    };
    EXPECT_EQ(col(3, "firmware"), load.firmwarePath);
    EXPECT_EQ(col(3, "reason"), QStringLiteral("Failed the firmware\nloading."));
    EXPECT_EQ(col(3, "sha256"), load.firmwareSha256);
    EXPECT_EQ(col(3, "serial_no"), QStringLiteral("26X0007"));
    EXPECT_EQ(col(3, "started"), r.started.toString(Qt::ISODateWithMs));
    EXPECT_EQ(col(2, "operation"), QStringLiteral("clear"));
    EXPECT_EQ(col(1, "outcome"), QString());
    EXPECT_EQ(col(1, "ended"), QString());

    // JSON: the same rows; what a job does not have is null.
    const QJsonDocument doc = QJsonDocument::fromJson(journal::formatJson(*all));
    ASSERT_TRUE(doc.isArray());
    const QJsonArray rows = doc.array();
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject oldest = rows[2].toObject();
    EXPECT_EQ(oldest[QStringLiteral("id")].toInteger(), first);
    EXPECT_EQ(oldest[QStringLiteral("firmware")].toString(), load.firmwarePath);
    EXPECT_EQ(oldest[QStringLiteral("size")].toInteger(), 1289099);
    EXPECT_EQ(oldest[QStringLiteral("lines_sent")].toInteger(), 1200);
    EXPECT_EQ(oldest[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    const QJsonObject newest = rows[0].toObject();
    EXPECT_TRUE(newest[QStringLiteral("ended")].isNull());
    EXPECT_TRUE(newest[QStringLiteral("outcome")].isNull());
    EXPECT_TRUE(newest[QStringLiteral("firmware")].isNull());
    EXPECT_EQ(newest[QStringLiteral("operation")].toString(), QStringLiteral("serial-no"));
}

// What version 1 of the tables looked like, as that program left them: jobs but no ledger.
QStringList versionOneTables(Db db) {
    const QString id = db == Db::SQLite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                        : QStringLiteral("BIGSERIAL PRIMARY KEY");
    return {
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
        QStringLiteral("CREATE TABLE jobs (id %1, started TEXT NOT NULL, ended TEXT, "
                       "station TEXT NOT NULL, program_version TEXT NOT NULL, "
                       "operation TEXT NOT NULL, target TEXT NOT NULL, firmware TEXT, "
                       "firmware_size BIGINT, sha256 TEXT, serial_no TEXT, outcome TEXT, "
                       "reason TEXT, lines_sent BIGINT)")
            .arg(id),
        QStringLiteral("CREATE INDEX jobs_serial_no ON jobs (serial_no)"),
        QStringLiteral(
            "INSERT INTO jobs (started, ended, station, program_version, operation, target, "
            "serial_no, outcome, lines_sent) VALUES "
            "('2026-11-02T08:00:00.000Z', '2026-11-02T08:01:00.000Z', 'a', '2.22', 'serial-no', "
            "'127.0.0.1:9100', '26X0001', 'completed', 3), "
            "('2026-11-02T08:02:00.000Z', '2026-11-02T08:03:00.000Z', 'a', '2.22', 'serial-no', "
            "'127.0.0.1:9100', '26X0002', 'failed', 2), "
            "('2026-11-02T08:04:00.000Z', NULL, 'a', '2.22', 'load', '127.0.0.1:9100', "
            "'26x0003', NULL, NULL), "
            "('2026-11-02T08:05:00.000Z', '2026-11-02T08:06:00.000Z', 'a', '2.22', 'load', "
            "'127.0.0.1:9100', '26X0003', 'completed', 900), "
            "('2026-11-02T08:07:00.000Z', '2026-11-02T08:08:00.000Z', 'a', '2.22', 'clear', "
            "'127.0.0.1:9100', NULL, 'completed', 0)"),
    };
}

TEST_P(RowsTest, AnOlderJournalIsUpgradedWithItsRowsAndNumbers) {
    rawExec(versionOneTables(GetParam()));
    auto j = open();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->schemaVersion(), journal::kSchemaVersion);
    QString error;
    const auto jobs = j->listJobs({}, &error);
    ASSERT_TRUE(jobs) << error.toStdString();
    ASSERT_EQ(jobs->size(), 5);
    EXPECT_EQ(jobs->back().serialNo, QStringLiteral("26X0001"));
    EXPECT_EQ(jobs->back().linesSent, 3);

    // Numbers of completed jobs are written, the others uncertain; 26x0003 and 26X0003 are
    // one number, written.
    struct Case {
        const char* number;
        journal::NumberState state;
    };
    for (const Case& c : {Case{"26X0001", journal::NumberState::Written},
                          Case{"26X0002", journal::NumberState::Uncertain},
                          Case{"26X0003", journal::NumberState::Written},
                          Case{"26X0004", journal::NumberState::Free}}) {
        const auto s = j->numberState(QLatin1String(c.number), &error);
        ASSERT_TRUE(s) << error.toStdString();
        EXPECT_EQ(*s, c.state) << c.number;
    }
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0004"));
    j.reset();

    // Opening it again changes nothing.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(drawWritten(*again, QStringLiteral("26X")), QStringLiteral("26X0005"));
    QSqlQuery q(raw());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT version FROM schema_version")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), journal::kSchemaVersion);
    EXPECT_FALSE(q.next());
}

TEST_P(RowsTest, AJournalOfANewerProgramIsRefusedUnchanged) {
    rawExec({QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
             QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                 .arg(journal::kSchemaVersion + 1)});
    QString error;
    EXPECT_FALSE(journal::openJournal(location, &error));
    EXPECT_EQ(error, journaltext::kNewerSchema.arg(location)
                         .arg(journal::kSchemaVersion + 1)
                         .arg(journal::kSchemaVersion));
    EXPECT_EQ(raw().tables(QSql::Tables).size(), 1);
}

TEST_P(RowsTest, TablesOfAnotherProgramAreLeftAlone) {
    rawExec({QStringLiteral("CREATE TABLE jobs (name TEXT)"),
             QStringLiteral("INSERT INTO jobs (name) VALUES ('payroll')")});
    QString error;
    EXPECT_FALSE(journal::openJournal(location, &error));
    EXPECT_EQ(error, journaltext::kForeignDatabase.arg(location));
    QSqlQuery q(raw());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT name FROM jobs")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("payroll"));
    EXPECT_EQ(raw().tables(QSql::Tables).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Journal, RowsTest, ::testing::Values(Db::SQLite, Db::PostgreSQL), dbName);

// ---- locations that are refused --------------------------------------------------------

QByteArray sha(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST(JournalLocation, FilesThatAreNotAnSqliteDatabaseAreRefusedAndLeftByteForByte) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"firmware.mot", QByteArray("S00600004844521B\r\nS9030000FC\r\n").repeated(200)},
        {"short", QByteArray("SQLite")},
        {"almost", QByteArray("SQLite format 2\0", 16) + QByteArray(4080, '\0')},
        {"binary", QByteArray(4096, '\xff')},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        const QByteArray before = sha(path);
        QString error;
        EXPECT_FALSE(journal::openJournal(path, &error)) << c.name;
        EXPECT_EQ(error, journaltext::kNotADatabase.arg(path));
        EXPECT_EQ(sha(path), before) << c.name;
        EXPECT_EQ(QFileInfo(path).size(), c.content.size());
        for (const char* companion : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(QFile::exists(path + QLatin1String(companion))) << companion;
    }
    QString error;
    EXPECT_FALSE(journal::openJournal(dir.path(), &error));
    EXPECT_EQ(error, journaltext::kNotAFile.arg(dir.path()));
    // No journal there: refused, and nothing made; a folder that is not there is not made
    // either when a journal is to be made.
    const QString missing = dir.filePath(QStringLiteral("journal.sqllite"));
    for (journal::OpenMode mode : {journal::OpenMode::Existing, journal::OpenMode::ReadOnly}) {
        EXPECT_FALSE(journal::openJournal(missing, &error, mode));
        EXPECT_EQ(error, journaltext::kNoJournal.arg(missing));
        EXPECT_FALSE(QFile::exists(missing));
    }
    const QString nowhere = dir.filePath(QStringLiteral("missing/folder/journal.sqlite"));
    EXPECT_FALSE(journal::openJournal(nowhere, &error, journal::OpenMode::Create));
    EXPECT_TRUE(error.startsWith(journaltext::kCannotOpen.arg(nowhere, QString())))
        << error.toStdString();
}

// An empty file holds no journal: it is refused unless a journal is to be made in it.
TEST(JournalLocation, AnEmptyFileBecomesAJournalOnlyWhenOneIsMade) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    EXPECT_FALSE(journal::openJournal(path, &error));
    EXPECT_EQ(error, journaltext::kNoJournal.arg(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    auto j = journal::openJournal(path, &error, journal::OpenMode::Create);
    ASSERT_TRUE(j) << error.toStdString();
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0001"));
    j.reset();
    j = journal::openJournal(path, &error);
    ASSERT_TRUE(j) << error.toStdString();
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0002"));
}

// A journal the user may read but not write (the file, its folder) still lists; writing is
// refused with the database's word for it.
TEST(JournalLocation, AJournalThatMayOnlyBeReadStillLists) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    {
        QString error;
        auto j = journal::openJournal(path, &error, journal::OpenMode::Create);
        ASSERT_TRUE(j) << error.toStdString();
        EXPECT_EQ(drawWritten(*j, QStringLiteral("R1X")), QStringLiteral("R1X0001"));
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup |
                                                      QFile::ReadOther | QFile::ExeOther));
    const QString seen = runUnprivileged([&] {
        QString error;
        auto j = journal::openJournal(path, &error, journal::OpenMode::ReadOnly);
        if (!j) return QStringLiteral("refused: ") + error;
        const auto rows = j->listJobs({}, &error);
        if (!rows) return QStringLiteral("not listed: ") + error;
        QString out = QString::number(rows->size()) + QLatin1Char(' ') + rows->front().serialNo;
        auto w = journal::openJournal(path, &error);
        out += w ? QStringLiteral(" writable") : QStringLiteral(" not writable");
        return out;
    });
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (seen == kCannotDropPrivileges) GTEST_SKIP() << "cannot act as an unprivileged user here";
    EXPECT_EQ(seen.toStdString(), "1 R1X0001 not writable");
}

// A password never shows, not even in an address that is refused for another fault.
TEST(JournalLocation, APasswordNeverShows) {
    for (const char* url :
         {"postgresql://line:s3cret@127.0.0.1:5432/db", "postgresql://line:s3cret@/db",
          "postgresql://line:s3cret@127.0.0.1:99999/db", "postgres://line:s3/cret@host/db/x",
          "postgresql://line:s3@cret@127.0.0.1/db?x=1", "mysql://line:s3cret@host/db",
          "postgresql://line@127.0.0.1:5432/db?password=s3cret",
          "postgresql://line@127.0.0.1:5432/db?sslmode=require&PASSWORD=s3cret&x=1"}) {
        QString error;
        EXPECT_FALSE(journal::openJournal(QLatin1String(url), &error)) << url;
        EXPECT_FALSE(error.isEmpty()) << url;
        EXPECT_FALSE(error.contains(QStringLiteral("s3"))) << error.toStdString();
        EXPECT_FALSE(journal::withoutPassword(QLatin1String(url)).contains(QStringLiteral("s3")))
            << url;
    }
    EXPECT_EQ(journal::withoutPassword(QStringLiteral("postgresql://line@db1:5432/tessaron")),
              QStringLiteral("postgresql://line@db1:5432/tessaron"));
    EXPECT_EQ(journal::withoutPassword(
                  QStringLiteral("postgresql://line@db1/tessaron?sslmode=require&password=s3&x=1")),
              QStringLiteral("postgresql://line@db1/tessaron?sslmode=require&x=1"));
    EXPECT_EQ(journal::withoutPassword(QStringLiteral("/srv/a:b@c/journal.sqlite")),
              QStringLiteral("/srv/a:b@c/journal.sqlite"));
}

// Network file systems are told by statfs's magic number; a local temporary folder is not
// one of them.
TEST(JournalLocation, NetworkFileSystemsAreKnownByTheirMagicNumbers) {
    struct Case {
        unsigned long magic;
        const char* name;
    };
    for (const Case& c : {Case{0x6969UL, "NFS"}, Case{0xFF534D42UL, "SMB/CIFS"},
                          Case{0xFE534D42UL, "SMB/CIFS"}, Case{0x517BUL, "SMB/CIFS"},
                          Case{0x01021997UL, "9P"}, Case{0xEF53UL, ""}, Case{0x01021994UL, ""},
                          Case{0x9123683EUL, ""}})
        EXPECT_EQ(journal::networkFileSystemName(c.magic), QLatin1String(c.name)) << c.magic;
    QTemporaryDir dir;
    EXPECT_EQ(journal::networkFileSystem(dir.filePath(QStringLiteral("journal.sqlite"))),
              QString());
}

TEST(JournalLocation, WrongAddressesAreRefusedBeforeAnyConnection) {
    for (const char* url :
         {"postgresql://", "postgresql://tessaron@127.0.0.1:5432/",
          "postgresql://tessaron@:5432/db", "postgresql://tessaron@127.0.0.1:5432/db/extra",
          "postgresql://tessaron@127.0.0.1:99999/db",
          "postgresql://tessaron@127.0.0.1:5432/db?sslmode=disable",
          "mysql://tessaron@127.0.0.1/db", "http://127.0.0.1/db"}) {
        QString error;
        EXPECT_FALSE(journal::openJournal(QLatin1String(url), &error)) << url;
        EXPECT_EQ(error, journaltext::kBadUrl.arg(QLatin1String(url))) << url;
    }
    QString error;
    EXPECT_FALSE(journal::openJournal(
        QStringLiteral("postgresql://tessaron:s3cret@127.0.0.1:5432/db"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The journal location postgresql://tessaron@")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret")));
}

TEST(JournalLocation, AServerThatIsNotThereIsReportedClearly) {
    // A loopback port that was free a moment ago: nobody listens on it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString url = QStringLiteral("postgresql://tessaron@127.0.0.1:%1/journal").arg(port);
    QString error;
    EXPECT_FALSE(journal::openJournal(url, &error));
    EXPECT_TRUE(error.startsWith(journaltext::kCannotOpen.arg(url, QString())))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1"))) << error.toStdString();
    // libpq's message has several lines; the operator's has one.
    EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << error.toStdString();
}

TEST(JournalLocation, TheRealServerRefusesAMissingDatabaseAndAWrongPassword) {
    const QString server = testServerUrl();
    if (server.isEmpty())
        GTEST_SKIP() << "TESSARON_TEST_PG_URL is not set: no PostgreSQL server to test "
                        "against. scripts/test.sh starts a throwaway one and sets it.";
    QString error;
    const QString missing = withDatabase(server, QStringLiteral("no_such_journal"));
    EXPECT_FALSE(journal::openJournal(missing, &error));
    EXPECT_TRUE(error.startsWith(journaltext::kCannotOpen.arg(missing, QString())));
    EXPECT_TRUE(error.contains(QStringLiteral("no_such_journal"))) << error.toStdString();

    // The password comes from PGPASSWORD: the right one opens, a wrong one is refused.
    auto j = journal::openJournal(server, &error, journal::OpenMode::Create);
    EXPECT_TRUE(j) << error.toStdString();
    j.reset();
    const QByteArray saved = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "wrong");
    EXPECT_FALSE(journal::openJournal(server, &error));
    qputenv("PGPASSWORD", saved);
    EXPECT_TRUE(error.startsWith(journaltext::kCannotOpen.arg(server, QString())));
    EXPECT_TRUE(error.contains(QStringLiteral("password"))) << error.toStdString();
}

TEST(JournalDigest, AFirmwareFileIsRecordedBySizeAndSha256) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.mot"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    const std::optional<journal::FileDigest> d = journal::digestFile(path);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size, 3);
    // The published SHA-256 of "abc".
    EXPECT_EQ(d->sha256,
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_FALSE(journal::digestFile(dir.filePath(QStringLiteral("missing.mot"))));
}

// The default journal is in the folder "tessaron" of the user's data folder, whatever the
// program file is called; TESSARON_JOURNAL names another.
TEST(JournalLocation, TheDefaultIsInTheDataFolderNamedAfterTheApplication) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/station/data");
    EXPECT_EQ(journal::defaultJournalFile(), QStringLiteral("/srv/station/data/tessaron/journal.sqlite"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(journal::defaultJournalFile(),
              QDir::homePath() + QStringLiteral("/.local/share/tessaron/journal.sqlite"));
    qputenv("XDG_DATA_HOME", saved);

    const QByteArray savedJournal = qgetenv("TESSARON_JOURNAL");
    qputenv("TESSARON_JOURNAL", " postgresql://line@db.example:5432/journal ");
    EXPECT_EQ(journal::environmentJournalLocation(),
              QStringLiteral("postgresql://line@db.example:5432/journal"));
    qunsetenv("TESSARON_JOURNAL");
    EXPECT_TRUE(journal::environmentJournalLocation().isEmpty());
    if (!savedJournal.isNull()) qputenv("TESSARON_JOURNAL", savedJournal);
}

}  // namespace
}  // namespace tessaron::test
