#pragma once

#include "line/JobEvents.h"
#include "cli/Terminal.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace tessaron::cli {

// The production line's jobs, batch and events, as the command line names them.
using namespace tessaron::line;

// One printer's line of the live view.
struct LiveRow {
    QString name;
    int percent = 0;
    QString stage = QStringLiteral("waiting");
    bool running = false;
    bool done = false;
    double seconds = 0;
    JobOutcome outcome = JobOutcome::Completed;
    QString reason;  // the first cause of a failure
};

// The lines of the live view for a terminal of `size`: one per printer while they fit in its
// rows (one row kept for the cursor), otherwise the compact view: the count of printers per
// stage, then the running printers as space allows. No line reaches the last column, so none
// wraps.
QStringList liveViewLines(const QList<LiveRow>& rows, TerminalSize size);
// The compact view's line for a failed or stopped printer, printed once above the view.
QString liveViewEndLine(const LiveRow& row, TerminalSize size);

// A batch on a terminal: the live view, redrawn in place a few times a second and when the
// terminal's size changes. In the compact view each failure is printed once, as it happens,
// above the view, where it stays.
class LiveView : public BatchObserver {
  public:
    // size: the terminal's size now (default: asked of stderr at every redraw).
    LiveView(QTextStream& err, const QStringList& printers,
             std::function<TerminalSize()> size = {});
    ~LiveView() override;

    void jobStarted(const JobStarted& e) override;
    void jobProgress(const JobProgress& e) override;
    void jobMessage(const JobMessage& e) override;
    void jobFinished(const JobFinished& e) override;
    void batchFinished(bool interrupted) override;

  private:
    void redraw();

    QTextStream& err_;
    QList<LiveRow> rows_;
    QList<QElapsedTimer> clocks_;
    QList<bool> announced_;
    std::function<TerminalSize()> size_;
    int drawnLines_ = 0;
    QTimer timer_;
    std::unique_ptr<ResizeWatch> resize_;
};

// A batch into a file or a pipe: plain lines, each led by the printer's name.
class PlainView : public BatchObserver {
  public:
    explicit PlainView(QTextStream& err) : err_(err) {}

    void jobStarted(const JobStarted& e) override;
    void jobProgress(const JobProgress& e) override;
    void jobMessage(const JobMessage& e) override;
    void serialRecordSent(const SerialRecordSent& e) override;
    void jobFinished(const JobFinished& e) override;

  private:
    QString lead(int index) const;
    void line(int index, const QString& text);

    QTextStream& err_;
    std::map<int, QString> names_;
    std::map<int, int> lastTen_;  // last per-cent step shown, in tens
    std::map<int, QString> lastStage_;
};

// What the batch did, printer by printer: the summary table at the end and the JSON report.
class BatchSummary : public BatchObserver {
  public:
    void jobStarted(const JobStarted& e) override { started_[e.index] = e; }
    void jobFinished(const JobFinished& e) override { finished_[e.index] = e; }
    void batchFinished(bool interrupted) override { interrupted_ = interrupted; }

    // Printer, outcome, serial number written or not, time, and the reason of a failure.
    void printTable(QTextStream& out) const;
    // The same as JSON, written whole or not at all; false with *why when it cannot be.
    bool writeJson(const QString& path, const QString& nextSerialNo, QString* why) const;

    const std::map<int, JobFinished>& finished() const { return finished_; }

  private:
    std::map<int, JobStarted> started_;
    std::map<int, JobFinished> finished_;
    bool interrupted_ = false;
};

QString elapsedText(double seconds);  // "0:45", "3:27"

}  // namespace tessaron::cli
