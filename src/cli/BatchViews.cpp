#include "cli/BatchViews.h"

#include "cli/CliTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace tessaron::cli {

QString elapsedText(double seconds) {
    const auto s = static_cast<qint64>(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// ---- LiveView

LiveView::LiveView(QTextStream& err, const QStringList& printers) : err_(err) {
    for (const QString& name : printers) {
        Row r;
        r.name = name;
        rows_.append(r);
        nameWidth_ = std::max(nameWidth_, static_cast<int>(name.size()));
    }
    timer_.setInterval(250);
    QObject::connect(&timer_, &QTimer::timeout, [this] { redraw(); });
    timer_.start();
}

void LiveView::jobStarted(const JobStarted& e) {
    Row& r = rows_[e.index];
    r.running = true;
    r.clock.start();
    r.stage = QStringLiteral("preparing the printer");
}

void LiveView::jobProgress(const JobProgress& e) {
    Row& r = rows_[e.index];
    r.percent = e.percent;
    r.stage = e.stage;
}

void LiveView::jobMessage(const JobMessage& e) {
    rows_[e.index].stage = e.text;
}

void LiveView::jobFinished(const JobFinished& e) {
    Row& r = rows_[e.index];
    r.done = true;
    r.running = false;
    r.seconds = e.seconds;
    if (e.outcome == JobOutcome::Completed) r.percent = 100;
    r.end =
        e.outcome == JobOutcome::Completed ? outcomeName(e.outcome) : clitext::kFailed + e.reason;
    redraw();
}

void LiveView::batchFinished(bool) {
    timer_.stop();
    redraw();
}

void LiveView::redraw() {
    // Back to the first printer's line, then every line again from its start.
    if (drawn_) err_ << "\x1b[" << rows_.size() << 'A';
    for (const Row& r : rows_) {
        constexpr int width = 20;
        const int filled = r.percent * width / 100;
        const double seconds = r.done ? r.seconds : (r.running ? r.clock.elapsed() / 1000.0 : 0.0);
        err_ << "\r\x1b[2K" << r.name.leftJustified(nameWidth_) << " ["
             << QString(filled, QLatin1Char('#')) << QString(width - filled, QLatin1Char(' '))
             << "] " << QStringLiteral("%1%").arg(r.percent, 3) << "  " << elapsedText(seconds)
             << "  " << (r.done ? r.end : r.stage) << '\n';
    }
    drawn_ = true;
    err_.flush();
}

// ---- PlainView

QString PlainView::lead(int index) const {
    const auto it = names_.find(index);
    return (it != names_.end() ? it->second : QString::number(index)) + QStringLiteral(": ");
}

void PlainView::line(int index, const QString& text) {
    err_ << lead(index) << text << '\n';
    err_.flush();
}

void PlainView::jobStarted(const JobStarted& e) {
    names_[e.index] = e.printer;
    QString text = clitext::kInterface + e.interfaceText;
    if (!e.serialNo.isEmpty()) text += QStringLiteral("  serial number ") + e.serialNo;
    line(e.index, text);
}

void PlainView::jobProgress(const JobProgress& e) {
    // Every tenth per cent and every change of stage: enough to follow a rack in a log.
    const int ten = e.percent / 10;
    const auto seen = lastTen_.find(e.index);
    const bool newTen = seen == lastTen_.end() || seen->second != ten;
    const bool newStage = lastStage_[e.index] != e.stage;
    if (!newTen && !newStage) return;
    lastTen_[e.index] = ten;
    lastStage_[e.index] = e.stage;
    line(e.index,
         QStringLiteral("progress %1% %2 %3").arg(e.percent).arg(elapsedText(e.seconds), e.stage));
}

void PlainView::jobMessage(const JobMessage& e) {
    line(e.index, e.text);
}

void PlainView::serialRecordSent(const SerialRecordSent& e) {
    line(e.index, QStringLiteral("serial number %1 sent").arg(e.serialNo));
}

void PlainView::jobFinished(const JobFinished& e) {
    if (e.outcome == JobOutcome::Completed)
        line(e.index, clitext::kDone + e.loadTime);
    else
        line(e.index, clitext::kFailed + e.reason);
}

// ---- BatchSummary

namespace {

QString serialColumn(const JobFinished& f) {
    if (f.serialNo.isEmpty()) return QStringLiteral("-");
    return f.serialNo +
           (f.serialWritten ? QStringLiteral(" written") : QStringLiteral(" not written"));
}

}  // namespace

void BatchSummary::printTable(QTextStream& out) const {
    const QStringList head{QStringLiteral("Printer"), QStringLiteral("Outcome"),
                           QStringLiteral("Serial number"), QStringLiteral("Time")};
    QList<QStringList> rows;
    for (const auto& [index, f] : finished_)
        rows.append(
            {f.printer, outcomeName(f.outcome), serialColumn(f), elapsedText(f.seconds), f.reason});
    QList<int> width;
    for (int c = 0; c < head.size(); ++c) {
        int w = static_cast<int>(head[c].size());
        for (const QStringList& r : rows) w = std::max(w, static_cast<int>(r[c].size()));
        width << w;
    }
    auto put = [&](const QStringList& cells) {
        QString l;
        for (int c = 0; c < head.size(); ++c) l += cells[c].leftJustified(width[c] + 2);
        if (cells.size() > head.size()) l += cells[head.size()];
        out << l.trimmed() << '\n';
    };
    put(head + QStringList{QStringLiteral("Reason")});
    for (const QStringList& r : rows) put(r);
    int completed = 0;
    for (const auto& [index, f] : finished_)
        completed += f.outcome == JobOutcome::Completed ? 1 : 0;
    out << QStringLiteral("%1 of %2 printers completed").arg(completed).arg(finished_.size());
    if (interrupted_) out << QStringLiteral(", the batch was stopped by a signal");
    out << '\n';
    out.flush();
}

bool BatchSummary::writeJson(const QString& path, const QString& nextSerialNo, QString* why) const {
    QJsonArray printers;
    QJsonObject top;
    for (const auto& [index, f] : finished_) {
        QJsonObject p;
        p[QStringLiteral("index")] = index;
        p[QStringLiteral("printer")] = f.printer;
        const auto s = started_.find(index);
        if (s != started_.end()) {
            p[QStringLiteral("target")] = s->second.target;
            p[QStringLiteral("interface")] = s->second.interfaceText;
            top[QStringLiteral("operation")] = operationName(s->second.operation);
            if (!s->second.firmware.isEmpty()) top[QStringLiteral("firmware")] = s->second.firmware;
        }
        p[QStringLiteral("outcome")] = outcomeName(f.outcome);
        p[QStringLiteral("reason")] = f.reason;
        p[QStringLiteral("serial_number")] =
            f.serialNo.isEmpty() ? QJsonValue() : QJsonValue(f.serialNo);
        p[QStringLiteral("serial_number_written")] = f.serialWritten;
        p[QStringLiteral("lines_sent")] = static_cast<double>(f.linesSent);
        p[QStringLiteral("seconds")] = std::round(f.seconds * 1000.0) / 1000.0;
        p[QStringLiteral("started")] = f.started.toString(Qt::ISODateWithMs);
        p[QStringLiteral("finished")] = f.finished.toString(Qt::ISODateWithMs);
        printers.append(p);
    }
    top[QStringLiteral("printers")] = printers;
    top[QStringLiteral("interrupted")] = interrupted_;
    if (!nextSerialNo.isEmpty()) top[QStringLiteral("next_serial_number")] = nextSerialNo;
    const QByteArray json = QJsonDocument(top).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

}  // namespace tessaron::cli
