#include "srec/SampleFirmware.h"

#include "srec/SRecTexts.h"
#include "srec/SRecord.h"

namespace tessaron {

namespace {

constexpr int kBytesPerRecord = 32;
// "S2", count, 24-bit address, checksum and CR LF: 14 characters, plus two per data byte.
constexpr std::int64_t kS2Overhead = 14;
constexpr std::int64_t kFullS2Line = kS2Overhead + 2 * kBytesPerRecord;
constexpr std::int64_t kShortestS2Line = kS2Overhead + 2;

const QByteArray kCrLf("\r\n");

QByteArray headerLine() {
    return formatSRecord(0, 0, srectext::kSampleHeader.toLatin1()) + kCrLf;
}

QByteArray endRecord() {
    return formatSRecord(8, 0);
}

}  // namespace

std::int64_t sampleMinBytes() {
    // The odd sizes end in a CR alone, so the smallest sample is one byte shorter than the
    // smallest with CR LF throughout.
    return headerLine().size() + kShortestS2Line + endRecord().size() + 1;
}

std::optional<QByteArray> makeSampleFirmware(std::int64_t size, QString* why, std::uint32_t seed) {
    if (size < sampleMinBytes()) {
        if (why) *why = srectext::kSampleTooSmall.arg(sampleMinBytes()).arg(size);
        return std::nullopt;
    }
    if (size > kSampleMaxBytes) {
        if (why) *why = srectext::kSampleTooLarge.arg(kSampleMaxBytes).arg(size);
        return std::nullopt;
    }
    const bool odd = size % 2 != 0;
    const QByteArray head = headerLine();
    const QByteArray tail = endRecord() + (odd ? QByteArray("\r") : kCrLf);

    QByteArray out;
    out.reserve(size);
    out += head;

    // What the data records must fill; always even, since every other part has the parity of
    // the size.
    std::int64_t left = size - head.size() - tail.size();
    std::uint32_t address = 0;
    std::uint32_t state = seed != 0 ? seed : 1;
    QByteArray data;
    while (left > 0) {
        std::int64_t line;
        if (left == kFullS2Line || left >= kFullS2Line + kShortestS2Line)
            line = kFullS2Line;
        else if (left < kFullS2Line)
            line = left;
        else
            line = left - kShortestS2Line;  // leave room for one more short record
        const int n = static_cast<int>((line - kS2Overhead) / 2);
        data.resize(n);
        for (int i = 0; i < n; ++i) {
            // xorshift32: varied bytes, so every checksum value turns up, and the same every run.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            data[i] = static_cast<char>(state >> 24);
        }
        out += formatSRecord(2, address, data);
        out += kCrLf;
        address += static_cast<std::uint32_t>(n);
        left -= line;
    }
    out += tail;
    return out;
}

}  // namespace tessaron
