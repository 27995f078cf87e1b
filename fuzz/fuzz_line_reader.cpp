// The firmware line reader, fed any bytes in blocks of any size, with any line limit, from a
// device that may fail part way. The lines it gives must be exactly the file's lines (no
// byte lost, added or moved across a block boundary), a line over the limit must stop the
// read, and a failing device must never pass for the end of the file: the printer would get
// half a firmware and the operator a success.
//
// Input: byte 0 the block size, byte 1 the line limit, byte 2 where the device fails,
// the rest the file.

#include "FuzzCheck.h"

#include "load/FirmwareLineReader.h"
#include "srec/SRecChecker.h"

#include <QBuffer>

#include <memory>

using namespace tessaron;

namespace {

// A buffer whose reads fail once the position reaches a given offset.
class FailingBuffer : public QBuffer {
  public:
    explicit FailingBuffer(qint64 failAt) : failAt_(failAt) {}

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (pos() >= failAt_) {
            setErrorString(QStringLiteral("device gone"));
            return -1;
        }
        return QBuffer::readData(data, std::min(maxSize, failAt_ - pos()));
    }

  private:
    qint64 failAt_;
};

// The file with every line end made a single CR and a line end at the very end removed:
// what the lines joined with CR must give back.
QByteArray withoutLineEnds(const QByteArray& file) {
    QByteArray out;
    out.reserve(file.size());
    for (qsizetype i = 0; i < file.size(); ++i) {
        out.append(file[i]);
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
    }
    if (out.endsWith('\r')) out.chop(1);
    return out;
}

bool isPrefix(const QList<QByteArray>& got, const QList<QByteArray>& all) {
    if (got.size() > all.size()) return false;
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != all[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 3) return -1;
    const qsizetype blockSize = 1 + data[0] % 80;
    const qsizetype maxLine = data[1] == 0 ? FirmwareLineReader::kDefaultMaxLine : data[1];
    const bool deviceFails = (data[2] & 0x80) != 0;
    const QByteArray file = fuzz::bytesOf(data + 3, size - 3);
    const qint64 failAt = std::min<qint64>(data[2] & 0x7F, file.size());

    std::unique_ptr<QBuffer> device;
    if (deviceFails)
        device = std::make_unique<FailingBuffer>(failAt);
    else
        device = std::make_unique<QBuffer>();
    device->setData(file);
    device->open(QIODevice::ReadOnly);

    FirmwareLineReader reader(blockSize, maxLine);
    reader.open(std::move(device));
    QList<QByteArray> got;
    QByteArray line;
    while (reader.readLine(line)) {
        FUZZ_CHECK(line.size() <= maxLine);
        got.append(line);
        FUZZ_CHECK(got.size() <= file.size());  // every line takes at least one byte
    }
    // Once done, done: no line turns up later, and an error stays an error.
    const bool failed = reader.failed();
    FUZZ_CHECK(!reader.readLine(line) && reader.failed() == failed);
    FUZZ_CHECK(failed == !reader.errorString().isEmpty());
    FUZZ_CHECK(reader.bytesRead() <= file.size());

    const QList<QByteArray> all = splitFirmwareLines(file);
    FUZZ_CHECK(isPrefix(got, all));
    qsizetype firstLong = -1;
    for (qsizetype i = 0; i < all.size() && firstLong < 0; ++i)
        if (all[i].size() > maxLine) firstLong = i;

    if (deviceFails) {
        // The device fails before it ever reports the end: never a clean finish.
        FUZZ_CHECK(failed);
        return 0;
    }
    if (firstLong >= 0) {
        FUZZ_CHECK(failed);
        FUZZ_CHECK(got.size() == firstLong);
        return 0;
    }
    FUZZ_CHECK(!failed);
    FUZZ_CHECK(got.size() == all.size());
    FUZZ_CHECK(reader.bytesRead() == file.size());
    FUZZ_CHECK(got.join('\r') == withoutLineEnds(file));
    return 0;
}
