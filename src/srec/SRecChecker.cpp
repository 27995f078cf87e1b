/*
 * Checks firmware files as S-record streams. checkFirmware splits the file's bytes into lines the
 * way the transfer does, passes each line to addLine, then calls finish. addLine parses each line
 * with parseSRecord and then checks its place against the running summary: one data type,
 * addresses inside the address space, matching record counts, and one matching end record. The
 * summary is updated only for sound records. Every problem is counted, but only the first line
 * problems up to the limit are kept, while the file problems from finish are always kept.
 * reportLines and summaryText turn the result into lines for a terminal.
 */
#include "srec/SRecChecker.h"

#include "srec/SRecTexts.h"

namespace tessaron {

namespace {

QString hexAddress(std::uint32_t value, int dataType) {
    // S1 addresses take 4 digits, S2 6 and S3 8; with no data type yet, 8 digits are used. For
    // example, 0x3FBF with type 2 gives "003FBF".
    const int digits = dataType >= 1 && dataType <= 3 ? 2 * sRecordAddressBytes(dataType) : 8;
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

}  // namespace

// The limit is clamped to at least 1, so the first line problem is always kept.
SRecChecker::SRecChecker(int keepProblems) : keep_(keepProblems < 1 ? 1 : keepProblems) {}

void SRecChecker::lineProblem(int lineNo, const QString& text) {
    ++problemCount_;
    ++badLines_;
    // 0 means no bad line yet; line numbers start at 1.
    if (firstBadLine_ == 0) firstBadLine_ = lineNo;
    if (keptLineProblems_ < keep_) {
        problems_.append({lineNo, text});
        ++keptLineProblems_;
    }
}

void SRecChecker::fileProblem(const QString& text) {
    // Always kept: there are at most a few, and they say what no single line can.
    ++problemCount_;
    problems_.append({0, text});
}

void SRecChecker::addBadLine(int lineNo, const QString& why) {
    // The bad line still counts as a record, so records equals the number of lines fed, but it
    // never enters perType.
    ++summary_.records;
    lineProblem(lineNo, why);
}

bool SRecChecker::addLine(QByteArrayView line, int lineNo) {
    using namespace srectext;
    ++summary_.records;
    // A file written with LF line ends reaches the transfer as one long line: say that
    // instead of pointing at the first LF as a stray character.
    if (const qsizetype lf = line.count('\n'); lf > 0) {
        const bool endsInLf = line.endsWith('\n');
        // lf line feeds split the text into lf + 1 pieces, or into lf lines when the last one ends
        // the text. For example, "S1..\nS1..\nS9.." has 2 line feeds and is 3 lines.
        lineProblem(lineNo, kLoneLineFeeds.arg(endsInLf ? lf : lf + 1));
        return false;
    }
    QString fault;
    const auto rec = parseSRecord(line, &fault);
    if (!rec) {
        lineProblem(lineNo, fault);
        return false;
    }
    // Whatever follows the end record would never be loaded.
    if (summary_.endType != 0) {
        if (isEndRecordType(rec->type))
            lineProblem(lineNo, kSecondEnd.arg(summary_.endLine));
        else
            lineProblem(lineNo, kAfterEnd.arg(summary_.endLine));
        return false;
    }

    auto& s = summary_;
    if (isDataRecordType(rec->type)) {
        if (s.dataType != 0 && rec->type != s.dataType) {
            lineProblem(lineNo, kMixedData.arg(rec->type).arg(s.dataType));
            return false;
        }
        // The limit is 2^16 for S1, 2^24 for S2 and 2^32 for S3. It is computed in 64 bits so an
        // S3 sum cannot wrap. For example, an S1 record at FFF0 with 16 bytes reaches exactly
        // 0x10000 and passes; 17 bytes fail.
        const int addrBits = 8 * sRecordAddressBytes(rec->type);
        const std::uint64_t limit = std::uint64_t{1} << addrBits;
        if (rec->address + static_cast<std::uint64_t>(rec->data.size()) > limit) {
            lineProblem(lineNo, kPastAddressSpace.arg(addrBits));
            return false;
        }
        s.dataType = rec->type;
        // A data record with no bytes still counts as a data record but leaves the address range
        // unchanged. The check above keeps last inside 32 bits.
        if (!rec->data.isEmpty()) {
            const std::uint32_t last =
                rec->address + static_cast<std::uint32_t>(rec->data.size()) - 1;
            // dataBytes still 0 marks the first bytes seen, which set both ends of the range.
            if (s.dataBytes == 0 || rec->address < s.lowestAddress) s.lowestAddress = rec->address;
            if (s.dataBytes == 0 || last > s.highestAddress) s.highestAddress = last;
            s.dataBytes += rec->data.size();
        }
        ++s.dataRecords;
    } else if (rec->type == 5 || rec->type == 6) {
        // The address field of S5/S6 holds the number of data records that came before it. For
        // example, S5 with address 3 passes after exactly 3 data records.
        if (rec->address != static_cast<std::uint32_t>(s.dataRecords)) {
            lineProblem(lineNo, kRecordCount.arg(rec->address).arg(s.dataRecords));
            return false;
        }
    } else if (isEndRecordType(rec->type)) {
        // An end record before any data record is accepted for any of S7..S9. After data, it must
        // be the type that pairs with the data type.
        if (s.dataType != 0 && rec->type != endRecordTypeFor(s.dataType)) {
            lineProblem(
                lineNo,
                kEndMismatch.arg(rec->type).arg(s.dataType).arg(endRecordTypeFor(s.dataType)));
            return false;
        }
        s.endType = rec->type;
        s.endLine = lineNo;
        s.startAddress = rec->address;
    }
    // Only accepted records reach this count; an S0 header falls through to it without further
    // checks.
    ++s.perType[rec->type];
    return true;
}

void SRecChecker::finish() {
    using namespace srectext;
    // This guard keeps a second call from adding the file problems twice.
    if (finished_) return;
    finished_ = true;
    const auto& s = summary_;
    // For an empty file, only this one problem is reported, not the missing data or the missing
    // end record.
    if (s.records == 0) {
        fileProblem(kEmptyFile);
        return;
    }
    if (s.dataRecords == 0) fileProblem(kNoData);
    if (s.endType == 0)
        fileProblem(s.dataType != 0 ? kNoEnd.arg(endRecordTypeFor(s.dataType)) : kNoEndAny);
}

QString problemText(const SRecProblem& p) {
    return p.line > 0 ? srectext::kLineProblem.arg(p.line).arg(p.text)
                      : srectext::kFileProblem.arg(p.text);
}

QString summaryText(const SRecSummary& s) {
    QStringList types;
    // Types are listed in ascending order, and types with no records are left out.
    for (int t = 0; t < 10; ++t)
        if (s.perType[t] > 0) types << QStringLiteral("S%1 %2").arg(t).arg(s.perType[t]);
    const QString perType = types.join(QStringLiteral(", "));
    // With no data bytes the short form is used, even when empty data records were counted.
    if (s.dataBytes == 0) return srectext::kSummaryNoData.arg(s.records).arg(perType);
    return srectext::kSummary.arg(s.records)
        .arg(perType)
        .arg(s.dataBytes)
        .arg(hexAddress(s.lowestAddress, s.dataType), hexAddress(s.highestAddress, s.dataType),
             hexAddress(s.startAddress, s.dataType));
}

QStringList reportLines(const SRecChecker& checker) {
    if (checker.ok()) return {summaryText(checker.summary())};
    QStringList out;
    for (const auto& p : checker.problems()) out << problemText(p);
    // The problems counted but not kept, which are all line problems beyond the limit.
    const qsizetype hidden = checker.problemCount() - checker.problems().size();
    if (hidden > 0) out << srectext::kMoreProblems.arg(hidden);
    return out;
}

// "A\r\nB\rC" gives "A", "B", "C"; "A\r" gives only "A"; "\r\r" gives two empty lines. An LF stays
// inside its line, so addLine can report line feeds that stand alone.
QList<QByteArray> splitFirmwareLines(const QByteArray& file) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = file.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (file[i] != '\r') continue;
        lines.append(file.mid(start, i - start));
        if (i + 1 < n && file[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(file.mid(start));
    return lines;
}

SRecChecker checkFirmware(const QByteArray& file, int keepProblems) {
    SRecChecker checker(keepProblems);
    int lineNo = 0;
    // Line numbers start at 1 and count every line, including empty ones.
    for (const auto& line : splitFirmwareLines(file)) checker.addLine(line, ++lineNo);
    checker.finish();
    return checker;
}

}  // namespace tessaron
