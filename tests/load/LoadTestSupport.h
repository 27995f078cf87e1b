#pragma once

#include "load/LoadRun.h"
#include "support/Fakes.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <memory>
#include <vector>

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tessaron::test {

// The bytes a printer receives for a guarded command with these two letters.
inline QByteArray modeFrame(const char* letters) {
    return QByteArray("\x1B" "Z") + letters + QByteArray::fromHex("064D66823341467C545C623155810A0182");
}
inline const QByteArray kCRFrame = modeFrame("CR");
inline const QByteArray kLPFrame = modeFrame("LP");

// The three records for the number ABC1234, each ended by a line feed alone.
inline const QByteArray kABC1234Records =
    "S00E000052202020202020204D4F54CF\n"
    "S20B0FFFD04142433132333486\n"
    "S804050000F6\n";

// Reads its data normally up to failAt bytes, then fails like a disk that went away.
class FailingDevice : public QIODevice {
public:
    FailingDevice(QByteArray data, qint64 failAt) : data_(std::move(data)), failAt_(failAt) {
        // Unbuffered, so each read the reader asks for reaches readData as asked.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 largestRead = 0;

protected:
    qint64 readData(char* out, qint64 max) override {
        largestRead = std::max(largestRead, max);
        if (at_ >= failAt_) {
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        const qint64 n = std::min({max, failAt_ - at_, static_cast<qint64>(data_.size()) - at_});
        std::copy_n(data_.constData() + at_, n, out);
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }

private:
    QByteArray data_;
    qint64 failAt_;
    qint64 at_ = 0;
};

// A link fixture with a load engine and a folder for firmware files.
struct LoadFixture : LinkFixture {
    LoadFixture() { EXPECT_TRUE(dir.isValid()); }

    // Writes a firmware file and selects it the way file selection does: the per-cent step
    // is the length divided by 100, plus 110.
    void selectFirmware(const QByteArray& content, const QString& name = QStringLiteral("fw.hex")) {
        const QString path = dir.filePath(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
        f.close();
        g.FirmwareFile = path;
        g.FirmwareSize = static_cast<std::int32_t>(content.size() / 100 + 110);
    }

    // The serial-number controls as the operator left them.
    void serialNumber(const QString& text, bool add = true) {
        op.captions[Ctl::TxtSerialNo] = text;
        op.checked[Ctl::ChkAddSerialNo] = add;
    }

    // Captions that LblProgress showed, in order.
    QStringList progressCaptions() const {
        QStringList out;
        const QString lead = QStringLiteral("caption LblProgress [");
        for (const auto& l : op.log)
            if (l.startsWith(lead)) out << l.mid(lead.size()).chopped(1);
        return out;
    }

    int highestPercent() const {
        int high = 0;
        for (const auto& l : op.log)
            if (l.startsWith(QStringLiteral("value PrBarSize ")))
                high = std::max(high, l.mid(16).toInt());
        return high;
    }

    QTemporaryDir dir;
    LoadRun run{g, pacer, op, link};
};

}  // namespace tessaron::test
