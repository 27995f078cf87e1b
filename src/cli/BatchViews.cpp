/*
 * Turns a batch's job events into what the command line shows and keeps. LiveView and PlainView
 * observe the same events, addressed by printer index. LiveView keeps one row, clock and announced
 * flag per printer and repaints a frame built by liveViewLines on a timer, on a resize and at each
 * finish; PlainView writes one line per notable event. BatchSummary stores each printer's start
 * and finish events in index-ordered maps, and after the batch prints the table and writes the
 * JSON report from them.
 */
#include "cli/BatchViews.h"

#include "cli/CliTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace tessaron::cli {

QString elapsedText(double seconds) {
    // Negative time shows as 0:00 and fractions are dropped: 207.9 becomes 207, which gives
    // "3:27". Minutes are not folded into hours, so 3725 seconds gives "62:05".
    const auto s = static_cast<qint64>(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// ---- LiveView

namespace {

// A line that stops short of the last column: a terminal that wraps at the margin would
// otherwise move every line below it.
QString fitted(const QString& text, int columns) {
    // With 80 columns a line keeps at most 79 characters. With 0 or 1 column it still keeps one.
    const int room = std::max(1, columns - 1);
    return text.size() > room ? text.left(room) : text;
}

QString endText(const LiveRow& r) {
    // Completed shows the outcome's own name and Interrupted shows "stopped". Failed, and any
    // value outside the three, falls through to the failure lead plus the first cause.
    switch (r.outcome) {
        case JobOutcome::Completed:
            return outcomeName(r.outcome);
        case JobOutcome::Interrupted:
            return QStringLiteral("stopped");
        case JobOutcome::Failed:
            break;
    }
    return clitext::kFailed + r.reason;
}

}  // namespace

QStringList liveViewLines(const QList<LiveRow>& rows, TerminalSize size) {
    const int columns = std::max(1, size.columns);
    // One terminal row is left for the cursor. A size of 0 or 1 row still counts one row of room.
    const int room = std::max(1, size.rows - 1);
    QStringList lines;
    // The full view, one line per printer, is used while every printer fits in the room.
    if (rows.size() <= room) {
        int nameWidth = 0;
        for (const LiveRow& r : rows) nameWidth = std::max(nameWidth, static_cast<int>(r.name.size()));
        // The widest name sets the column, capped at the larger of 8 and half the width: at 80
        // columns the cap is 40, so a 50-character name is cut to 40.
        nameWidth = std::min(nameWidth, std::max(8, columns / 2));
        // The bar is 20 cells wide at 100 columns or more, 10 at 70 to 99, and is left out below
        // 70.
        const int bar = columns >= 100 ? 20 : columns >= 70 ? 10 : 0;
        for (const LiveRow& r : rows) {
            QString l = r.name.left(nameWidth).leftJustified(nameWidth);
            if (bar > 0) {
                // Integer division rounds down: 47 per cent with a 10-cell bar gives 4 '#' and 6
                // blanks.
                const int filled = r.percent * bar / 100;
                l += QStringLiteral(" [") + QString(filled, QLatin1Char('#')) +
                     QString(bar - filled, QLatin1Char(' ')) + QLatin1Char(']');
            }
            // The per cent is right-aligned in three characters. A finished row shows its end text
            // in place of a stage.
            l += QStringLiteral(" %1%  %2  ").arg(r.percent, 3).arg(elapsedText(r.seconds)) +
                 (r.done ? endText(r) : r.stage);
            lines << fitted(l, columns);
        }
        return lines;
    }
    // More printers than rows: how many are at each stage, then those still running.
    int completed = 0, failed = 0, stopped = 0, waiting = 0;
    QStringList stages;
    QMap<QString, int> atStage;
    QList<const LiveRow*> running;
    // Finished rows are counted by outcome, rows not yet started count as waiting, and running
    // rows are grouped by stage. The stages list keeps the order in which stages first appear,
    // which the sorted QMap would lose.
    for (const LiveRow& r : rows) {
        if (r.done) {
            completed += r.outcome == JobOutcome::Completed ? 1 : 0;
            failed += r.outcome == JobOutcome::Failed ? 1 : 0;
            stopped += r.outcome == JobOutcome::Interrupted ? 1 : 0;
        } else if (!r.running) {
            ++waiting;
        } else {
            if (!atStage.contains(r.stage)) stages << r.stage;
            ++atStage[r.stage];
            running << &r;
        }
    }
    QStringList counts;
    for (const QString& st : stages) counts << QStringLiteral("%1 %2").arg(atStage[st]).arg(st);
    if (waiting > 0) counts << QStringLiteral("%1 waiting").arg(waiting);
    // Completed and failed always appear, even at 0. Waiting and stopped appear only when some
    // printer is in them.
    counts << QStringLiteral("%1 completed").arg(completed) << QStringLiteral("%1 failed").arg(failed);
    if (stopped > 0) counts << QStringLiteral("%1 stopped").arg(stopped);
    lines << fitted(QStringLiteral("%1 printers: ").arg(rows.size()) + counts.join(QStringLiteral(", ")),
                    columns);
    // space is the rows left under the count line.
    const int space = room - 1;
    // When the running printers do not all fit, one row is kept for the "more" line. For example,
    // room 9 gives space 8, and 12 running printers show 7 plus "... and 5 more running".
    const int shown = running.size() <= space ? static_cast<int>(running.size()) : std::max(0, space - 1);
    for (int i = 0; i < shown; ++i) {
        const LiveRow& r = *running[i];
        lines << fitted(QStringLiteral("  %1 %2%  %3  %4")
                            .arg(r.name)
                            .arg(r.percent, 3)
                            .arg(elapsedText(r.seconds), r.stage),
                        columns);
    }
    // With no space at all (a terminal of 1 or 2 rows) only the count line is drawn.
    if (shown < running.size() && space > 0)
        lines << fitted(QStringLiteral("  ... and %1 more running").arg(running.size() - shown), columns);
    return lines;
}

QString liveViewEndLine(const LiveRow& row, TerminalSize size) {
    // Unlike the full view, this line carries no per cent or time, only the name and the end text.
    return fitted(row.name + QStringLiteral(": ") + endText(row), std::max(1, size.columns));
}

LiveView::LiveView(QTextStream& err, const QStringList& printers, std::function<TerminalSize()> size)
    : err_(err), size_(std::move(size)) {
    // Without a size function, the size is asked of stderr at every redraw.
    if (!size_) size_ = stderrTerminalSize;
    // Rows, clocks and announced flags are parallel lists in the order of the printer names. Each
    // event's index selects the same entry in all three.
    for (const QString& name : printers) {
        LiveRow r;
        r.name = name;
        rows_.append(r);
        clocks_.append(QElapsedTimer());
        announced_.append(false);
    }
    // Four redraws a second keep the running clocks moving between progress events.
    timer_.setInterval(250);
    QObject::connect(&timer_, &QTimer::timeout, [this] { redraw(); });
    timer_.start();
    resize_ = std::make_unique<ResizeWatch>([this] { redraw(); });
}

LiveView::~LiveView() = default;

void LiveView::jobStarted(const JobStarted& e) {
    LiveRow& r = rows_[e.index];
    r.running = true;
    // The clock starts at the job's start; redraw turns it into the row's seconds while the job
    // runs.
    clocks_[e.index].start();
    r.stage = QStringLiteral("preparing the printer");
}

void LiveView::jobProgress(const JobProgress& e) {
    LiveRow& r = rows_[e.index];
    r.percent = e.percent;
    r.stage = e.stage;
}

void LiveView::jobMessage(const JobMessage& e) {
    // The first message is the cause; later ones only follow from it.
    LiveRow& r = rows_[e.index];
    if (r.reason.isEmpty()) r.reason = e.text;
    // The stage shows the first cause, not the latest message.
    r.stage = r.reason;
}

void LiveView::jobFinished(const JobFinished& e) {
    LiveRow& r = rows_[e.index];
    r.done = true;
    r.running = false;
    // The event's own time replaces the clock's, and the clock stops being read once running is
    // false.
    r.seconds = e.seconds;
    r.outcome = e.outcome;
    // The event's reason replaces the first message kept by jobMessage.
    r.reason = e.reason;
    // A completed job shows 100 per cent even when its last progress event reported less.
    if (e.outcome == JobOutcome::Completed) r.percent = 100;
    // Each finish is drawn at once rather than waiting for the timer.
    redraw();
}

void LiveView::batchFinished(bool) {
    // Stopping the timer first makes this redraw the last frame, which stays on screen.
    timer_.stop();
    redraw();
}

void LiveView::redraw() {
    const TerminalSize size = size_();
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].running && clocks_[i].isValid()) rows_[i].seconds = clocks_[i].elapsed() / 1000.0;
    const QStringList lines = liveViewLines(rows_, size);
    // Back to the view's first line; then any failure the compact view has not shown yet,
    // which stays, and the view below it. Each line is written over the old one and cleared
    // to its end, and only what is left below the view is cleared: a clear from the view's
    // first cell, which is the screen's first cell once the view fills the terminal, makes
    // some terminals (tmux) push the whole screen into the scrollback at every frame.
    if (drawnLines_ > 0) err_ << "\r\x1b[" << drawnLines_ << 'A';
    err_ << '\r';
    // Same test as liveViewLines uses to choose the compact view: only that view, which drops
    // finished printers, announces failures above itself.
    if (rows_.size() > std::max(1, size.rows - 1)) {
        for (qsizetype i = 0; i < rows_.size(); ++i) {
            const LiveRow& r = rows_[i];
            // announced_ makes each failed or stopped printer print once; completed printers are
            // only counted.
            if (r.done && r.outcome != JobOutcome::Completed && !announced_[i]) {
                announced_[i] = true;
                err_ << liveViewEndLine(r, size) << "\x1b[K\n";
            }
        }
    }
    for (const QString& l : lines) err_ << l << "\x1b[K\n";
    // Clears from below the last line to the end of the screen, which removes lines left over when
    // the new frame is shorter.
    err_ << "\x1b[J";
    drawnLines_ = static_cast<int>(lines.size());
    err_.flush();
}

// ---- PlainView

QString PlainView::lead(int index) const {
    // Before a job's start event gives its name, the index number stands in for it.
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
    // operator[] stores an empty stage for a printer seen here for the first time.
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
    // A job that ended before it started is named by its target all the same.
    if (names_.find(e.index) == names_.end()) names_[e.index] = e.printer;
    // A completed job reports its load time; a stopped job and a failed job each get their own
    // lead before the reason.
    if (e.outcome == JobOutcome::Completed)
        line(e.index, clitext::kDone + e.loadTime);
    else
        line(e.index,
             (e.outcome == JobOutcome::Interrupted ? clitext::kStoppedLead : clitext::kFailed) +
                 e.reason);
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
    // The map iterates by index, so rows follow the printers' order. Each row carries a fifth
    // cell, the reason, which is left out of the width count.
    for (const auto& [index, f] : finished_)
        rows.append(
            {f.printer, outcomeName(f.outcome), serialColumn(f), elapsedText(f.seconds), f.reason});
    QList<int> width;
    // Each of the four headed columns is as wide as its longest cell, header included.
    for (int c = 0; c < head.size(); ++c) {
        int w = static_cast<int>(head[c].size());
        for (const QStringList& r : rows) w = std::max(w, static_cast<int>(r[c].size()));
        width << w;
    }
    auto put = [&](const QStringList& cells) {
        QString l;
        // Two blanks separate the columns, and the reason goes last, unpadded.
        for (int c = 0; c < head.size(); ++c) l += cells[c].leftJustified(width[c] + 2);
        if (cells.size() > head.size()) l += cells[head.size()];
        // trimmed drops the padding of the last column when a row has no reason.
        out << l.trimmed() << '\n';
    };
    put(head + QStringList{QStringLiteral("Reason")});
    for (const QStringList& r : rows) put(r);
    int completed = 0;
    for (const auto& [index, f] : finished_)
        completed += f.outcome == JobOutcome::Completed ? 1 : 0;
    // The total counts printers with a finish event, not every printer named for the batch.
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
            // Operation and firmware are batch-wide fields. Each printer with a start event writes
            // them again, so the last such printer in index order sets them.
            top[QStringLiteral("operation")] = operationName(s->second.operation);
            if (!s->second.firmware.isEmpty()) top[QStringLiteral("firmware")] = s->second.firmware;
        }
        p[QStringLiteral("outcome")] = outcomeName(f.outcome);
        p[QStringLiteral("reason")] = f.reason;
        p[QStringLiteral("messages")] = QJsonArray::fromStringList(f.messages);
        p[QStringLiteral("serial_number")] =
            f.serialNo.isEmpty() ? QJsonValue() : QJsonValue(f.serialNo);
        p[QStringLiteral("serial_number_written")] = f.serialWritten;
        p[QStringLiteral("lines_sent")] = static_cast<double>(f.linesSent);
        // Seconds are rounded to milliseconds: 12.34567 becomes 12.346.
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
    // QSaveFile writes to a temporary file and commit replaces the target only when everything was
    // written, so a failed open, short write or commit leaves any earlier report as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

}  // namespace tessaron::cli
