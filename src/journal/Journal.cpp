#include "journal/Journal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringList>

#include "load/SerialNumber.h"

namespace tessaron::journal {

namespace {

QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// One CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

const QStringList kColumns = {
    QStringLiteral("id"),      QStringLiteral("started"),   QStringLiteral("ended"),
    QStringLiteral("station"), QStringLiteral("version"),   QStringLiteral("operation"),
    QStringLiteral("target"),  QStringLiteral("firmware"),  QStringLiteral("size"),
    QStringLiteral("sha256"),  QStringLiteral("serial_no"), QStringLiteral("outcome"),
    QStringLiteral("reason"),  QStringLiteral("lines_sent")};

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

QString defaultJournalLocation() {
    const QString fromEnv = qEnvironmentVariable("TESSARON_JOURNAL").trimmed();
    if (!fromEnv.isEmpty()) return fromEnv;
    // The program's own folder is made when it is not there yet; a folder the operator
    // names is never made, so a mistyped path fails instead of starting a new journal.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // One journal per station: the window keeps its rows in the command line's folder.
    const QString program = QCoreApplication::applicationName();
    if (!program.isEmpty() && QFileInfo(folder).fileName() == program)
        folder = QDir(QFileInfo(folder).path()).filePath(QStringLiteral("tessaron-cli"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("journal.sqlite"));
}

bool isDatabaseUrl(const QString& location) {
    // Anything with a scheme is meant as a database address (and a wrong one is refused
    // as such); a plain path never holds "://".
    return location.contains(QStringLiteral("://"));
}

QString ledgerNumber(const QString& serialNo) {
    return trimSerialNo(serialNo).toUpper();
}

std::optional<FileDigest> digestFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return std::nullopt;
    FileDigest d;
    d.size = f.size();
    d.sha256 = QString::fromLatin1(hash.result().toHex());
    return d;
}

QString formatCsv(const QList<JobRecord>& jobs) {
    QString out = kColumns.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const JobRecord& j : jobs) {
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
            j.linesSent < 0 ? QString() : QString::number(j.linesSent)};
        QStringList quoted;
        for (const QString& f : fields) quoted << csvField(f);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

QByteArray formatJson(const QList<JobRecord>& jobs) {
    const auto textOrNull = [](const QString& s) {
        return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
    };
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
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

}  // namespace tessaron::journal
