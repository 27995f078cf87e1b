#pragma once

#include "srec/SRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace tessaron {

// One problem found in a firmware file. Line 0 stands for the file as a whole.
struct SRecProblem {
    int line = 0;
    QString text;
    bool operator==(const SRecProblem&) const = default;
};

struct SRecSummary {
    int records = 0;                // lines read, sound or not
    std::array<int, 10> perType{};  // sound records of each type
    int dataRecords = 0;
    int dataType = 0;  // 1..3 once the first data record is seen
    int endType = 0;   // 7..9 once the end record is seen
    int endLine = 0;
    std::int64_t dataBytes = 0;
    std::uint32_t lowestAddress = 0;   // of the first data byte
    std::uint32_t highestAddress = 0;  // of the last data byte
    std::uint32_t startAddress = 0;    // from the end record
    bool operator==(const SRecSummary&) const = default;
};

// Checks a firmware file fed one line at a time, however the lines were read: every line is
// an S-record (type, count, hex digits, address length, checksum), the data records all
// have one type, and exactly one end record of the matching type closes the file. A file
// that fails here must not reach a printer.
class SRecChecker {
public:
    // keepProblems: how many line problems to keep for showing; all of them are counted.
    explicit SRecChecker(int keepProblems = 10);

    // One line without its line end, with its 1-based line number. True when the line is a
    // sound record in its place.
    bool addLine(QByteArrayView line, int lineNo);
    // A line the reader itself found bad (cut off, far too long): counted as a bad record.
    void addBadLine(int lineNo, const QString& why);
    // No more lines: adds the problems of the file as a whole. Called once; later calls do
    // nothing.
    void finish();

    bool ok() const { return problemCount_ == 0; }
    int badLines() const { return badLines_; }
    int firstBadLine() const { return firstBadLine_; }
    int problemCount() const { return problemCount_; }
    // The first problems, in line order, then those of the file as a whole.
    const QList<SRecProblem>& problems() const { return problems_; }
    const SRecSummary& summary() const { return summary_; }

private:
    void lineProblem(int lineNo, const QString& text);
    void fileProblem(const QString& text);

    int keep_;
    bool finished_ = false;
    int badLines_ = 0;
    int firstBadLine_ = 0;
    int problemCount_ = 0;
    int keptLineProblems_ = 0;
    QList<SRecProblem> problems_;
    SRecSummary summary_;
};

QString problemText(const SRecProblem& p);
// "512 records (S0 1, S2 510, S8 1), 16320 data bytes, addresses 000000 to 003FBF, ..."
QString summaryText(const SRecSummary& s);
// The checker's outcome as lines for a terminal: the summary when sound, otherwise the
// kept problems and how many more there were.
QStringList reportLines(const SRecChecker& checker);

// The lines of a firmware file as the transfer reads them: a line ends at a CR or at CR LF;
// a lone LF is an ordinary character of the line; a line end at the very end of the file
// gives no extra empty line; a last line without a line end is read whole.
QList<QByteArray> splitFirmwareLines(const QByteArray& file);

// A whole file, read as the transfer reads it, through the checker (finished).
SRecChecker checkFirmware(const QByteArray& file, int keepProblems = 10);

}  // namespace tessaron
