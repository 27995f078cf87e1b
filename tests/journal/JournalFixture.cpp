/*
 * Supports the journal tests that run against either SQLite or PostgreSQL. For SQLite, SetUp
 * points `location` at a file in a temporary folder. For PostgreSQL it creates a uniquely named
 * database through a short-lived admin connection, and TearDown drops that database again. open()
 * goes through openJournal, while raw() keeps a second connection of the test's own, closed in
 * TearDown before any drop. beginJob and drawWritten drive one job through a journal.
 */
#include "journal/JournalFixture.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>

namespace tessaron::test {

namespace {

// The connection is registered under `name` but not opened. A URL without a port uses 5432, and
// the database name is the URL path without its leading slash.
QSqlDatabase connectTo(const QString& url, const QString& name) {
    const QUrl u(url);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(u.host());
    db.setPort(u.port(5432));
    db.setUserName(u.userName());
    db.setDatabaseName(u.path().mid(1));
    return db;
}

// Names look like "journal_4242_0". The process id separates concurrent test processes sharing one
// server, and the atomic counter separates calls within a process. The result is only letters,
// digits and underscores, so it can go unquoted into CREATE DATABASE.
QString uniqueName(const char* what) {
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid())
        .arg(counter++);
}

// Runs one statement on the server's own database (to create or drop a test's database).
bool onServer(const QString& sql, QString* error) {
    // The inner scope ends the QSqlDatabase handle before removeDatabase, which Qt warns about
    // while a handle to the connection is still alive.
    const QString name = uniqueName("admin");
    bool ok = false;
    {
        QSqlDatabase db = connectTo(testServerUrl(), name);
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok) *error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

// Used as the name suffix of each parameterized test.
std::string dbName(const ::testing::TestParamInfo<Db>& info) {
    return info.param == Db::SQLite ? "SQLite" : "PostgreSQL";
}

QString testServerUrl() {
    return qEnvironmentVariable("TESSARON_TEST_PG_URL");
}

QString withDatabase(const QString& url, const QString& database) {
    QUrl u(url);
    u.setPath(QLatin1Char('/') + database);
    return u.toString();
}

// The SQLite file lives inside `dir`, so it disappears with the temporary folder and needs no
// cleanup in TearDown.
void JournalTest::SetUp() {
    if (GetParam() == Db::SQLite) {
        ASSERT_TRUE(dir.isValid());
        location = dir.filePath(QStringLiteral("journal.sqlite"));
        return;
    }
    if (testServerUrl().isEmpty())
        GTEST_SKIP() << "TESSARON_TEST_PG_URL is not set: no PostgreSQL server to test "
                        "against. scripts/test.sh starts a throwaway one and sets it.";
    pgDatabase = uniqueName("journal");
    QString error;
    ASSERT_TRUE(onServer(QStringLiteral("CREATE DATABASE %1").arg(pgDatabase), &error))
        << error.toStdString();
    location = withDatabase(testServerUrl(), pgDatabase);
}

// The raw connection is closed and removed first. WITH (FORCE) then ends any session still
// attached, such as one the journal left open, so the drop does not fail.
void JournalTest::TearDown() {
    if (!rawName.isEmpty()) {
        QSqlDatabase::database(rawName, false).close();
        QSqlDatabase::removeDatabase(rawName);
    }
    if (!pgDatabase.isEmpty()) {
        QString error;
        EXPECT_TRUE(
            onServer(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(pgDatabase), &error))
            << error.toStdString();
    }
}

// Create mode lets the first open set up an empty journal at `location`.
std::unique_ptr<journal::Journal> JournalTest::open() {
    QString error;
    std::unique_ptr<journal::Journal> j = journal::openJournal(location, &error, journal::OpenMode::Create);
    EXPECT_TRUE(j) << error.toStdString();
    return j;
}

// The connection is created and opened on the first call only. Later calls return the same
// registered connection, so TearDown has one name to close.
QSqlDatabase JournalTest::raw() {
    if (rawName.isEmpty()) {
        rawName = uniqueName("raw");
        QSqlDatabase db;
        if (GetParam() == Db::SQLite) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), rawName);
            db.setDatabaseName(location);
        } else {
            db = connectTo(location, rawName);
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    return QSqlDatabase::database(rawName);
}

// A failing ASSERT returns only from rawExec, so the remaining statements are skipped, but the
// calling test continues.
void JournalTest::rawExec(const QStringList& statements) {
    QSqlDatabase db = raw();
    for (const QString& sql : statements) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
}

// Every job gets the same fixed target. A returned id of 0 or less counts as a failure.
qint64 beginJob(journal::Journal& j, journal::Operation op) {
    journal::JobStart s;
    s.operation = op;
    s.target = QStringLiteral("127.0.0.1:9100");
    QString error;
    const qint64 id = j.beginJob(s, &error);
    EXPECT_GT(id, 0) << error.toStdString();
    return id;
}

// The serial number is reserved, marked sent, confirmed written, and the job finished as
// Completed. If the reservation fails, no further step runs and the result is empty.
QString drawWritten(journal::Journal& j, const QString& prefix) {
    const qint64 job = beginJob(j);
    const journal::Reservation r = j.reserveNumber(job, prefix);
    EXPECT_TRUE(r.ok()) << r.message.toStdString();
    if (!r.ok()) return {};
    QString error;
    EXPECT_TRUE(j.markSent(job, r.serialNo, &error)) << error.toStdString();
    EXPECT_TRUE(j.confirmWritten(job, r.serialNo, &error)) << error.toStdString();
    EXPECT_TRUE(j.finishJob(job, {journal::Outcome::Completed, QString(), 3}, &error))
        << error.toStdString();
    return r.serialNo;
}

}  // namespace tessaron::test
