#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

namespace tessaron {

// Reads a firmware file line by line, as the printer expects to receive it:
// - a line ends at CR, or at CR LF; the line end is not part of the line;
// - a LF on its own is an ordinary character of the line;
// - a line end at the very end of the file adds no empty line;
// - a last line without a line end is read whole.
// Lines are raw bytes, never decoded. The file is read in blocks, so memory stays at one
// block plus the longest line, whatever the size of the file; a line longer than the limit
// is a read error rather than an unbounded allocation.
class FirmwareLineReader {
public:
    static constexpr qsizetype kDefaultBlockSize = 64 * 1024;
    // Far above the largest file the program accepts (1,289,099 bytes), which may be one
    // line when its lines end in LF alone.
    static constexpr qsizetype kDefaultMaxLine = 4 * 1024 * 1024;

    explicit FirmwareLineReader(qsizetype blockSize = kDefaultBlockSize,
                                qsizetype maxLineBytes = kDefaultMaxLine);
    ~FirmwareLineReader();
    FirmwareLineReader(const FirmwareLineReader&) = delete;
    FirmwareLineReader& operator=(const FirmwareLineReader&) = delete;

    // Opens a file for reading, in binary. False when it cannot: see errorString().
    bool open(const QString& path);
    // Reads from a device that is already open (a fuzzer's buffer, a test's failing
    // device). The reader takes it over and closes it with close().
    void open(std::unique_ptr<QIODevice> device);
    void close();

    // The next line without its end. False at the end of the file or on an error; failed()
    // tells the two apart. After an error every further call gives false.
    bool readLine(QByteArray& line);

    bool failed() const { return failed_; }
    // What went wrong, in the platform's words (or the line limit); the caller names the file.
    QString errorString() const { return error_; }
    // Bytes taken from the device so far.
    qint64 bytesRead() const { return bytesRead_; }

private:
    // Refills the block. False at the end of the data or on an error.
    bool fill();
    void fail(const QString& why);

    std::unique_ptr<QIODevice> device_;
    QByteArray block_;
    qsizetype pos_ = 0;
    qsizetype blockSize_;
    qsizetype maxLine_;
    bool atEnd_ = false;
    bool failed_ = false;
    QString error_;
    qint64 bytesRead_ = 0;
};

}  // namespace tessaron
