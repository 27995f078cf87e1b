// The S-record checker behind `tessaron-cli check`, fed any file. It must judge a file the
// same way however its lines were read (whole in memory, or block by block as the command
// line reads it), its counts must add up, a file it calls sound must really be a complete
// load, and every record it accepts must be exactly the record the program would write.
//
// Input: byte 0 how many problems to keep, byte 1 the reader's block size, the rest the file.

#include "FuzzCheck.h"

#include "load/FirmwareLineReader.h"
#include "srec/SRecChecker.h"
#include "srec/SRecord.h"

#include <QBuffer>

#include <memory>
#include <numeric>

using namespace tessaron;

namespace {

QString describe(const SRecChecker& c) {
    return reportLines(c).join(QStringLiteral(" / "));
}

void checkRecordRoundTrip(const QByteArray& line) {
    QString fault;
    const auto rec = parseSRecord(line, &fault);
    if (!rec) {
        FUZZ_CHECK(!fault.isEmpty());
        return;
    }
    FUZZ_CHECK(rec->type >= 0 && rec->type <= 9 && rec->type != 4);
    FUZZ_CHECK(rec->type <= 3 || rec->data.isEmpty());
    const QByteArray again = formatSRecord(rec->type, rec->address, rec->data);
    FUZZ_CHECK_MSG(again == line.toUpper(), QString::fromLatin1(line + " -> " + again));
    const auto back = parseSRecord(again);
    FUZZ_CHECK(back && back->type == rec->type && back->address == rec->address &&
               back->data == rec->data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2) return -1;
    const int keep = 1 + data[0] % 12;
    const qsizetype blockSize = 1 + data[1] % 64;
    const QByteArray file = fuzz::bytesOf(data + 2, size - 2);

    const SRecChecker whole = checkFirmware(file, keep);

    // The command line's way: the line reader over the file, then line by line.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(file);
    buffer->open(QIODevice::ReadOnly);
    FirmwareLineReader reader(blockSize);
    reader.open(std::move(buffer));
    SRecChecker streamed(keep);
    QByteArray line;
    int lineNo = 0;
    while (reader.readLine(line)) streamed.addLine(line, ++lineNo);
    FUZZ_CHECK(!reader.failed());
    streamed.finish();
    streamed.finish();  // a second finish adds nothing

    FUZZ_CHECK_MSG(streamed.summary() == whole.summary() &&
                       streamed.problems() == whole.problems() &&
                       streamed.problemCount() == whole.problemCount() &&
                       streamed.badLines() == whole.badLines() &&
                       streamed.firstBadLine() == whole.firstBadLine(),
                   describe(whole) + QStringLiteral("\n  streamed: ") + describe(streamed));

    // The counts add up: every line is either a sound record of its type or a bad line.
    const SRecSummary& s = whole.summary();
    FUZZ_CHECK(s.records == lineNo);
    const int sound = std::accumulate(s.perType.begin(), s.perType.end(), 0);
    FUZZ_CHECK(sound + whole.badLines() == s.records);
    FUZZ_CHECK(s.perType[4] == 0);
    FUZZ_CHECK(s.dataRecords == s.perType[1] + s.perType[2] + s.perType[3]);
    FUZZ_CHECK((whole.badLines() == 0) == (whole.firstBadLine() == 0));
    FUZZ_CHECK(whole.firstBadLine() >= 0 && whole.firstBadLine() <= s.records);
    const int fileProblems = whole.problemCount() - whole.badLines();
    FUZZ_CHECK(fileProblems >= 0 && fileProblems <= 2);
    FUZZ_CHECK(whole.problems().size() <= keep + fileProblems);
    FUZZ_CHECK(whole.problems().size() == std::min(whole.badLines(), keep) + fileProblems);
    for (qsizetype i = 1; i < whole.problems().size(); ++i) {
        const int a = whole.problems()[i - 1].line;
        const int b = whole.problems()[i].line;
        FUZZ_CHECK(b == 0 || (a != 0 && a < b));  // line order, then the file's own
    }
    FUZZ_CHECK(whole.ok() == (whole.problemCount() == 0));

    // Sound means a complete load: data, one end record of the matching type, nothing after.
    if (whole.ok()) {
        FUZZ_CHECK(s.dataRecords > 0);
        FUZZ_CHECK(s.dataType >= 1 && s.dataType <= 3);
        FUZZ_CHECK(s.perType[s.dataType] == s.dataRecords);
        FUZZ_CHECK(s.endType == endRecordTypeFor(s.dataType));
        FUZZ_CHECK(s.perType[7] + s.perType[8] + s.perType[9] == 1);
        FUZZ_CHECK(s.endLine == s.records);
        FUZZ_CHECK(s.dataBytes == 0 || s.lowestAddress <= s.highestAddress);
        FUZZ_CHECK(reportLines(whole) == QStringList{summaryText(s)});
    } else {
        FUZZ_CHECK(!reportLines(whole).isEmpty());
    }

    for (const QByteArray& l : splitFirmwareLines(file)) checkRecordRoundTrip(l);
    return 0;
}
