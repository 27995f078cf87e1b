#pragma once

#include "SimVerdict.h"
#include "srec/SRecChecker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <optional>

namespace tessaron {

// What a printer of the family makes of the bytes of one connection, without any socket,
// so it can be fed from a test in pieces of any size.
//
// Out of the loading mode the printer takes maintenance commands: ESC "Z", two letters and
// the 17-byte access code. CR then LP puts it into the loading mode, where every line (up to
// an LF, a CR before it dropped) is an S-record, until the next command at the start of a
// line or the end of the connection. A short group of records carrying an S2 record at
// 0FFFD0 is the serial-number record. After a DB or EU command the printer clears that
// flash area and takes the print job that prints the confirmation line.
class PrinterStream {
public:
    // closeAfterLines > 0: the printer drops the connection after that many firmware lines.
    explicit PrinterStream(int closeAfterLines = 0);

    // Takes bytes as they arrive and returns how many it took: all of them, unless it has
    // decided to drop the connection, after which it takes nothing more.
    qsizetype feed(QByteArrayView bytes);
    bool wantsToDrop() const { return dropped_; }

    // The connection has ended: settles a load, command or print job left open.
    void finish();
    // Complete once finish() has run.
    const SimVerdict& verdict() const { return v_; }

    // Each confirmation line the printer prints, as it prints it.
    std::function<void(const QString&)> onPrinted;

    // The longest line kept; anything longer is no S-record (those have at most 514 characters).
    static constexpr qsizetype kMaxLine = 1024;
    // The most problems and printed lines the verdict lists; the rest are only counted.
    static constexpr qsizetype kMaxListed = 20;

private:
    struct Block {
        // Spelt out: clang does not count a nested class with member initialisers as
        // default-constructible while the enclosing class is still being defined, and
        // std::optional<Block> asks exactly then.
        Block() {}
        SRecChecker checker{1};
        int lines = 0;
        QList<QByteArray> head;  // the first lines, to tell the serial-number record
    };
    struct Job {
        QByteArray bytes;
        QString name;     // the line it prints
        QString command;  // "DB" or "EU"
        qsizetype pos = 0;
    };

    void error(const QString& text);
    void take(char c);
    void takeCommandByte(char c);
    void takeFrameByte(char c);
    void dispatchFrame();
    void endLine();
    void endBlock();

    int closeAfter_;
    bool dropped_ = false;
    bool finished_ = false;
    bool loading_ = false;
    bool prepared_ = false;     // a CR command came; LP may follow
    bool loadRefused_ = false;  // a CR or LP command was refused
    QByteArray frame_;          // a command being collected
    bool frameAtLineStart_ = false;
    QByteArray line_;
    bool lineTooLong_ = false;
    std::optional<Block> block_;
    std::optional<Job> job_;
    std::int64_t stray_ = 0;
    int loadingLines_ = 0;
    std::int64_t unlistedErrors_ = 0;
    std::int64_t unlistedPrints_ = 0;
    int firmwareBlocks_ = 0;
    bool firmwareBad_ = false;
    SimVerdict v_;
};

}  // namespace tessaron
