#include "load/FirmwareLineReader.h"

#include "load/LoadTexts.h"

#include <QFile>

#include <algorithm>

namespace tessaron {

FirmwareLineReader::FirmwareLineReader(qsizetype blockSize, qsizetype maxLineBytes)
    : blockSize_(std::max<qsizetype>(1, blockSize)),
      maxLine_(std::max<qsizetype>(1, maxLineBytes)) {}

FirmwareLineReader::~FirmwareLineReader() { close(); }

bool FirmwareLineReader::open(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    // Binary: a text-mode read would turn CR LF into LF on some platforms.
    if (!file->open(QIODevice::ReadOnly)) {
        close();
        fail(file->errorString());
        return false;
    }
    open(std::move(file));
    return true;
}

void FirmwareLineReader::open(std::unique_ptr<QIODevice> device) {
    close();
    device_ = std::move(device);
    block_.clear();
    pos_ = 0;
    atEnd_ = false;
    failed_ = false;
    error_.clear();
    bytesRead_ = 0;
    if (!device_ || !device_->isReadable())
        fail(device_ ? device_->errorString() : loadtext::kFileNotOpen);
}

void FirmwareLineReader::close() {
    if (device_) device_->close();
    device_.reset();
    block_.clear();
    block_.squeeze();
    pos_ = 0;
}

void FirmwareLineReader::fail(const QString& why) {
    failed_ = true;
    error_ = why;
}

bool FirmwareLineReader::fill() {
    if (failed_ || atEnd_ || !device_) return false;
    block_.resize(blockSize_);
    const qint64 n = device_->read(block_.data(), blockSize_);
    if (n < 0) {
        block_.clear();
        pos_ = 0;
        fail(device_->errorString());
        return false;
    }
    block_.resize(static_cast<qsizetype>(n));
    pos_ = 0;
    bytesRead_ += n;
    if (n == 0) {
        atEnd_ = true;
        return false;
    }
    return true;
}

bool FirmwareLineReader::readLine(QByteArray& line) {
    line.clear();
    if (failed_ || !device_) return false;
    bool any = false;  // a byte of this line (or its end) has been seen
    for (;;) {
        if (pos_ >= block_.size() && !fill()) {
            // End of data: a last line without an end is still a line; an error is not.
            return !failed_ && any;
        }
        const qsizetype cr = block_.indexOf('\r', pos_);
        const qsizetype stop = cr < 0 ? block_.size() : cr;
        if (line.size() + (stop - pos_) > maxLine_) {
            line.clear();
            fail(loadtext::kLineTooLong.arg(maxLine_));
            return false;
        }
        line.append(block_.constData() + pos_, stop - pos_);
        any = any || stop > pos_;
        pos_ = stop;
        if (cr < 0) continue;

        // A CR ends the line; a LF right after it belongs to the same line end, even when
        // it only arrives with the next block.
        ++pos_;
        if (pos_ >= block_.size()) fill();
        if (failed_) {
            line.clear();
            return false;
        }
        if (pos_ < block_.size() && block_[pos_] == '\n') ++pos_;
        return true;
    }
}

}  // namespace tessaron
