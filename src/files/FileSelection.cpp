#include "files/FileSelection.h"

#include "files/FileTexts.h"
#include "settings/Text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

namespace tessaron {

namespace {

// Length in bytes of a firmware file we can read, or nothing when there is no such file,
// it is not a plain file (a folder, a device, a pipe) or we may not read it: the transfer
// would fail on it later, in front of the printer.
std::optional<qint64> readableLength(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.size();
}

}  // namespace

QString displayNameOf(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')),
                                   path.lastIndexOf(QLatin1Char('\\')));
    return trimBlanks(path.mid(cut + 1));
}

QString careerCaption(int entry, const QString& path) {
    QString name = displayNameOf(path);
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QLatin1Char('&') + QString::number(entry, 16).toUpper() + QStringLiteral(") ") + name;
}

void FileSelection::MnuFileOpen_Click(const QString& chosenPath, const QString& chosenName) {
    op_.SetVisible(Ctl::LblLoadTime, false);
    if (chosenPath.isEmpty()) return;
    Accept(chosenPath, chosenName.isNull() ? displayNameOf(chosenPath) : chosenName);
}

bool FileSelection::Accept(const QString& path, const QString& displayName) {
    op_.SetCaption(Ctl::LblFileName, displayName);
    g_.FirmwareFile = path;
    const std::optional<qint64> length = readableLength(path);
    if (!length) {
        refuse();
        return false;
    }
    // While it is being accepted FirmwareSize briefly holds the plain length; a length
    // beyond its range is far outside the window anyway.
    g_.FirmwareSize = static_cast<std::int32_t>(
        std::min<qint64>(*length, std::numeric_limits<std::int32_t>::max()));
    op_.SetCaption(Ctl::LblFileSize,
                   numberWithLeadingBlank(*length / 1000) + filetext::kKbytes);
    const qint64 step = *length / 100 + 110;
    g_.FirmwareSize =
        static_cast<std::int32_t>(std::min<qint64>(step, std::numeric_limits<std::int32_t>::max()));
    op_.SetVisible(Ctl::LblFileSize, true);
    op_.SetEnabled(Ctl::CmdStart, true);
    op_.SetEnabled(Ctl::ChkAddSerialNo, true);
    op_.SetEnabled(Ctl::TxtSerialNo, true);
    const bool acceptable = g_.FirmwareSize >= kMinStep && g_.FirmwareSize <= kMaxStep;
    // A file refused for its size still goes to the top of the history.
    Career_File_Set();
    if (!acceptable) {
        refuse();
        return false;
    }
    return true;
}

void FileSelection::refuse() {
    op_.MsgBox(filetext::kCannotOpen, filetext::kOpenErrorTitle, MsgIcon::Warning,
               MsgButtons::OkCancel);
    op_.SetCaption(Ctl::LblFileName, filetext::kNoFile);
    op_.SetVisible(Ctl::LblFileSize, false);
    g_.FirmwareFile.clear();
    g_.FirmwareSize = 0;
    op_.SetEnabled(Ctl::CmdStart, false);
    op_.SetEnabled(Ctl::ChkAddSerialNo, false);
    op_.SetEnabled(Ctl::TxtSerialNo, false);
}

void FileSelection::Career_File_Set() {
    auto& entry = g_.CareerFile;
    // Never more than the five entries the list has room for.
    g_.CareerCount = std::min<std::uint8_t>(g_.CareerCount, 5);
    if (!g_.Starting) {
        if (g_.CareerCount == 0) {
            entry[1] = g_.FirmwareFile;
            g_.CareerCount = 1;
        } else {
            int p = 0;
            for (int i = 1; i <= g_.CareerCount; ++i) {
                if (entry[i].compare(g_.FirmwareFile, Qt::CaseInsensitive) == 0) {
                    p = i;
                    break;
                }
            }
            if (p == 0) {
                if (g_.CareerCount == 5) g_.CareerCount = 4;  // the oldest entry goes
                for (int i = g_.CareerCount; i >= 1; --i) entry[i + 1] = entry[i];
                entry[1] = g_.FirmwareFile;
                ++g_.CareerCount;
            } else if (p > 1) {
                for (int i = p - 1; i >= 1; --i) entry[i + 1] = entry[i];
                entry[1] = g_.FirmwareFile;  // in the letter case just chosen
            }
            // p == 1: the newest entry stays as it was stored, letter case included.
        }
    }
    op_.SetVisible(Ctl::SepaFC, true);
    for (int k = 1; k <= g_.CareerCount; ++k) {
        op_.SetCaption(careerItem(k - 1), careerCaption(k, entry[k]));
        op_.SetVisible(careerItem(k - 1), true);
    }
}

void FileSelection::MnuFileCar_Click(int index) {
    // Only the five items exist; the window never offers another number.
    if (index < 0 || index > 4) return;
    op_.SetVisible(Ctl::LblLoadTime, false);
    const QString path = g_.CareerFile[index + 1];
    g_.FirmwareFile = path;
    Accept(path, displayNameOf(path));
}

void FileSelection::MnuSetClrCar_Click() {
    op_.SetVisible(Ctl::LblLoadTime, false);
    for (int k = 1; k <= 5; ++k) {
        g_.CareerFile[k].clear();
        op_.SetVisible(careerItem(k - 1), false);
    }
    op_.SetVisible(Ctl::SepaFC, false);
    g_.CareerCount = 0;
}

}  // namespace tessaron
