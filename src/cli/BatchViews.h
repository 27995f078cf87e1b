#pragma once

#include "line/JobEvents.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QTimer>

#include <map>

namespace tessaron::cli {

// A batch on a terminal: one line per printer (name, bar, per cent, elapsed time, stage or
// failure), redrawn in place a few times a second.
class LiveView : public BatchObserver {
  public:
    LiveView(QTextStream& err, const QStringList& printers);

    void jobStarted(const JobStarted& e) override;
    void jobProgress(const JobProgress& e) override;
    void jobMessage(const JobMessage& e) override;
    void jobFinished(const JobFinished& e) override;
    void batchFinished(bool interrupted) override;

  private:
    struct Row {
        QString name;
        int percent = 0;
        QString stage = QStringLiteral("waiting");
        bool running = false;
        bool done = false;
        QElapsedTimer clock;
        double seconds = 0;
        QString end;  // "completed", "FAILED: ..."
    };
    void redraw();

    QTextStream& err_;
    QList<Row> rows_;
    int nameWidth_ = 0;
    bool drawn_ = false;
    QTimer timer_;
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
