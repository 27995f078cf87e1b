#pragma once

// The journal of printer jobs and the serial-number ledger of the command line.
//
// Every printer job gets a row when it starts and has it completed when it ends, so a job
// whose process was killed leaves a row that never finished. The ledger holds every serial
// number a job took, in one of three states:
//   reserved   taken by a job that has not sent the record yet
//   uncertain  the record was sent, but the printer did not confirm it
//   written    the printer confirmed the record
// A reserved number whose job ended before sending the record is released (the row goes),
// so it is handed out again. Uncertain and written numbers are never handed out again. A
// number reserved by a job that never finished stays taken until an operator releases it.
//
// The journal lives in an SQLite file (one station) or a PostgreSQL database (several
// stations). Each Journal object holds a database connection of its own, so every process
// and every thread opens its own.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace tessaron::journal {

// Numbers of a series run from <prefix>0001 to <prefix>9999.
constexpr int kSeriesDigits = 4;
constexpr int kSeriesLast = 9999;

enum class Operation { Load, SerialNo, Clear };
enum class Outcome { Completed, Failed, Interrupted };

// "load", "serial-no", "clear"; "completed", "failed", "interrupted".
QString operationText(Operation op);
QString outcomeText(Outcome outcome);
std::optional<Operation> operationFromText(const QString& text);
std::optional<Outcome> outcomeFromText(const QString& text);

// What a job row says when the job starts. Station and program version are filled in by
// the journal when left empty (host name, this program's version).
struct JobStart {
    Operation operation = Operation::Load;
    QString target;  // the link: 127.0.0.1:9100, /dev/ttyUSB0, ...
    QString station;
    QString programVersion;
    QString firmwarePath;
    qint64 firmwareSize = -1;  // -1: no firmware file (clear, serial number only)
    QString firmwareSha256;    // lower-case hex; empty without a firmware file
    QString serialNo;          // empty when the job writes none, or draws one later
};

struct JobEnd {
    Outcome outcome = Outcome::Completed;
    QString reason;  // the operator's message of a failure; empty when completed
    qint64 linesSent = 0;
};

// One row of the journal as listed.
struct JobRecord {
    qint64 id = 0;
    QDateTime started;  // UTC
    QDateTime ended;    // invalid: the job never finished
    QString station;
    QString programVersion;
    QString operation;
    QString target;
    QString firmwarePath;
    qint64 firmwareSize = -1;
    QString firmwareSha256;
    QString serialNo;
    QString outcome;  // empty: the job never finished
    QString reason;
    qint64 linesSent = -1;  // -1: the job never finished
    bool finished() const { return ended.isValid(); }
};

struct JobFilter {
    int last = 0;      // the newest N rows; 0: all
    QString serialNo;  // only the jobs of this number; empty: all
};

// The state of a number in the ledger.
enum class NumberState { Free, Reserved, Uncertain, Written };
QString numberStateText(NumberState state);  // "free", "reserved", "uncertain", "written"

struct Reservation {
    enum class Status { Reserved, SeriesUsedUp, BadPrefix, Failed };
    Status status = Status::Failed;
    QString serialNo;  // the number drawn when Reserved
    QString message;   // what went wrong otherwise
    bool ok() const { return status == Status::Reserved; }
};

// The verdict on a number given by hand.
struct NumberCheck {
    enum class Verdict {
        Allowed,           // not in the ledger, or only released
        AllowedUncertain,  // its record was sent before but never confirmed: a warning
        AllowedReuse,      // written before, and the operator said it is meant
        RefusedWritten,    // written before, and no reuse
        RefusedReserved,   // held by a job that has not finished
        Failed             // the database could not be asked
    };
    Verdict verdict = Verdict::Failed;
    QString message;  // the warning or the refusal, for the operator
    bool allowed() const {
        return verdict == Verdict::Allowed || verdict == Verdict::AllowedUncertain ||
               verdict == Verdict::AllowedReuse;
    }
};

// The outcome of an operator's release of a number.
struct ReleaseResult {
    enum class Status { Released, NotInLedger, RefusedWritten, RefusedUncertain, Failed };
    Status status = Status::Failed;
    QString message;
    bool ok() const { return status == Status::Released; }
};

class Journal {
  public:
    virtual ~Journal() = default;

    // Where this journal is, as the operator named it (a PostgreSQL URL never carries a
    // password here).
    virtual QString location() const = 0;
    // The schema version of the open database; kSchemaVersion once opened.
    virtual int schemaVersion() const = 0;

    // A new row for a job that starts now; its id, or -1 with *error set.
    virtual qint64 beginJob(const JobStart& start, QString* error) = 0;
    // Completes the row; a number the job still holds as reserved is released with it.
    virtual bool finishJob(qint64 jobId, const JobEnd& end, QString* error) = 0;

    // The lowest number of the series <prefix>0001..<prefix>9999 that is free, reserved
    // for the job in one transaction and written into its row.
    virtual Reservation reserveNumber(qint64 jobId, const QString& prefix) = 0;
    // A number given by hand: may it be written? Nothing is changed.
    virtual NumberCheck checkNumber(const QString& serialNo, bool reuse) = 0;
    // The same check, and the number taken for the job in the same transaction. A number
    // already uncertain or written keeps its state.
    virtual NumberCheck claimNumber(qint64 jobId, const QString& serialNo, bool reuse) = 0;
    // The job sent the number's record: reserved becomes uncertain until confirmed.
    virtual bool markSent(qint64 jobId, const QString& serialNo, QString* error) = 0;
    // The printer confirmed the record: the number is written.
    virtual bool confirmWritten(qint64 jobId, const QString& serialNo, QString* error) = 0;
    // The job ended before sending the record: the number is free again. A number that is
    // uncertain or written, or held by another job, stays as it is.
    virtual bool releaseNumber(qint64 jobId, const QString& serialNo, QString* error) = 0;
    // An operator frees a number reserved by a job that never finished. Written and
    // uncertain numbers are refused: they may be in a printer.
    virtual ReleaseResult operatorRelease(const QString& serialNo) = 0;
    // The state of a number; nullopt with *error set when the database cannot be asked.
    virtual std::optional<NumberState> numberState(const QString& serialNo, QString* error) = 0;

    // Jobs, newest first; nullopt with *error set when the database cannot be asked.
    virtual std::optional<QList<JobRecord>> listJobs(const JobFilter& filter, QString* error) = 0;
};

// The schema version this program writes.
constexpr int kSchemaVersion = 2;

// Opens (and creates or upgrades) the journal at LOCATION: an SQLite file path, or
// postgresql://USER@HOST[:PORT]/DBNAME. The password comes from libpq's own sources
// (PGPASSWORD, ~/.pgpass). A file that is not an SQLite database, or an SQLite database
// of another program, is refused and left as it is. nullptr with *error set on failure.
std::unique_ptr<Journal> openJournal(const QString& location, QString* error);

// TESSARON_JOURNAL when set, else journal.sqlite in the command line's application-data
// folder (which is made when missing), whichever program asks: the station's one journal.
QString defaultJournalLocation();

// Whether LOCATION names a PostgreSQL database rather than a file.
bool isDatabaseUrl(const QString& location);

// The number as the ledger keeps it: blanks trimmed, upper case (the record the printer
// gets is upper case, so 26x0001 and 26X0001 are one number).
QString ledgerNumber(const QString& serialNo);

// Size and SHA-256 (lower-case hex) of a firmware file; nullopt when it cannot be read.
struct FileDigest {
    qint64 size = 0;
    QString sha256;
};
std::optional<FileDigest> digestFile(const QString& path);

// The listing: CSV with a header row (RFC 4180 quoting), or a JSON array of objects with
// the same keys. Times are UTC, ISO 8601 with milliseconds.
QString formatCsv(const QList<JobRecord>& jobs);
QByteArray formatJson(const QList<JobRecord>& jobs);

}  // namespace tessaron::journal
