#pragma once

// Every place where the journal's SQLite and PostgreSQL databases differ, in one place.
// The rest of the journal is plain SQL that both understand.

#include <QString>
#include <QStringList>

namespace tessaron::journal {

enum class Backend { SQLite, PostgreSQL };

struct SqlDialect {
    Backend backend = Backend::SQLite;

    // The Qt SQL driver, and the Debian package that brings it.
    QString driverName() const;
    QString driverPackage() const;
    // QSqlDatabase::setConnectOptions for the connection.
    QString connectOptions() const;
    // How long a statement waits for another process's or station's lock before it gives up
    // (SQLite's busy timeout, PostgreSQL's lock_timeout).
    int busyTimeoutMs() const;
    // The column type of a job's id: a key the database counts up itself.
    QString idColumn() const;

    // Statements run once the connection is open.
    //   SQLite: write-ahead logging. A commit then costs one sync of the log instead of
    //           the rollback journal's several, so the write lock is held for less time,
    //           and listings read while a draw writes. Synchronous writing stays FULL: a
    //           committed draw survives a power cut, or a number could be handed out
    //           twice. (Write-ahead logging needs the file on a local disk; stations that
    //           share a journal use PostgreSQL.)
    QStringList afterOpen() const;
    // Statements that open a transaction in which the ledger is read and changed. At most
    // one such transaction runs at a time per journal, across processes and stations, so
    // "the lowest free number" read at its start is still free at its end; like a ticket
    // counter, each draw waits its turn for a few milliseconds.
    //   SQLite: BEGIN IMMEDIATE takes the file's write lock at once (a second process
    //           waits for it, up to the busy timeout), instead of at the first write,
    //           where two readers could both find the same number free.
    //   PostgreSQL: an EXCLUSIVE lock on the ledger table, which lets readers (listings)
    //           go on but queues every other writer of the ledger. The transaction stays
    //           READ COMMITTED: each statement after the lock sees every committed draw,
    //           so no draw ever has to be retried. The ledger's primary key on the number
    //           is the second guard: a number inserted twice fails instead of being
    //           issued twice.
    QStringList beginLedgerWrite() const;
    // The same for creating and upgrading the tables, which may not exist yet: two
    // stations opening a new database at once must not both create them.
    //   SQLite: BEGIN IMMEDIATE, as above.
    //   PostgreSQL: a transaction-scoped advisory lock (its DDL is transactional).
    QStringList beginMigration() const;
};

}  // namespace tessaron::journal
