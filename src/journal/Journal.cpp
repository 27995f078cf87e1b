/*
 * Provides the journal's helpers that need no database. It turns operations, outcomes and ledger
 * states into text and back, finds the journal file's current and earlier default paths, checks a
 * serial-number series prefix, and removes a password from a database address before it is shown.
 * It also computes a firmware file's size and SHA-256, and writes a job listing as CSV or JSON.
 * Both formats use the same column names, and a value a job lacks (an invalid time, or -1 for size
 * or lines sent) is an empty field in CSV and null in JSON.
 */
#include "journal/Journal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include "journal/JournalTexts.h"
#include "load/SerialNumber.h"

namespace tessaron::journal {

namespace {

// An invalid time, which is how an unfinished job's end is kept, gives an empty text. A valid one
// is converted to UTC first, so every listing shows its times in one zone.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// One CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
QString csvField(const QString& text) {
    // A field with none of these characters is written unchanged. For example, a"b,c holds a
    // comma, so its quote is doubled and the whole is quoted: "a""b,c".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The order must match the fields list in formatCsv, and the names match the JSON keys.
const QStringList kColumns = {
    QStringLiteral("id"),      QStringLiteral("started"),   QStringLiteral("ended"),
    QStringLiteral("station"), QStringLiteral("version"),   QStringLiteral("operation"),
    QStringLiteral("target"),  QStringLiteral("firmware"),  QStringLiteral("size"),
    QStringLiteral("sha256"),  QStringLiteral("serial_no"), QStringLiteral("outcome"),
    QStringLiteral("reason"),  QStringLiteral("lines_sent"), QStringLiteral("serial_state")};

}  // namespace

QString operationText(Operation op) {
    switch (op) {
        case Operation::Load:
            return QStringLiteral("load");
        case Operation::SerialNo:
            return QStringLiteral("serial-no");
        case Operation::Clear:
            return QStringLiteral("clear");
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer; that
    // value gives an empty text.
    return {};
}

QString outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Completed:
            return QStringLiteral("completed");
        case Outcome::Failed:
            return QStringLiteral("failed");
        case Outcome::Interrupted:
            return QStringLiteral("interrupted");
    }
    return {};
}

std::optional<Operation> operationFromText(const QString& text) {
    // Tries each enumerator and compares exactly, so "Load" or an unknown text gives nullopt. A
    // new enumerator must be added to this list as well as to the switch.
    for (Operation op : {Operation::Load, Operation::SerialNo, Operation::Clear})
        if (operationText(op) == text) return op;
    return std::nullopt;
}

std::optional<Outcome> outcomeFromText(const QString& text) {
    for (Outcome o : {Outcome::Completed, Outcome::Failed, Outcome::Interrupted})
        if (outcomeText(o) == text) return o;
    return std::nullopt;
}

QString numberStateText(NumberState state) {
    switch (state) {
        case NumberState::Free:
            return QStringLiteral("free");
        case NumberState::Reserved:
            return QStringLiteral("reserved");
        case NumberState::Uncertain:
            return QStringLiteral("uncertain");
        case NumberState::Written:
            return QStringLiteral("written");
    }
    return {};
}

QString defaultJournalFile() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("tessaron/journal.sqlite"));
}

QString earlierDefaultJournalFile() {
    // The application-data folder was named after the program file, whatever it was called.
    const QString name = QCoreApplication::applicationName();
    // A program named "tessaron" would give the same path as defaultJournalFile, so there is no
    // earlier file to offer in that case.
    if (name.isEmpty() || name == QLatin1String("tessaron")) return {};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString file = QDir(data).filePath(name + QStringLiteral("/journal.sqlite"));
    // Only a file that exists is returned; otherwise the result is empty.
    return QFileInfo(file).isFile() ? file : QString();
}

QString environmentJournalLocation() {
    // Trimmed, so a variable that holds only blanks counts as unset.
    return qEnvironmentVariable("TESSARON_JOURNAL").trimmed();
}

bool isDatabaseUrl(const QString& location) {
    // Anything with a scheme is meant as a database address (and a wrong one is refused
    // as such); a plain path never holds "://".
    return location.contains(QStringLiteral("://"));
}

std::optional<QString> seriesPrefixProblem(const QString& prefixText) {
    // The prefix is judged in its ledger form, trimmed and upper case. The allowed lengths are the
    // serial-number bounds minus the four series digits. An empty prefix passes the character
    // test, so only the length bound can refuse it.
    const QString prefix = ledgerNumber(prefixText);
    const int minLength = kSerialNoMinLength - kSeriesDigits;
    const int maxLength = kSerialNoMaxLength - kSeriesDigits;
    bool printable = true;
    for (QChar c : prefix) printable = printable && isAcceptableSerialChar(c);
    if (prefix.size() < minLength || prefix.size() > maxLength || !printable)
        return journaltext::kBadPrefix.arg(prefixText).arg(minLength).arg(maxLength);
    return std::nullopt;
}

QString withoutPassword(const QString& location) {
    const qsizetype scheme = location.indexOf(QStringLiteral("://"));
    // A plain path has no scheme and is returned as it is.
    if (scheme < 0) return location;
    // A password=... among the address's parameters, which libpq would take too.
    static const QRegularExpression parameter(QStringLiteral("([?&])password=[^&#]*(&|$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString shown = location;
    while (shown.contains(parameter)) shown.replace(parameter, QStringLiteral("\\1"));
    // Removes a separator left at the end, as in "db?a=1&password=x", which becomes "db?a=1&" and
    // then "db?a=1".
    if (shown.endsWith(QLatin1Char('?')) || shown.endsWith(QLatin1Char('&'))) shown.chop(1);
    // USER:PASSWORD@ after the scheme, whatever else is wrong with the address; the last @
    // ends it, as a password may hold an @ or a / of its own.
    const qsizetype start = scheme + 3;
    const qsizetype at = shown.lastIndexOf(QLatin1Char('@'));
    if (at < start) return shown;
    const qsizetype colon = shown.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > at) return shown;
    return shown.left(colon) + shown.mid(at);
}

QString ledgerNumber(const QString& serialNo) {
    return trimSerialNo(serialNo).toUpper();
}

std::optional<FileDigest> digestFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the whole file through the open device; a read error gives nullopt rather than the
    // hash of part of a file.
    if (!hash.addData(&f)) return std::nullopt;
    FileDigest d;
    d.size = f.size();
    // toHex gives lower-case digits, the form JobStart expects.
    d.sha256 = QString::fromLatin1(hash.result().toHex());
    return d;
}

QString formatCsv(const QList<JobRecord>& jobs) {
    // The header and each row end with CR LF.
    QString out = kColumns.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const JobRecord& j : jobs) {
        // A firmware size or lines-sent count of -1 becomes an empty field rather than "-1".
        const QStringList fields = {
            QString::number(j.id),
            timeText(j.started),
            timeText(j.ended),
            j.station,
            j.programVersion,
            j.operation,
            j.target,
            j.firmwarePath,
            j.firmwareSize < 0 ? QString() : QString::number(j.firmwareSize),
            j.firmwareSha256,
            j.serialNo,
            j.outcome,
            j.reason,
            j.linesSent < 0 ? QString() : QString::number(j.linesSent),
            j.serialState};
        QStringList quoted;
        for (const QString& f : fields) quoted << csvField(f);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

QByteArray formatJson(const QList<JobRecord>& jobs) {
    // Only empty texts become null. Station, version, operation and target are written as strings
    // even when they are empty.
    const auto textOrNull = [](const QString& s) {
        return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
    };
    // Any negative number, not only -1, is written as null.
    const auto numberOrNull = [](qint64 n) {
        return n < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(n);
    };
    QJsonArray array;
    for (const JobRecord& j : jobs) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), j.id);
        o.insert(QStringLiteral("started"), textOrNull(timeText(j.started)));
        o.insert(QStringLiteral("ended"), textOrNull(timeText(j.ended)));
        o.insert(QStringLiteral("station"), j.station);
        o.insert(QStringLiteral("version"), j.programVersion);
        o.insert(QStringLiteral("operation"), j.operation);
        o.insert(QStringLiteral("target"), j.target);
        o.insert(QStringLiteral("firmware"), textOrNull(j.firmwarePath));
        o.insert(QStringLiteral("size"), numberOrNull(j.firmwareSize));
        o.insert(QStringLiteral("sha256"), textOrNull(j.firmwareSha256));
        o.insert(QStringLiteral("serial_no"), textOrNull(j.serialNo));
        o.insert(QStringLiteral("outcome"), textOrNull(j.outcome));
        o.insert(QStringLiteral("reason"), textOrNull(j.reason));
        o.insert(QStringLiteral("lines_sent"), numberOrNull(j.linesSent));
        o.insert(QStringLiteral("serial_state"), textOrNull(j.serialState));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

}  // namespace tessaron::journal
