/*
 * Plays one printer connection byte by byte. take sends each byte to one of four places: a command
 * frame being collected, the current S-record line in the loading mode, the print job that a DB or
 * EU command expects, or else the command reader. dispatchFrame acts on a complete frame, and
 * endLine hands each line to the current block's SRecChecker. endBlock sorts a finished load into
 * either the serial-number record or firmware. Every step writes into the one SimVerdict v_, which
 * finish completes after the last byte.
 */
#include "PrinterStream.h"

#include "SimTexts.h"
#include "srec/SRecTexts.h"

#include <algorithm>

namespace tessaron {

namespace {

constexpr char kEsc = 0x1B;
// One ESC, one "Z", two letters and 17 code bytes make 21, so dispatchFrame compares frame_.mid(4)
// with kAccessCode.
constexpr qsizetype kFrameBytes = 21;  // ESC "Z", two letters, the access code

// The printer's own copy of the access code; a command that carries anything else is refused.
const QByteArray kAccessCode = QByteArray::fromHex("064D66823341467C545C623155810A0182");

const QByteArray kFiveLineFeeds("\n\n\n\n\n");

// take compares the connection's bytes one by one against this sequence: the fixed bytes, the
// confirmation text, then five line feeds.
QByteArray bitImageJob() {
    return QByteArray("\x1D\x2F\x00\x0A\x0A", 5) + simtext::kNvbiClear.toLatin1() + kFiveLineFeeds;
}

QByteArray userJob() {
    return QByteArray(
               "\x1B\x25\x01\x1B\x74\xFF\x80\x81\x82\x83\x84\x85\x86\x87\x88\x1B\x25\x00\x0A\x0A",
               20) +
           simtext::kNvuserClear.toLatin1() + kFiveLineFeeds;
}

// The hex is uppercase and padded to two digits, so byte 0x0A gives "0A". The cast keeps bytes
// above 0x7F from turning negative.
QString twoHex(char c) {
    return QString::number(static_cast<unsigned char>(c), 16)
        .toUpper()
        .rightJustified(2, QLatin1Char('0'));
}

// Two command letters as the operator should read them.
QString shownCode(const QByteArray& code) {
    // If either letter is outside A–Z, both are shown in hex, so 'C' followed by 0x01 shows as "43
    // 01h".
    for (char c : code)
        if (c < 'A' || c > 'Z')
            return twoHex(code[0]) + QLatin1Char(' ') + twoHex(code[1]) + QLatin1Char('h');
    return QString::fromLatin1(code);
}

// The serial-number record: "S2", a count, the address 0FFFD0.
bool isSerialRecordLine(const QByteArray& line) {
    // Characters 0–1 are the type, 2–3 the count and 4–9 the address, so a match needs at least 10
    // characters.
    return line.size() >= 10 && line.startsWith("S2") && line.mid(4, 6).toUpper() == "0FFFD0";
}

QString lineProblemText(const SRecProblem& p) {
    return p.line > 0 ? simtext::kLineProblem.arg(p.line).arg(p.text) : p.text;
}

}  // namespace

PrinterStream::PrinterStream(int closeAfterLines)
    : closeAfter_(closeAfterLines > 0 ? closeAfterLines : 0) {}

qsizetype PrinterStream::feed(QByteArrayView bytes) {
    if (finished_) return 0;
    qsizetype taken = 0;
    while (taken < bytes.size() && !dropped_) take(bytes[taken++]);
    // Only taken bytes are counted, so after a drop the count stops at the byte that ended the
    // limiting line.
    v_.bytesReceived += taken;
    return taken;
}

void PrinterStream::take(char c) {
    // A frame being collected takes every byte until it is dispatched or abandoned, so command
    // bytes are never read as line data or job bytes.
    if (!frame_.isEmpty()) {
        takeFrameByte(c);
        return;
    }
    if (loading_) {
        // ESC starts a frame only at the start of a line that has not grown too long; inside a
        // line it is line data.
        if (line_.isEmpty() && !lineTooLong_ && c == kEsc) {
            frame_.append(c);
            frameAtLineStart_ = true;
            return;
        }
        if (c == '\n') {
            endLine();
            return;
        }
        // Characters past kMaxLine are dropped and only flagged; endLine then reports the line as
        // too long.
        if (line_.size() < kMaxLine)
            line_.append(c);
        else
            lineTooLong_ = true;
        return;
    }
    if (job_) {
        Job& job = *job_;
        // job.pos counts the bytes matched so far.
        if (c == job.bytes[job.pos]) {
            if (++job.pos == job.bytes.size()) {
                if (v_.printed.size() < kMaxListed)
                    v_.printed << job.name;
                else
                    ++unlistedPrints_;
                if (onPrinted) onPrinted(job.name);
                job_.reset();
            }
            return;
        }
        // Something else came: the job is spoilt, and what was taken for it is ordinary data.
        error(simtext::kJobDiffers.arg(job.name)
                  .arg(job.pos + 1)
                  .arg(twoHex(c), twoHex(job.bytes[job.pos])));
        // After job_.reset() the matched prefix and the spoiling byte go through the command
        // reader, so an ESC among them can still start a frame. A mismatch at pos 3 reports
        // position 4 and replays three bytes.
        const QByteArray replay = job.bytes.left(job.pos);
        job_.reset();
        for (char b : replay) take(b);
        take(c);
        return;
    }
    takeCommandByte(c);
}

void PrinterStream::error(const QString& text) {
    // Beyond kMaxListed only the count grows, and finish appends one line with that count.
    if (v_.errors.size() < kMaxListed)
        v_.errors << text;
    else
        ++unlistedErrors_;
}

void PrinterStream::takeCommandByte(char c) {
    if (c == kEsc) {
        frame_.append(c);
        frameAtLineStart_ = false;
    } else {
        // Bytes outside commands, jobs and loads are only counted here; finish reports them once.
        ++stray_;
    }
}

void PrinterStream::takeFrameByte(char c) {
    frame_.append(c);
    if (frame_.size() == 2) {
        if (c != 'Z') {
            // An ESC that starts no maintenance command: in the loading mode it begins an
            // (unsound) line, elsewhere it is data the printer does not expect.
            frame_.clear();
            if (frameAtLineStart_)
                line_.append(kEsc);
            else
                ++stray_;
            // Re-taking c lets it start a new frame: outside the loading mode, "ESC ESC Z…" counts
            // one stray byte and still collects a frame from the second ESC.
            take(c);
            return;
        }
        // A command at the start of a line ends the load that was running.
        if (frameAtLineStart_) {
            // The load ends as soon as ESC Z appears at a line start, before the letters and code
            // arrive, so even a refused command closes the block.
            endBlock();
            loading_ = false;
        }
    }
    if (frame_.size() == kFrameBytes) dispatchFrame();
}

void PrinterStream::dispatchFrame() {
    using namespace simtext;
    const QByteArray code = frame_.mid(2, 2);
    const bool accessOk = frame_.mid(4) == kAccessCode;
    frame_.clear();
    // Every frame clears prepared_, refused ones included, so LP is accepted only when the frame
    // just before it was an accepted CR.
    const bool wasPrepared = prepared_;
    prepared_ = false;
    if (!accessOk) {
        ++v_.accessRejected;
        error(kWrongAccessCode.arg(shownCode(code)));
        // A refused CR or LP makes finish mark the firmware Rejected, unless a firmware block
        // arrived.
        if (code == "CR" || code == "LP") loadRefused_ = true;
        return;
    }
    if (code == "CR") {
        prepared_ = true;
    } else if (code == "LP") {
        if (!wasPrepared) {
            error(kLpWithoutCr);
            loadRefused_ = true;
            return;
        }
        loading_ = true;
        // Each LP opens a fresh block, whose line count starts again from zero.
        block_.emplace();
    } else if (code == "DB") {
        if (!v_.flashCleared.contains(kAreaBitImage)) v_.flashCleared << kAreaBitImage;
        job_ = Job{bitImageJob(), kNvbiClear, QStringLiteral("DB")};
    } else if (code == "EU") {
        if (!v_.flashCleared.contains(kAreaUser)) v_.flashCleared << kAreaUser;
        job_ = Job{userJob(), kNvuserClear, QStringLiteral("EU")};
    } else {
        error(kUnknownCommand.arg(shownCode(code)));
    }
}

void PrinterStream::endLine() {
    // block_ is engaged here because loading_ is set only by LP, which emplaces it, and is cleared
    // wherever endBlock resets it.
    Block& b = *block_;
    ++b.lines;
    ++loadingLines_;
    // A too-long line reaches the checker only as a bad line, but its truncated text still goes
    // into head.
    if (lineTooLong_) {
        b.checker.addBadLine(b.lines, srectext::kTooLong);
    } else {
        if (line_.endsWith('\r')) line_.chop(1);
        b.checker.addLine(line_, b.lines);
    }
    if (b.head.size() < 3) b.head << line_;
    line_.clear();
    lineTooLong_ = false;
    // loadingLines_ counts the lines of every load, serial-number loads included. With closeAfter_
    // at 3, the drop follows the third line whichever block it belongs to.
    if (closeAfter_ > 0 && loadingLines_ >= closeAfter_) {
        dropped_ = true;
        v_.droppedAfterLines = loadingLines_;
    }
}

void PrinterStream::endBlock() {
    if (!block_) return;
    Block& b = *block_;
    // Text left without its LF counts as one more line, reported as cut off.
    if (!line_.isEmpty() || lineTooLong_) {
        ++b.lines;
        b.checker.addBadLine(b.lines, srectext::kCutOff);
        if (b.head.size() < 3) b.head << line_;
        line_.clear();
        lineTooLong_ = false;
    }
    b.checker.finish();

    if (b.lines == 0) {
        error(simtext::kEmptyLoad);
    } else if (b.lines <= 3 && std::any_of(b.head.cbegin(), b.head.cend(), isSerialRecordLine)) {
        for (const auto& l : b.head) {
            if (!isSerialRecordLine(l)) continue;
            // The number as the record carries it, even when the record is unsound.
            const QByteArray digits = l.mid(10, l.size() - 12);
            v_.serialNumber = QString::fromLatin1(QByteArray::fromHex(digits));
        }
        v_.serialNumberWritten = b.checker.ok();
        if (!b.checker.ok())
            error(simtext::kSerialRecordBad.arg(lineProblemText(b.checker.problems().first())));
    } else {
        ++firmwareBlocks_;
        v_.records += b.lines;
        v_.badRecords += b.checker.badLines();
        v_.dataBytes += b.checker.summary().dataBytes;
        // firstBadLine and firstProblem keep the values from the first bad block; later blocks
        // only add to the counts.
        if (v_.firstBadLine == 0) v_.firstBadLine = b.checker.firstBadLine();
        if (!b.checker.ok()) {
            firmwareBad_ = true;
            if (v_.firstProblem.isEmpty())
                v_.firstProblem = lineProblemText(b.checker.problems().first());
        }
    }
    block_.reset();
}

void PrinterStream::finish() {
    using namespace simtext;
    // Later calls do nothing, and feed takes nothing once finished_ is set.
    if (finished_) return;
    finished_ = true;
    // A one-byte frame at a line start is only an ESC; it becomes the tail of the current line,
    // which endBlock then reports as cut off.
    if (frame_.size() == 1 && frameAtLineStart_) {
        line_.append(kEsc);  // a lone ESC that began a line: a line cut off
    } else if (!frame_.isEmpty()) {
        error(kCutInsideCommand.arg(frame_.size()));
    }
    frame_.clear();
    if (loading_) endBlock();
    loading_ = false;
    if (job_) {
        error(job_->pos == 0 ? kJobMissing.arg(job_->name, job_->command)
                             : kJobShort.arg(job_->name).arg(job_->pos).arg(job_->bytes.size()));
        job_.reset();
    }
    // This error goes through error() before the overflow line is appended, so it is still counted
    // when the list is full.
    if (stray_ > 0) error(kStrayBytes.arg(stray_));
    // These summary lines go past the cap, so a list can hold kMaxListed + 1 entries.
    if (unlistedErrors_ > 0) v_.errors << kMoreProblems.arg(unlistedErrors_);
    if (unlistedPrints_ > 0) v_.printed << kMorePrinted.arg(unlistedPrints_);
    // If any firmware block arrived, it decides the result. Only without one does a refused CR or
    // LP give Rejected; otherwise firmware keeps SimVerdict's own value.
    if (firmwareBlocks_ > 0)
        v_.firmware =
            firmwareBad_ ? SimVerdict::Firmware::Rejected : SimVerdict::Firmware::Accepted;
    else if (loadRefused_)
        v_.firmware = SimVerdict::Firmware::Rejected;
}

}  // namespace tessaron
