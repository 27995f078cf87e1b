#pragma once

// What the fuzz targets share: a check that stops the run loudly when a property fails, so
// libFuzzer keeps the input that broke it.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace tessaron::fuzz {

[[noreturn]] inline void propertyFailed(const char* what, const char* file, int line,
                                        const QString& detail = {}) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    if (!detail.isEmpty()) std::fprintf(stderr, "  %s\n", qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

// The input as a byte array that shares libFuzzer's buffer (no copy, and ASan still sees a
// read past its end).
inline QByteArray bytesOf(const unsigned char* data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                   static_cast<qsizetype>(size));
}

}  // namespace tessaron::fuzz

#define FUZZ_CHECK(cond) \
    ((cond) ? void(0) : ::tessaron::fuzz::propertyFailed(#cond, __FILE__, __LINE__))
#define FUZZ_CHECK_MSG(cond, detail) \
    ((cond) ? void(0) : ::tessaron::fuzz::propertyFailed(#cond, __FILE__, __LINE__, (detail)))
