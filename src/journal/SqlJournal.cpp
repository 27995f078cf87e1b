// The journal over Qt SQL. What differs between SQLite and PostgreSQL is in SqlDialect;
// everything here is SQL both understand.

#include <QAtomicInteger>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QVariant>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#ifdef TESSARON_HAVE_SQLITE3
#include <sqlite3.h>
#endif
#ifdef TESSARON_HAVE_LIBPQ
#include <libpq-fe.h>
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif
#endif

#include "journal/Journal.h"
#include "journal/JournalTexts.h"
#include "journal/LocalDisk.h"
#include "journal/SqlDialect.h"
#include "load/SerialNumber.h"
#include "settings/Version.h"

namespace tessaron::journal {

namespace {

const QString kStateReserved = QStringLiteral("reserved");

// After a stop, how long a statement may take before the server is taken to be gone. A
// stop must end the command within 2 s, and a job's call and the batch's last one may each
// meet a server that does not answer.
constexpr int kStoppedWaitMs = 500;
const QString kStateUncertain = QStringLiteral("uncertain");
const QString kStateWritten = QStringLiteral("written");

// Times are kept as text, UTC with milliseconds (2026-12-12T21:30:00.123Z): the same in both
// databases, and text order is time order.
QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QDateTime timeFromText(const QVariant& v) {
    if (v.isNull()) return {};
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toUTC();
}

QVariant textOrNull(const QString& s) {
    return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

QVariant countOrNull(qint64 n) {
    return n < 0 ? QVariant(QMetaType::fromType<qint64>()) : QVariant(n);
}

// A ledger number split into its series and its counter: 26X0042 -> 26X, 42. A number
// whose last four characters are not digits is a series of its own without a counter.
struct SplitNumber {
    QString prefix;
    QVariant counter;
};

SplitNumber splitNumber(const QString& number) {
    if (number.size() > kSeriesDigits) {
        const QString tail = number.right(kSeriesDigits);
        bool digits = true;
        for (QChar c : tail) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits) return {number.left(number.size() - kSeriesDigits), tail.toInt()};
    }
    return {number, QVariant(QMetaType::fromType<int>())};
}

QString seriesNumber(const QString& prefix, int counter) {
    return prefix + QStringLiteral("%1").arg(counter, kSeriesDigits, 10, QLatin1Char('0'));
}

std::optional<NumberState> stateFromText(const QString& text) {
    if (text == kStateReserved) return NumberState::Reserved;
    if (text == kStateUncertain) return NumberState::Uncertain;
    if (text == kStateWritten) return NumberState::Written;
    return std::nullopt;
}

// Where the operator pointed the journal.
struct Location {
    SqlDialect dialect;
    QString shown;  // for messages
    QString file;   // SQLite
    QString host;   // PostgreSQL
    int port = 5432;
    QString user;
    QString database;
};

std::optional<Location> parseLocation(const QString& text, QString* error) {
    Location loc;
    loc.shown = withoutPassword(text);
    if (!isDatabaseUrl(text)) {
        loc.dialect.backend = Backend::SQLite;
        loc.file = text;
        return loc;
    }
    loc.dialect.backend = Backend::PostgreSQL;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.password().isEmpty()) {
        *error = journaltext::kPasswordInUrl.arg(loc.shown);
        return std::nullopt;
    }
    const QString path = url.path();
    const bool ok =
        url.isValid() &&
        (scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres")) &&
        !url.host().isEmpty() && path.size() > 1 && path.startsWith(QLatin1Char('/')) &&
        !path.mid(1).contains(QLatin1Char('/')) && !url.hasQuery() && !url.hasFragment();
    if (!ok) {
        *error = journaltext::kBadUrl.arg(loc.shown);
        return std::nullopt;
    }
    loc.host = url.host();
    loc.port = url.port(5432);
    loc.user = url.userName();
    loc.database = path.mid(1);
    return loc;
}

// The location must be a file (or nothing yet). Only its metadata is looked at: the file is
// never opened here. On POSIX systems closing any descriptor of a file drops every lock this
// process holds on it, SQLite's own included, so a second open of a journal that another
// connection of this process has open would let other processes checkpoint and delete the
// write-ahead log under it. Whether the content is an SQLite database is left to SQLite,
// which says "file is not a database" at the first statement and changes nothing.
bool checkSqliteFile(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) return true;
    if (!info.isFile()) {
        *error = journaltext::kNotAFile.arg(path);
        return false;
    }
    return true;
}

// SQLite's SQLITE_NOTADB: the file is not an SQLite database (or is encrypted).
bool isNotADatabase(const QSqlError& e) {
    return e.nativeErrorCode() == QLatin1String("26") ||
           e.databaseText().contains(QLatin1String("not a database"));
}

// SQLITE_BUSY and SQLITE_LOCKED (with their extended codes: the lowest byte is the code),
// or PostgreSQL's lock_timeout (55P03 lock_not_available) and statement_timeout (57014
// query_canceled): another process holds the journal longer than this one waits.
bool isBusy(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    if (code == QLatin1String("55P03") || code == QLatin1String("57014")) return true;
    bool numeric = false;
    const int n = code.toInt(&numeric);
    if (numeric && ((n & 0xff) == 5 || (n & 0xff) == 6)) return true;
    return e.databaseText().contains(QLatin1String("database is locked"));
}

// SQLITE_READONLY with any of its extended codes, or SQLITE_CANTOPEN: a read-only user
// cannot set up the shared-memory index of a journal in write-ahead logging.
bool isReadOnlyRefusal(const QSqlError& e) {
    bool numeric = false;
    const int n = e.nativeErrorCode().toInt(&numeric);
    return numeric && ((n & 0xff) == 8 || (n & 0xff) == 14);
}

// A database's complaint on one line: PostgreSQL's come with DETAIL and HINT lines, and a
// message that breaks lines breaks the batch's table of one line per printer.
QString oneLine(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.text().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    return text.simplified();
}

QString nextConnectionName() {
    static QAtomicInteger<int> counter;
    return QStringLiteral("tessaron-journal-%1").arg(counter.fetchAndAddRelaxed(1));
}

class SqlJournal final : public Journal {
  public:
    SqlJournal(Location loc, QString connection, OpenMode mode)
        : m_loc(std::move(loc)), m_connection(std::move(connection)), m_mode(mode) {}
    ~SqlJournal() override {
        forget();
        if (m_db.isValid()) m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }

    bool open(QString* error);

    QString location() const override { return m_loc.shown; }
    int schemaVersion() const override { return m_schemaVersion; }

    qint64 beginJob(const JobStart& start, QString* error) override;
    bool finishJob(qint64 jobId, const JobEnd& end, QString* error) override;
    Reservation reserveNumber(qint64 jobId, const QString& prefix) override;
    NumberCheck checkNumber(const QString& serialNo, bool reuse) override;
    NumberCheck claimNumber(qint64 jobId, const QString& serialNo, bool reuse) override;
    bool markSent(qint64 jobId, const QString& serialNo, QString* error) override;
    bool confirmWritten(qint64 jobId, const QString& serialNo, QString* error) override;
    bool releaseNumber(qint64 jobId, const QString& serialNo, QString* error) override;
    ReleaseResult operatorRelease(const QString& serialNo) override;
    std::optional<NumberState> numberState(const QString& serialNo, QString* error) override;
    std::optional<QList<JobRecord>> listJobs(const JobFilter& filter, QString* error) override;

  private:
    struct LedgerRow {
        NumberState state = NumberState::Free;
        qint64 jobId = 0;
    };

    // Runs BODY inside the transaction that BEGIN opens; commits when BODY returns true,
    // rolls back otherwise. *error holds the database's complaint when false comes back
    // for any other reason than BODY's own.
    bool transaction(const QStringList& begin, const std::function<bool(QString*)>& body,
                     QString* error);
    bool ledgerTransaction(const std::function<bool(QString*)>& body, QString* error) {
        return transaction(m_loc.dialect.beginLedgerWrite(), body, error);
    }
    // Executes SQL with the values bound in order; false with *error set on failure.
    bool run(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error);
    bool runPlain(const QString& sql, QString* error);
    // What the operator is told of a failed statement: a busy journal, a server that is
    // gone, a stop, or the database's complaint; always one line.
    QString failureText(const QSqlError& e) const;
    bool migrate(QString* error);
    bool applyMigration(int version, QString* error);
    // The ledger's row of NUMBER; nullopt on a database error.
    std::optional<LedgerRow> ledgerRow(const QString& number, QString* error);
    bool prepareTables(QString* error);
    std::optional<QStringList> tableNames(QString* error);
    bool readSchemaVersion(QString* error);
    bool interrupted() const { return journalsStopped(); }

  public:
    // From the stopping thread, while this journal is held in the list of open journals
    // (so it is not closed meanwhile): ends a wait in progress. hardStop() cuts the
    // connection to a server that did not answer the cancel request.
    void interrupt();
    void hardStop();
    bool inCall() const { return m_inCall.load() > 0; }

  private:
    // Enters and leaves the list of open journals that a stop reaches.
    void enlist();
    void forget();
    // Counts a statement in progress, for the stopping thread.
    struct CallScope {
        explicit CallScope(std::atomic<int>& n) : n_(n) { ++n_; }
        ~CallScope() { --n_; }
        std::atomic<int>& n_;
    };
    // After a stop no statement may wait on a server that does not answer: one that has not
    // returned within half a second has its connection cut.
    class StoppedCallWatch {
      public:
        explicit StoppedCallWatch(SqlJournal* j) {
            if (!j->interrupted() || j->m_pgConn == nullptr) return;
            thread_ = std::thread([this, j] {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!cv_.wait_for(lock, std::chrono::milliseconds(kStoppedWaitMs), [this] { return done_; }))
                    j->hardStop();
            });
        }
        ~StoppedCallWatch() {
            if (!thread_.joinable()) return;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
            }
            cv_.notify_all();
            thread_.join();
        }

      private:
        std::mutex mutex_;
        std::condition_variable cv_;
        bool done_ = false;
        std::thread thread_;
    };
#ifdef TESSARON_HAVE_SQLITE3
    static int sqliteBusy(void* self, int count);
    QElapsedTimer m_busySince;
#endif
    void* m_sqlite = nullptr;   // sqlite3*
    void* m_pgConn = nullptr;   // PGconn*
    void* m_pgCancel = nullptr; // PGcancel*
    std::atomic<int> m_inCall{0};
    bool m_cancelSent = false;  // guarded by the list of open journals' mutex
    bool m_shortLockWait = false;
    // A wait for a lock ran out once: the holder hangs, so this connection does not wait
    // the whole time again (the job's row is finished now or left to the batch).
    mutable std::atomic<bool> m_waitedOut{false};
    bool moveHeldNumber(qint64 jobId, const QString& serialNo, const QString& state,
                        QString* error);
    NumberCheck verdict(const QString& number, const LedgerRow& row, bool reuse,
                        qint64 forJob) const;
    bool setJobSerial(qint64 jobId, const QString& number, QString* error);

    Location m_loc;
    QString m_connection;
    OpenMode m_mode = OpenMode::Existing;
    QSqlDatabase m_db;
    QSqlError m_lastError;  // of the last statement that failed
    int m_schemaVersion = 0;
};

// Every journal open in this process, for a stop that comes from another thread.
QMutex g_openMutex;
QSet<SqlJournal*> g_open;
std::atomic<bool> g_stopped{false};

void SqlJournal::enlist() {
    const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
    const char* type = handle.typeName();
    if (type != nullptr && qstrcmp(type, "sqlite3*") == 0) {
        m_sqlite = *static_cast<void* const*>(handle.constData());
#ifdef TESSARON_HAVE_SQLITE3
        // A busy wait of its own in place of SQLite's: the same timeout, but a stop ends it
        // at once.
        if (m_sqlite != nullptr)
            sqlite3_busy_handler(static_cast<sqlite3*>(m_sqlite), &SqlJournal::sqliteBusy, this);
#endif
    } else if (type != nullptr &&
               (qstrcmp(type, "PGconn*") == 0 || qstrcmp(type, "pg_conn*") == 0)) {
        m_pgConn = *static_cast<void* const*>(handle.constData());
#ifdef TESSARON_HAVE_LIBPQ
        if (m_pgConn != nullptr) m_pgCancel = PQgetCancel(static_cast<PGconn*>(m_pgConn));
#endif
    }
    const QMutexLocker lock(&g_openMutex);
    g_open.insert(this);
}

void SqlJournal::forget() {
    const QMutexLocker lock(&g_openMutex);
    g_open.remove(this);
#ifdef TESSARON_HAVE_LIBPQ
    if (m_pgCancel != nullptr && !m_cancelSent) PQfreeCancel(static_cast<PGcancel*>(m_pgCancel));
#endif
    m_pgCancel = nullptr;
}

#ifdef TESSARON_HAVE_SQLITE3
int SqlJournal::sqliteBusy(void* self, int count) {
    auto* j = static_cast<SqlJournal*>(self);
    if (count == 0) j->m_busySince.start();
    if (journalsStopped() || j->m_waitedOut.load()) return 0;
    if (j->m_busySince.elapsed() >= j->m_loc.dialect.busyTimeoutMs()) {
        j->m_waitedOut.store(true);
        return 0;
    }
    // A draw holds the lock for milliseconds: look again soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 2 : 10));
    return 1;
}
#endif

void SqlJournal::interrupt() {
#ifdef TESSARON_HAVE_SQLITE3
    if (m_sqlite != nullptr) sqlite3_interrupt(static_cast<sqlite3*>(m_sqlite));
#endif
#ifdef TESSARON_HAVE_LIBPQ
    if (m_pgCancel != nullptr && inCall() && !m_cancelSent) {
        // The cancel request opens a connection of its own, which a server that is gone
        // would hold up: it is sent from a thread that nobody waits for, which owns the
        // request's data from now on (it may outlive this journal) and frees it when done.
        m_cancelSent = true;
        auto* cancel = static_cast<PGcancel*>(m_pgCancel);
        std::thread([cancel] {
            char why[256];
            PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
        }).detach();
    }
#endif
}

void SqlJournal::hardStop() {
#if defined(TESSARON_HAVE_LIBPQ) && defined(Q_OS_UNIX)
    // The server took no cancel request (frozen, or the network is gone): the socket is shut,
    // so the call waiting on it fails now instead of when TCP gives up.
    if (m_pgConn != nullptr && inCall()) {
        const int fd = PQsocket(static_cast<PGconn*>(m_pgConn));
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
#endif
}

bool SqlJournal::open(QString* error) {
    const SqlDialect& d = m_loc.dialect;
    if (!QSqlDatabase::isDriverAvailable(d.driverName())) {
        *error = journaltext::kNoDriver.arg(d.driverName(), d.driverPackage());
        return false;
    }
    if (d.backend == Backend::SQLite) {
        if (!checkSqliteFile(m_loc.file, error)) return false;
        // Nothing is made where no journal is, unless asked for: a mistyped path fails.
        if (m_mode != OpenMode::Create && !QFileInfo::exists(m_loc.file)) {
            *error = journaltext::kNoJournal.arg(m_loc.shown);
            return false;
        }
        const QString fileSystem = networkFileSystem(m_loc.file);
        if (!fileSystem.isEmpty()) {
            *error = journaltext::kNetworkFileSystem.arg(m_loc.shown, fileSystem);
            return false;
        }
    }

    m_db = QSqlDatabase::addDatabase(d.driverName(), m_connection);
    QString options = d.connectOptions();
    if (d.backend == Backend::SQLite && m_mode == OpenMode::ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    m_db.setConnectOptions(options);
    if (d.backend == Backend::SQLite) {
        m_db.setDatabaseName(m_loc.file);
    } else {
        m_db.setHostName(m_loc.host);
        m_db.setPort(m_loc.port);
        m_db.setUserName(m_loc.user);
        m_db.setDatabaseName(m_loc.database);
    }
    if (!m_db.open()) {
        *error = journaltext::kCannotOpen.arg(m_loc.shown, oneLine(m_db.lastError()));
        return false;
    }
    enlist();
    // What is there, before anything is written: not a database, another program's tables,
    // or no journal yet.
    std::optional<QStringList> tables = tableNames(error);
    if (!tables && d.backend == Backend::SQLite && m_mode == OpenMode::ReadOnly &&
        isReadOnlyRefusal(m_lastError)) {
        // Reading a journal in write-ahead logging needs its shared-memory index beside it;
        // where the user may not make that file (no write access to the folder) and no
        // writer has it open, the file is read as it stands.
        m_db.close();
        m_db.setConnectOptions(options + QStringLiteral(";QSQLITE_OPEN_URI"));
        m_db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(m_loc.file).absoluteFilePath())
                                 .toString(QUrl::FullyEncoded) +
                             QStringLiteral("?immutable=1"));
        if (!m_db.open()) {
            *error = journaltext::kCannotOpen.arg(m_loc.shown, oneLine(m_db.lastError()));
            return false;
        }
        enlist();
        tables = tableNames(error);
    }
    if (!tables) return false;
    const auto has = [&](const char* name) {
        return tables->contains(QLatin1String(name), Qt::CaseInsensitive);
    };
    if (!has("schema_version")) {
        const bool foreign = d.backend == Backend::SQLite ? !tables->isEmpty()
                                                          : has("jobs") || has("serials");
        if (foreign) {
            *error = journaltext::kForeignDatabase.arg(m_loc.shown);
            return false;
        }
        if (m_mode != OpenMode::Create) {
            *error = journaltext::kNoJournal.arg(m_loc.shown);
            return false;
        }
    }
    if (m_mode == OpenMode::ReadOnly) return readSchemaVersion(error);
    // Two processes opening a new SQLite journal at once both switch it to write-ahead
    // logging and create its tables; the loser of that race is told "database is locked"
    // at once, whatever the busy timeout, so it tries again for as long as a draw may wait.
    const QDeadlineTimer deadline(d.busyTimeoutMs());
    for (;;) {
        if (prepareTables(error)) return true;
        if (d.backend != Backend::SQLite || !isBusy(m_lastError) || deadline.hasExpired() ||
            interrupted())
            return false;
        QThread::msleep(20);
    }
}

std::optional<QStringList> SqlJournal::tableNames(QString* error) {
    if (m_loc.dialect.backend == Backend::PostgreSQL) return m_db.tables(QSql::Tables);
    // The first read of the file: SQLite says here when it is not a database at all.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        m_lastError = q.lastError();
        *error = isNotADatabase(q.lastError())
                     ? journaltext::kNotADatabase.arg(m_loc.shown)
                     : journaltext::kCannotOpen.arg(m_loc.shown, oneLine(q.lastError()));
        return std::nullopt;
    }
    QStringList names;
    while (q.next()) names << q.value(0).toString();
    return names;
}

// A listing reads a journal of this program's schema or an older one (the job rows have not
// changed); a newer one is refused as when writing.
bool SqlJournal::readSchemaVersion(QString* error) {
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT MAX(version) FROM schema_version"), {}, error))
        return false;
    const int found = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    if (found > kSchemaVersion) {
        *error = journaltext::kNewerSchema.arg(m_loc.shown).arg(found).arg(kSchemaVersion);
        return false;
    }
    m_schemaVersion = found;
    return true;
}

bool SqlJournal::prepareTables(QString* error) {
    for (const QString& statement : m_loc.dialect.afterOpen()) {
        if (!runPlain(statement, error)) {
            if (m_loc.dialect.backend == Backend::SQLite && isNotADatabase(m_lastError))
                *error = journaltext::kNotADatabase.arg(m_loc.shown);
            else if (!isBusy(m_lastError) && !interrupted())
                *error = journaltext::kCannotOpen.arg(m_loc.shown, *error);
            return false;
        }
    }
    // A journal of this program's own schema needs no write transaction to be opened: each
    // job opens a connection of its own, and a listing one for itself, and none of them
    // should queue behind the draws of other processes.
    QSqlQuery q(m_db);
    if (m_db.tables(QSql::Tables).contains(QStringLiteral("schema_version"), Qt::CaseInsensitive) &&
        q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() &&
        q.value(0).toInt() == kSchemaVersion) {
        m_schemaVersion = kSchemaVersion;
        return true;
    }
    q.finish();
    return migrate(error);
}

bool SqlJournal::run(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error) {
    if (!m_db.isOpen()) {
        *error = journaltext::kServerGone.arg(m_loc.shown, journaltext::kConnectionClosed);
        return false;
    }
    const CallScope call(m_inCall);
    const StoppedCallWatch watch(this);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : values) q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok) {
        m_lastError = q.lastError();
        *error = failureText(q.lastError());
        return false;
    }
    return true;
}

QString SqlJournal::failureText(const QSqlError& e) const {
    if (interrupted()) return journaltext::kStopped.arg(m_loc.shown);
    if (isBusy(e)) {
        // (PostgreSQL's lock timeout; SQLite's busy wait marks it itself.)
        if (e.nativeErrorCode() == QLatin1String("55P03")) m_waitedOut.store(true);
        return journaltext::kBusy.arg(m_loc.shown)
            .arg(m_loc.dialect.busyTimeoutMs() / 1000)
            .arg(oneLine(e));
    }
    if (e.type() == QSqlError::ConnectionError || !m_db.isOpen())
        return journaltext::kServerGone.arg(m_loc.shown, oneLine(e));
    return journaltext::kDatabaseError.arg(oneLine(e));
}

bool SqlJournal::runPlain(const QString& sql, QString* error) {
    if (!m_db.isOpen()) {
        *error = journaltext::kServerGone.arg(m_loc.shown, journaltext::kConnectionClosed);
        return false;
    }
    const CallScope call(m_inCall);
    const StoppedCallWatch watch(this);
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        m_lastError = q.lastError();
        *error = failureText(q.lastError());
        return false;
    }
    return true;
}

bool SqlJournal::transaction(const QStringList& begin, const std::function<bool(QString*)>& body,
                             QString* error) {
    m_lastError = QSqlError();
    if ((interrupted() || m_waitedOut.load()) && !m_shortLockWait &&
        m_loc.dialect.backend == Backend::PostgreSQL) {
        // After a stop, or once a wait ran out, no lock is waited for: the row is written
        // now or not at all.
        QString ignored;
        m_shortLockWait = runPlain(QStringLiteral("SET lock_timeout = 200"), &ignored);
    }
    for (const QString& statement : begin) {
        if (!runPlain(statement, error)) {
            QString ignored;
            runPlain(QStringLiteral("ROLLBACK"), &ignored);
            return false;
        }
    }
    if (!body(error)) {
        QString ignored;
        runPlain(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    if (!runPlain(QStringLiteral("COMMIT"), error)) {
        QString ignored;
        runPlain(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    return true;
}

// The numbered migrations: each takes the tables from the version before it to its own
// number, inside the one transaction that also records the new version. A journal written
// by an older program is brought up to date when it is opened; one written by a newer
// program is refused, never changed.
bool SqlJournal::applyMigration(int version, QString* error) {
    switch (version) {
        case 1:
            // The job rows.
            return runPlain(QStringLiteral("CREATE TABLE jobs ("
                                           "id %1, "
                                           "started TEXT NOT NULL, "
                                           "ended TEXT, "
                                           "station TEXT NOT NULL, "
                                           "program_version TEXT NOT NULL, "
                                           "operation TEXT NOT NULL, "
                                           "target TEXT NOT NULL, "
                                           "firmware TEXT, "
                                           "firmware_size BIGINT, "
                                           "sha256 TEXT, "
                                           "serial_no TEXT, "
                                           "outcome TEXT, "
                                           "reason TEXT, "
                                           "lines_sent BIGINT)")
                                .arg(m_loc.dialect.idColumn()),
                            error) &&
                   runPlain(QStringLiteral("CREATE INDEX jobs_serial_no ON jobs (serial_no)"),
                            error);
        case 2: {
            // The serial-number ledger. The numbers the jobs of version 1 carried are taken
            // over: written when a job with the number completed, uncertain otherwise (its
            // record may have reached a printer).
            if (!runPlain(QStringLiteral("CREATE TABLE serials ("
                                         "serial_no TEXT PRIMARY KEY, "
                                         "prefix TEXT NOT NULL, "
                                         "counter INTEGER, "
                                         "state TEXT NOT NULL "
                                         "CHECK (state IN ('reserved', 'uncertain', 'written')), "
                                         "job_id BIGINT NOT NULL, "
                                         "changed TEXT NOT NULL)"),
                          error) ||
                !runPlain(
                    QStringLiteral("CREATE INDEX serials_series ON serials (prefix, counter)"),
                    error))
                return false;
            QSqlQuery old(m_db);
            if (!run(old,
                     QStringLiteral("SELECT serial_no, MAX(id), "
                                    "MAX(CASE WHEN outcome = 'completed' THEN 1 ELSE 0 END) "
                                    "FROM jobs WHERE serial_no IS NOT NULL AND serial_no <> '' "
                                    "GROUP BY serial_no"),
                     {}, error))
                return false;
            struct Taken {
                QString number;
                qint64 job;
                bool written;
            };
            QList<Taken> taken;
            while (old.next())
                taken.append({ledgerNumber(old.value(0).toString()), old.value(1).toLongLong(),
                              old.value(2).toInt() == 1});
            old.finish();
            const QString now = nowText();
            for (const Taken& t : taken) {
                // Two spellings of one number (lower and upper case) become one row.
                std::optional<LedgerRow> have = ledgerRow(t.number, error);
                if (!have) return false;
                QSqlQuery q(m_db);
                const SplitNumber split = splitNumber(t.number);
                const QString state = t.written ? kStateWritten : kStateUncertain;
                if (have->state == NumberState::Free) {
                    if (!run(q,
                             QStringLiteral("INSERT INTO serials (serial_no, prefix, counter, "
                                            "state, job_id, changed) VALUES (?, ?, ?, ?, ?, ?)"),
                             {t.number, split.prefix, split.counter, state, t.job, now}, error))
                        return false;
                } else if (t.written) {
                    if (!run(q,
                             QStringLiteral(
                                 "UPDATE serials SET state = ?, job_id = ? WHERE serial_no = ?"),
                             {state, t.job, t.number}, error))
                        return false;
                }
            }
            return true;
        }
        default:
            *error = journaltext::kDatabaseError.arg(
                QStringLiteral("no migration to schema version %1").arg(version));
            return false;
    }
}

bool SqlJournal::migrate(QString* error) {
    QString inner;
    const bool ok = transaction(
        m_loc.dialect.beginMigration(),
        [&](QString* err) {
            const QStringList tables = m_db.tables(QSql::Tables);
            const auto has = [&](const char* name) {
                return tables.contains(QLatin1String(name), Qt::CaseInsensitive);
            };
            if (!has("schema_version")) {
                if (m_loc.dialect.backend == Backend::SQLite ? !tables.isEmpty()
                                                             : has("jobs") || has("serials")) {
                    inner = journaltext::kForeignDatabase.arg(m_loc.shown);
                    return false;
                }
                if (!runPlain(
                        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                        err) ||
                    !runPlain(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
                              err))
                    return false;
            }
            QSqlQuery q(m_db);
            if (!run(q, QStringLiteral("SELECT MAX(version) FROM schema_version"), {}, err))
                return false;
            const int found = q.next() ? q.value(0).toInt() : 0;
            q.finish();
            if (found > kSchemaVersion) {
                inner = journaltext::kNewerSchema.arg(m_loc.shown).arg(found).arg(kSchemaVersion);
                return false;
            }
            for (int v = found + 1; v <= kSchemaVersion; ++v)
                if (!applyMigration(v, err)) return false;
            if (found < kSchemaVersion) {
                QSqlQuery u(m_db);
                if (!run(u, QStringLiteral("UPDATE schema_version SET version = ?"),
                         {kSchemaVersion}, err))
                    return false;
            }
            m_schemaVersion = kSchemaVersion;
            return true;
        },
        error);
    if (!ok) {
        if (!inner.isEmpty())
            *error = inner;
        else if (!isBusy(m_lastError) && !interrupted())
            *error = journaltext::kUpgradeFailed.arg(m_loc.shown, *error);
    }
    return ok;
}

qint64 SqlJournal::beginJob(const JobStart& s, QString* error) {
    QSqlQuery q(m_db);
    const QString station = s.station.isEmpty() ? QSysInfo::machineHostName() : s.station;
    const QString version = s.programVersion.isEmpty()
                                ? QStringLiteral("%1.%2").arg(kVersionMajor).arg(kVersionMinor)
                                : s.programVersion;
    const QString number = ledgerNumber(s.serialNo);
    if (!run(q,
             QStringLiteral("INSERT INTO jobs (started, station, program_version, operation, "
                            "target, firmware, firmware_size, sha256, serial_no) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
             {nowText(), station, version, operationText(s.operation), s.target,
              textOrNull(s.firmwarePath), countOrNull(s.firmwareSize), textOrNull(s.firmwareSha256),
              textOrNull(number)},
             error))
        return -1;
    const qint64 id = q.next() ? q.value(0).toLongLong() : -1;
    // SQLite ends the statement's own transaction only when the statement is reset.
    q.finish();
    if (id < 0) *error = journaltext::kDatabaseError.arg(QStringLiteral("no job id"));
    return id;
}

bool SqlJournal::finishJob(qint64 jobId, const JobEnd& end, QString* error) {
    // A job that holds no reserved number (its draw waited in vain for another station's
    // lock, or was stopped) has nothing in the ledger to free: its row is finished without
    // that lock, so it is not left "unfinished" behind the station that holds it. Only this
    // process reserves numbers for its own jobs, so none appears meanwhile.
    bool holdsReserved = true;
    if (m_loc.dialect.backend == Backend::PostgreSQL) {
        QSqlQuery held(m_db);
        QString ignored;
        if (run(held, QStringLiteral("SELECT 1 FROM serials WHERE job_id = ? AND state = ?"),
                {jobId, kStateReserved}, &ignored))
            holdsReserved = held.next();
    }
    return transaction(
        holdsReserved ? m_loc.dialect.beginLedgerWrite() : QStringList{QStringLiteral("BEGIN")},
        [&](QString* err) {
            QSqlQuery q(m_db);
            if (!run(q,
                     QStringLiteral("UPDATE jobs SET ended = ?, outcome = ?, reason = ?, "
                                    "lines_sent = ? WHERE id = ?"),
                     {nowText(), outcomeText(end.outcome), textOrNull(end.reason), end.linesSent,
                      jobId},
                     err))
                return false;
            if (q.numRowsAffected() != 1) {
                *err = journaltext::kNoSuchJob.arg(jobId);
                return false;
            }
            if (!holdsReserved) return true;
            // A number the job reserved but never sent is free again.
            QSqlQuery r(m_db);
            return run(r, QStringLiteral("DELETE FROM serials WHERE job_id = ? AND state = ?"),
                       {jobId, kStateReserved}, err);
        },
        error);
}

bool SqlJournal::setJobSerial(qint64 jobId, const QString& number, QString* error) {
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("UPDATE jobs SET serial_no = ? WHERE id = ? AND ended IS NULL"),
             {number, jobId}, error))
        return false;
    if (q.numRowsAffected() != 1) {
        *error = journaltext::kNoSuchJob.arg(jobId);
        return false;
    }
    return true;
}

Reservation SqlJournal::reserveNumber(qint64 jobId, const QString& prefixText) {
    Reservation r;
    const QString prefix = ledgerNumber(prefixText);
    if (const std::optional<QString> problem = seriesPrefixProblem(prefixText)) {
        r.status = Reservation::Status::BadPrefix;
        r.message = *problem;
        return r;
    }
    QString error;
    const bool ok = ledgerTransaction(
        [&](QString* err) {
            QSqlQuery taken(m_db);
            if (!run(taken,
                     QStringLiteral("SELECT counter FROM serials WHERE prefix = ? AND "
                                    "counter IS NOT NULL ORDER BY counter"),
                     {prefix}, err))
                return false;
            int next = 1;
            while (taken.next()) {
                const int n = taken.value(0).toInt();
                if (n < next) continue;
                if (n > next) break;
                ++next;
            }
            taken.finish();
            if (next > kSeriesLast) {
                r.status = Reservation::Status::SeriesUsedUp;
                r.message = journaltext::kSeriesUsedUp.arg(prefix, seriesNumber(prefix, 1),
                                                           seriesNumber(prefix, kSeriesLast));
                return false;
            }
            const QString number = seriesNumber(prefix, next);
            QSqlQuery ins(m_db);
            if (!run(ins,
                     QStringLiteral("INSERT INTO serials (serial_no, prefix, counter, state, "
                                    "job_id, changed) VALUES (?, ?, ?, ?, ?, ?)"),
                     {number, prefix, next, kStateReserved, jobId, nowText()}, err))
                return false;
            if (!setJobSerial(jobId, number, err)) return false;
            r.serialNo = number;
            return true;
        },
        &error);
    if (ok) {
        r.status = Reservation::Status::Reserved;
    } else if (r.status != Reservation::Status::SeriesUsedUp) {
        r.status = Reservation::Status::Failed;
        r.message = error;
        r.serialNo.clear();
    }
    return r;
}

std::optional<SqlJournal::LedgerRow> SqlJournal::ledgerRow(const QString& number, QString* error) {
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT state, job_id FROM serials WHERE serial_no = ?"), {number},
             error))
        return std::nullopt;
    LedgerRow row;
    if (q.next()) {
        const std::optional<NumberState> state = stateFromText(q.value(0).toString());
        if (!state) {
            *error = journaltext::kDatabaseError.arg(
                QStringLiteral("unknown state %1 of %2").arg(q.value(0).toString(), number));
            return std::nullopt;
        }
        row.state = *state;
        row.jobId = q.value(1).toLongLong();
    }
    q.finish();
    return row;
}

NumberCheck SqlJournal::verdict(const QString& number, const LedgerRow& row, bool reuse,
                                qint64 forJob) const {
    NumberCheck c;
    switch (row.state) {
        case NumberState::Free:
            c.verdict = NumberCheck::Verdict::Allowed;
            break;
        case NumberState::Uncertain:
            c.verdict =
                reuse ? NumberCheck::Verdict::AllowedReuse : NumberCheck::Verdict::RefusedUncertain;
            c.message =
                (reuse ? journaltext::kUncertainReused : journaltext::kUncertainRefused).arg(number);
            break;
        case NumberState::Written:
            c.verdict =
                reuse ? NumberCheck::Verdict::AllowedReuse : NumberCheck::Verdict::RefusedWritten;
            c.message =
                (reuse ? journaltext::kWrittenReused : journaltext::kWrittenRefused).arg(number);
            break;
        case NumberState::Reserved:
            if (forJob > 0 && row.jobId == forJob) {
                c.verdict = NumberCheck::Verdict::Allowed;
            } else {
                c.verdict = NumberCheck::Verdict::RefusedReserved;
                c.message = journaltext::kReservedRefused.arg(number).arg(row.jobId);
            }
            break;
    }
    return c;
}

NumberCheck SqlJournal::checkNumber(const QString& serialNo, bool reuse) {
    const QString number = ledgerNumber(serialNo);
    QString error;
    const std::optional<LedgerRow> row = ledgerRow(number, &error);
    if (!row) return {NumberCheck::Verdict::Failed, error};
    return verdict(number, *row, reuse, 0);
}

NumberCheck SqlJournal::claimNumber(qint64 jobId, const QString& serialNo, bool reuse) {
    const QString number = ledgerNumber(serialNo);
    NumberCheck c;
    QString error;
    const bool ok = ledgerTransaction(
        [&](QString* err) {
            const std::optional<LedgerRow> row = ledgerRow(number, err);
            if (!row) return false;
            c = verdict(number, *row, reuse, jobId);
            if (!c.allowed()) return false;
            QSqlQuery q(m_db);
            if (row->state == NumberState::Free) {
                const SplitNumber split = splitNumber(number);
                if (!run(q,
                         QStringLiteral("INSERT INTO serials (serial_no, prefix, counter, "
                                        "state, job_id, changed) VALUES (?, ?, ?, ?, ?, ?)"),
                         {number, split.prefix, split.counter, kStateReserved, jobId, nowText()},
                         err))
                    return false;
            } else if (!run(q,
                            QStringLiteral(
                                "UPDATE serials SET job_id = ?, changed = ? WHERE serial_no = ?"),
                            {jobId, nowText(), number}, err)) {
                return false;
            }
            return setJobSerial(jobId, number, err);
        },
        &error);
    if (!ok && c.allowed()) c = {NumberCheck::Verdict::Failed, error};
    return c;
}

bool SqlJournal::markSent(qint64 jobId, const QString& serialNo, QString* error) {
    return moveHeldNumber(jobId, serialNo, kStateUncertain, error);
}

bool SqlJournal::confirmWritten(qint64 jobId, const QString& serialNo, QString* error) {
    return moveHeldNumber(jobId, serialNo, kStateWritten, error);
}

// A number this job holds goes on to a later state; a number already sent stays sent when
// it is only marked sent again.
bool SqlJournal::moveHeldNumber(qint64 jobId, const QString& serialNo, const QString& state,
                                QString* error) {
    const QString number = ledgerNumber(serialNo);
    return ledgerTransaction(
        [&](QString* err) {
            const std::optional<LedgerRow> row = ledgerRow(number, err);
            if (!row) return false;
            if (row->state == NumberState::Free || row->jobId != jobId) {
                *err = journaltext::kNotHeld.arg(number).arg(jobId);
                return false;
            }
            if (state == kStateUncertain && row->state != NumberState::Reserved) return true;
            QSqlQuery q(m_db);
            return run(q,
                       QStringLiteral("UPDATE serials SET state = ?, changed = ? "
                                      "WHERE serial_no = ?"),
                       {state, nowText(), number}, err);
        },
        error);
}

bool SqlJournal::releaseNumber(qint64 jobId, const QString& serialNo, QString* error) {
    const QString number = ledgerNumber(serialNo);
    return ledgerTransaction(
        [&](QString* err) {
            QSqlQuery q(m_db);
            return run(q,
                       QStringLiteral("DELETE FROM serials WHERE serial_no = ? AND job_id = ? "
                                      "AND state = ?"),
                       {number, jobId, kStateReserved}, err);
        },
        error);
}

ReleaseResult SqlJournal::operatorRelease(const QString& serialNo) {
    const QString number = ledgerNumber(serialNo);
    ReleaseResult r;
    QString error;
    const bool ok = ledgerTransaction(
        [&](QString* err) {
            const std::optional<LedgerRow> row = ledgerRow(number, err);
            if (!row) return false;
            switch (row->state) {
                case NumberState::Free:
                    r = {ReleaseResult::Status::NotInLedger, journaltext::kNotInLedger.arg(number)};
                    return false;
                case NumberState::Written:
                    r = {ReleaseResult::Status::RefusedWritten,
                         journaltext::kReleaseWritten.arg(number)};
                    return false;
                case NumberState::Uncertain:
                    r = {ReleaseResult::Status::RefusedUncertain,
                         journaltext::kReleaseUncertain.arg(number)};
                    return false;
                case NumberState::Reserved:
                    break;
            }
            QSqlQuery q(m_db);
            return run(q, QStringLiteral("DELETE FROM serials WHERE serial_no = ? AND state = ?"),
                       {number, kStateReserved}, err);
        },
        &error);
    if (ok)
        r = {ReleaseResult::Status::Released, journaltext::kReleased.arg(number)};
    else if (r.status == ReleaseResult::Status::Failed)
        r.message = error;
    return r;
}

std::optional<NumberState> SqlJournal::numberState(const QString& serialNo, QString* error) {
    const std::optional<LedgerRow> row = ledgerRow(ledgerNumber(serialNo), error);
    if (!row) return std::nullopt;
    return row->state;
}

std::optional<QList<JobRecord>> SqlJournal::listJobs(const JobFilter& filter, QString* error) {
    // The ledger's word on each job's number, where the job still holds it (the ledger
    // came with schema version 2).
    const bool ledger = m_schemaVersion >= 2;
    QString sql = QStringLiteral(
        "SELECT jobs.id, started, ended, station, program_version, operation, target, "
        "firmware, firmware_size, sha256, jobs.serial_no, outcome, reason, lines_sent, %1 "
        "FROM jobs")
                      .arg(ledger ? QStringLiteral("serials.state") : QStringLiteral("NULL"));
    if (ledger)
        sql += QStringLiteral(
            " LEFT JOIN serials ON serials.serial_no = jobs.serial_no AND "
            "serials.job_id = jobs.id");
    QVariantList values;
    if (!filter.serialNo.trimmed().isEmpty()) {
        sql += QStringLiteral(" WHERE jobs.serial_no = ?");
        values << ledgerNumber(filter.serialNo);
    }
    sql += QStringLiteral(" ORDER BY started DESC, jobs.id DESC");
    if (filter.last > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.last;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, sql, values, error)) return std::nullopt;
    QList<JobRecord> jobs;
    while (q.next()) {
        JobRecord j;
        j.id = q.value(0).toLongLong();
        j.started = timeFromText(q.value(1));
        j.ended = timeFromText(q.value(2));
        j.station = q.value(3).toString();
        j.programVersion = q.value(4).toString();
        j.operation = q.value(5).toString();
        j.target = q.value(6).toString();
        j.firmwarePath = q.value(7).toString();
        j.firmwareSize = q.value(8).isNull() ? -1 : q.value(8).toLongLong();
        j.firmwareSha256 = q.value(9).toString();
        j.serialNo = q.value(10).toString();
        j.outcome = q.value(11).toString();
        j.reason = q.value(12).toString();
        j.linesSent = q.value(13).isNull() ? -1 : q.value(13).toLongLong();
        j.serialState = q.value(14).toString();
        jobs.append(j);
    }
    return jobs;
}

}  // namespace

void stopAllJournals() {
    g_stopped.store(true);
    {
        const QMutexLocker lock(&g_openMutex);
        for (SqlJournal* j : std::as_const(g_open)) j->interrupt();
    }
    // A server answers a cancel request at once; one that does not within half a second is
    // not waited for.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            const QMutexLocker lock(&g_openMutex);
            bool busy = false;
            for (SqlJournal* j : std::as_const(g_open)) busy = busy || j->inCall();
            if (!busy) return;
            if (waited.elapsed() >= kStoppedWaitMs) {
                for (SqlJournal* j : std::as_const(g_open)) j->hardStop();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool journalsStopped() { return g_stopped.load(); }

void clearJournalStop() { g_stopped.store(false); }

std::unique_ptr<Journal> openJournal(const QString& location, QString* error, OpenMode mode) {
    QString ignored;
    if (!error) error = &ignored;
    const QString trimmed = location.trimmed();
    std::optional<Location> loc = parseLocation(trimmed, error);
    if (!loc) return nullptr;
    auto journal = std::make_unique<SqlJournal>(std::move(*loc), nextConnectionName(), mode);
    if (!journal->open(error)) return nullptr;
    return journal;
}

}  // namespace tessaron::journal
