#pragma once

// The journal tests run every case against both databases: an SQLite file in a temporary
// folder, and a PostgreSQL database of its own on the server that scripts/test.sh starts
// (TESSARON_TEST_PG_URL). Without that server the PostgreSQL cases are skipped.

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

#include "journal/Journal.h"

namespace tessaron::test {

enum class Db { SQLite, PostgreSQL };

std::string dbName(const ::testing::TestParamInfo<Db>& info);
// How GoogleTest (and so ctest's test names) show the parameter.
inline void PrintTo(Db db, std::ostream* os) {
    *os << (db == Db::SQLite ? "SQLite" : "PostgreSQL");
}

// The server's address from the environment, or empty.
QString testServerUrl();
// The URL with another database name in place of the server's own.
QString withDatabase(const QString& url, const QString& database);

class JournalTest : public ::testing::TestWithParam<Db> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the journal at `location`; fails the test (and returns nullptr) when it cannot.
    std::unique_ptr<journal::Journal> open();
    // A connection of the test's own to the same database, for fixtures that write what an
    // older program or a nearly full ledger would have left; closed by TearDown.
    QSqlDatabase raw();
    // Runs every statement on raw(); fails the test at the first that fails.
    void rawExec(const QStringList& statements);

    QTemporaryDir dir;
    QString location;  // an SQLite file path or a PostgreSQL URL
    QString pgDatabase;
    QString rawName;
};

// A job of the given operation begun in J; fails the test on an error.
qint64 beginJob(journal::Journal& j, journal::Operation op = journal::Operation::SerialNo);
// The number drawn for a new job of J, sent, confirmed and the job completed; empty (and a
// failed test) when anything refuses.
QString drawWritten(journal::Journal& j, const QString& prefix);

}  // namespace tessaron::test
