#pragma once

#include <QString>

namespace tessaron {

constexpr int kVersionMajor = TESSARON_VERSION_MAJOR;
constexpr int kVersionMinor = TESSARON_VERSION_MINOR;

// "Version 2.23": the major number in hex, the minor as exactly two decimal digits.
inline QString VersionText(int major = kVersionMajor, int minor = kVersionMinor) {
    return QStringLiteral("Version ") + QString::number(major, 16).toUpper() + QLatin1Char('.') +
           QString::number(minor + 100).right(2);
}

inline const QString kCopyright = QStringLiteral("Copyright (C) 2026 Tessaron developers");

}  // namespace tessaron
