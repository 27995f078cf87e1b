// The simulated printer's stream parser, fed any bytes, once in one piece and once in
// random pieces as a socket might deliver them. Its verdict must not depend on how the
// bytes were cut: a load judged sound in one piece and broken in another would make every
// end-to-end test that trusts the simulator worthless.
//
// Input: byte 0 when the printer drops the connection (high bit set: after the number of
// lines in the low five bits), byte 1 seeds the cuts, the rest is the stream.

#include "FuzzCheck.h"

#include "PrinterStream.h"
#include "SimVerdict.h"

#include <QStringList>

#include <algorithm>

using namespace tessaron;

namespace {

struct Outcome {
    SimVerdict verdict;
    QStringList printed;  // as announced while the bytes came in
    qsizetype taken = 0;
    bool dropped = false;
};

// Feeds the stream in pieces whose sizes come from `nextCut` (0: all that is left), and stops
// offering bytes once the printer has dropped the connection, as the server does.
template <typename Cut>
Outcome run(int closeAfter, const QByteArray& stream, Cut nextCut) {
    Outcome o;
    PrinterStream printer(closeAfter);
    printer.onPrinted = [&o](const QString& line) { o.printed << line; };
    qsizetype pos = 0;
    while (pos < stream.size()) {
        qsizetype n = nextCut();
        if (n <= 0 || n > stream.size() - pos) n = stream.size() - pos;
        const qsizetype took = printer.feed(QByteArrayView(stream).sliced(pos, n));
        FUZZ_CHECK(took >= 0 && took <= n);
        o.taken += took;
        pos += took;
        if (took < n) {
            FUZZ_CHECK(printer.wantsToDrop());
            FUZZ_CHECK(printer.feed(QByteArrayView(stream).sliced(pos)) == 0);
            break;
        }
    }
    o.dropped = printer.wantsToDrop();
    printer.finish();
    printer.finish();  // a second finish changes nothing
    FUZZ_CHECK(printer.feed(QByteArrayView("\x1BZ", 2)) == 0);
    o.verdict = printer.verdict();
    return o;
}

QString shown(const Outcome& o) {
    return verdictLine(o.verdict) + QStringLiteral(" taken=%1 printed=%2")
                                        .arg(o.taken)
                                        .arg(o.printed.join(QLatin1Char('|')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2) return -1;
    const int closeAfter = (data[0] & 0x80) ? (data[0] & 0x1F) : 0;
    std::uint32_t seed = data[1] * 2654435761u + 1;
    const QByteArray stream = fuzz::bytesOf(data + 2, size - 2);

    const Outcome whole = run(closeAfter, stream, [] { return qsizetype{0}; });
    const Outcome pieces = run(closeAfter, stream, [&seed] {
        // Mostly small pieces, now and then a large one.
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t r = seed >> 16;
        return static_cast<qsizetype>(r % 8 == 0 ? 1 + r % 600 : 1 + r % 5);
    });
    FUZZ_CHECK_MSG(pieces.verdict == whole.verdict && pieces.printed == whole.printed &&
                       pieces.taken == whole.taken && pieces.dropped == whole.dropped,
                   QStringLiteral("one piece: ") + shown(whole) +
                       QStringLiteral("\n  in pieces: ") + shown(pieces));

    const SimVerdict& v = whole.verdict;
    FUZZ_CHECK(v.bytesReceived == whole.taken);
    FUZZ_CHECK(whole.taken == stream.size() || whole.dropped);
    FUZZ_CHECK(whole.dropped == (v.droppedAfterLines > 0));
    if (whole.dropped) FUZZ_CHECK(closeAfter > 0 && v.droppedAfterLines == closeAfter);
    FUZZ_CHECK(v.badRecords >= 0 && v.badRecords <= v.records);
    FUZZ_CHECK((v.firstBadLine == 0) == (v.badRecords == 0));
    FUZZ_CHECK(v.dataBytes >= 0);
    // What the printer lists is bounded, whatever it is sent; the rest is only counted.
    FUZZ_CHECK(v.errors.size() <= PrinterStream::kMaxListed + 1);
    FUZZ_CHECK(v.printed.size() <= PrinterStream::kMaxListed + 1);
    // Every confirmation line announced is in the verdict, up to the listing limit.
    const qsizetype listed = std::min<qsizetype>(whole.printed.size(), PrinterStream::kMaxListed);
    FUZZ_CHECK(v.printed.mid(0, listed) == whole.printed.mid(0, listed));
    FUZZ_CHECK(v.printed.size() == listed + (whole.printed.size() > listed ? 1 : 0));
    QStringList areas = v.flashCleared;
    FUZZ_CHECK(areas.size() <= 2 && areas.removeDuplicates() == 0);
    if (v.firmware == SimVerdict::Firmware::Accepted)
        FUZZ_CHECK(v.badRecords == 0 && v.records > 0);
    FUZZ_CHECK(!verdictLine(v).isEmpty());
    FUZZ_CHECK(!verdictJson(v).isEmpty());
    return 0;
}
