#include "journal/SqlDialect.h"

namespace tessaron::journal {

namespace {

// How long an SQLite connection waits for another process's write lock before it gives
// up. A draw holds the lock for milliseconds; this only runs out when a process hangs
// while holding it.
constexpr int kSqliteBusyTimeoutMs = 30000;
// How long a PostgreSQL connection attempt may take before the journal reports the
// server as unreachable.
constexpr int kPgConnectTimeoutS = 10;
// How long a PostgreSQL statement waits for a lock (another station's draw) before it gives
// up, the same as SQLite's busy timeout; and how long any statement may run at all.
constexpr int kPgLockTimeoutMs = kSqliteBusyTimeoutMs;
constexpr int kPgStatementTimeoutMs = kSqliteBusyTimeoutMs + 10000;
// A server that stops answering (a pulled cable, a frozen machine): TCP keepalives find an
// idle connection dead after 10 + 3 x 5 s, and unacknowledged data gives up after 30 s
// instead of TCP's 15 minutes.
constexpr int kPgKeepaliveIdleS = 10;
constexpr int kPgKeepaliveIntervalS = 5;
constexpr int kPgKeepaliveCount = 3;
constexpr int kPgTcpUserTimeoutMs = 30000;
// The advisory-lock key of the tables' creation and upgrade ("TESS").
constexpr long long kMigrationLockKey = 0x54455353;

}  // namespace

QString SqlDialect::driverName() const {
    return backend == Backend::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

QString SqlDialect::driverPackage() const {
    return backend == Backend::SQLite ? QStringLiteral("libqt6sql6-sqlite")
                                      : QStringLiteral("libqt6sql6-psql");
}

int SqlDialect::busyTimeoutMs() const { return kSqliteBusyTimeoutMs; }

QString SqlDialect::connectOptions() const {
    if (backend == Backend::SQLite)
        return QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs);
    return QStringLiteral(
               "connect_timeout=%1;application_name=tessaron;keepalives=1;keepalives_idle=%2;"
               "keepalives_interval=%3;keepalives_count=%4;tcp_user_timeout=%5;"
               "options='-c lock_timeout=%6 -c statement_timeout=%7'")
        .arg(kPgConnectTimeoutS)
        .arg(kPgKeepaliveIdleS)
        .arg(kPgKeepaliveIntervalS)
        .arg(kPgKeepaliveCount)
        .arg(kPgTcpUserTimeoutMs)
        .arg(kPgLockTimeoutMs)
        .arg(kPgStatementTimeoutMs);
}

QString SqlDialect::idColumn() const {
    return backend == Backend::SQLite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                      : QStringLiteral("BIGSERIAL PRIMARY KEY");
}

QStringList SqlDialect::afterOpen() const {
    if (backend == Backend::SQLite)
        return {QStringLiteral("PRAGMA journal_mode=WAL"),
                QStringLiteral("PRAGMA synchronous=FULL")};
    return {};
}

QStringList SqlDialect::beginLedgerWrite() const {
    if (backend == Backend::SQLite) return {QStringLiteral("BEGIN IMMEDIATE")};
    return {QStringLiteral("BEGIN"), QStringLiteral("LOCK TABLE serials IN EXCLUSIVE MODE")};
}

QStringList SqlDialect::beginMigration() const {
    if (backend == Backend::SQLite) return {QStringLiteral("BEGIN IMMEDIATE")};
    return {QStringLiteral("BEGIN"),
            QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLockKey)};
}

}  // namespace tessaron::journal
