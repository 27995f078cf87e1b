#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are small, sound examples of each input (plus a few near misses), so the fuzzers
start from the shapes the program really meets instead of discovering the header, the
S-record checksum or the access code byte by byte. The files are kept in the repository;
run this again only to change them:  python3 fuzz/make-corpus.py
"""

import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"

HEADER = b"Tessaron  for HVR Printers    12-06-2026  14:05:09"
ESC = b"\x1b"
ACCESS = bytes.fromhex("064D66823341467C545C623155810A0182")
BIT_IMAGE_JOB = bytes.fromhex("1D2F000A0A") + b"NVBI CLEAR" + b"\n" * 5
USER_JOB = bytes.fromhex("1B25011B74FF8081828384858687881B25000A0A") + b"NVUSER CLEAR" + b"\n" * 5

ADDRESS_BYTES = {0: 2, 1: 2, 2: 3, 3: 4, 5: 2, 6: 3, 7: 4, 8: 3, 9: 2}


def srec(rtype, address, data=b""):
    """One S-record line, upper-case hex, no line end."""
    width = ADDRESS_BYTES[rtype]
    body = bytes([width + len(data) + 1]) + address.to_bytes(width, "big") + data
    checksum = (~sum(body)) & 0xFF
    return b"S%d" % rtype + (body + bytes([checksum])).hex().upper().encode()


def firmware(data_type, records=3, record_bytes=8, header=True, count=False, base=0):
    """A sound file of `records` data records of the given type, as a list of lines."""
    lines = [srec(0, 0, b"TESSARON")] if header else []
    for i in range(records):
        data = bytes((i * 7 + k * 13) & 0xFF for k in range(record_bytes))
        lines.append(srec(data_type, base + i * record_bytes, data))
    if count:
        lines.append(srec(5, records))
    lines.append(srec(10 - data_type, 0))
    return lines


def joined(lines, end=b"\r\n"):
    return b"".join(line + end for line in lines)


def frame(code, access=ACCESS):
    return ESC + b"Z" + code + access


# The serial-number record as the load sends it: S0 header, S2 at 0FFFD0, S8.
SERIAL_TRIPLE = [
    srec(0, 0, b"R       MOT"),
    srec(2, 0x0FFFD0, b"ABC1234"),
    srec(8, 0x050000),
]


def settings_seeds():
    crlf = b"\r\n"
    yield "defaults.ini", HEADER + crlf + b"Interface=R" + crlf
    # Everything away from its default, as the program writes it.
    yield "everything.ini", joined([
        HEADER,
        b"Interface=L",
        b"COMPort=4",
        b"LPTPort=2",
        b"VirtualLPT=OFF",
        b"COMBaud= 38400",
        b"COMParity=Even",
        b"COMBitLen= 7",
        b"COMResponse=ON",
        b"LANSendPort= 9101",
        b"LANPrnIP1= 10",
        b"LANPrnIP2= 0",
        b"LANPrnIP3= 0",
        b"LANPrnIP4= 5",
        b"FILE= C:\\Firmware\\hvr-2.23.hex",
        b"FILE= \\\\bench\\share\\hvr-2.22.HEX",
    ])
    # Written by hand on Linux: LF line ends, other spellings of the same values.
    yield "hand-edited.ini", joined([
        b"tessaron settings",
        b"interface=serial",
        b"comport=15",
        b"combaud=115,200",
        b"comparity=o",
        b"comresponse=y",
        b"lansendport=1.5",
        b"lanprnip1=abc",
        b"FILE=/home/line3/fw/hvr.hex",
        b"file= C:\\a.hex",
        b"FILE= C:\\fw\\\xe9t\xe9.hex",
    ], b"\n")
    # Lines the reader must skip, one reason each; CR alone as the line end.
    yield "skipped-lines.ini", joined([
        HEADER,
        b"=R",
        b"I=R",
        b"Interface =L",
        b"Interface=",
        b"Interface=U",
        b"COMPort=03",
        b"COMPort=16",
        b"LANSendPort= 0",
        b"LANPrnIP1= 1000",
        b"COMParity=\tOdd",
        b"no equals sign here",
    ], b"\r")
    yield "six-files.ini", joined([HEADER] + [b"FILE= C:\\fw\\load%d.hex" % i for i in range(6)])
    yield "foreign.ini", b"[General]\r\nInterface=L\r\n"


def line_reader_seeds():
    # Byte 0 the block size, byte 1 the line limit (0: the default), byte 2 the failure point.
    lines = firmware(2, records=4)
    yield "crlf.bin", bytes([7, 0, 0]) + joined(lines)
    yield "cr-only.bin", bytes([3, 0, 0]) + joined(lines, b"\r")
    yield "lf-only.bin", bytes([15, 0, 0]) + joined(lines, b"\n")
    yield "empty-lines.bin", bytes([1, 0, 0]) + b"\r\r\n\r\n\n\rS9030000FC"
    yield "line-limit.bin", bytes([5, 24, 0]) + joined(lines)
    yield "device-fails.bin", bytes([9, 0, 0x80 | 40]) + joined(lines)


def srec_seeds():
    # Byte 0 how many problems to keep, byte 1 the reader's block size.
    yield "s1.hex", bytes([9, 63]) + joined(firmware(1, count=True))
    yield "s2.hex", bytes([9, 5]) + joined(firmware(2, records=5))
    yield "s3.hex", bytes([9, 17]) + joined(firmware(3, header=False), b"\n")
    yield "lower-case.hex", bytes([9, 2]) + joined(firmware(2)).lower().replace(b"s", b"S")
    bad = firmware(2, records=4)
    bad[2] = bad[2][:-2] + b"00"   # checksum
    bad[3] = bad[3][:-3]           # half a byte
    yield "broken.hex", bytes([1, 8]) + joined(bad)
    mixed = firmware(1, records=2, header=False) + firmware(2, records=2, header=False)
    yield "mixed.hex", bytes([4, 11]) + joined(mixed)


def cli_seeds():
    def args(*a):
        return b"\n".join(x.encode() for x in a)

    yield "load-lan", args("load", "hvr.hex", "--lan", "10.0.0.7:9101", "--serial-no",
                           "ABC1234", "--no-cr", "--close-wait", "3")
    yield "load-serial", args("load", "hvr.hex", "--serial", "COM3", "--baud", "38400",
                              "--parity", "even", "--bits", "7", "--response-check")
    yield "load-device", args("load", "hvr.hex", "--serial", "/dev/ttyUSB0")
    yield "clear-parallel", args("clear", "nv-user", "--parallel", "LPT2", "--direct")
    yield "serial-no-settings", args("serial-no", "ABC1234", "--settings", "/tmp/Tessaron.ini")
    yield "check", args("check", "hvr.hex")
    yield "help", args("--help")
    yield "two-links", args("load", "hvr.hex", "--lan", "localhost", "--serial", "COM1")


def printer_stream_seeds():
    # Byte 0 when to drop the connection (high bit: after the low bits' number of lines),
    # byte 1 seeds the cuts.
    fw = firmware(2, records=3)
    load = frame(b"CR") + frame(b"LP") + joined(fw)
    serial = frame(b"CR") + frame(b"LP") + joined(SERIAL_TRIPLE, b"\n")
    yield "load-with-serial", bytes([0, 1]) + load + serial
    yield "load-lf-only", bytes([0, 2]) + frame(b"CR") + frame(b"LP") + joined(fw, b"\n")
    yield "clear-bit-image", bytes([0, 3]) + frame(b"DB") + BIT_IMAGE_JOB
    yield "clear-user", bytes([0, 4]) + frame(b"EU") + USER_JOB
    yield "wrong-access", bytes([0, 5]) + frame(b"CR", bytes(17)) + frame(b"LP") + joined(fw)
    yield "drop-after-2", bytes([0x82, 6]) + load
    bad = list(fw)
    bad[1] = bad[1][:-2] + b"00"
    yield "bad-checksum", bytes([0, 7]) + frame(b"CR") + frame(b"LP") + joined(bad)


TARGETS = {
    "settings": settings_seeds,
    "line_reader": line_reader_seeds,
    "srec": srec_seeds,
    "cli_args": cli_seeds,
    "printer_stream": printer_stream_seeds,
}


def main():
    for target, seeds in TARGETS.items():
        folder = ROOT / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds():
            (folder / name).write_bytes(data)
        print(f"{folder.relative_to(ROOT.parent.parent)}: {len(list(folder.iterdir()))} files")


if __name__ == "__main__":
    main()
