/*
 * Finds the serial ports, parallel ports and printer devices of the machine and prints them
 * grouped by kind, each with whether the user may open it. listPorts gathers the entries: serial
 * ports from Qt's port list, with USB numbers from sysfs on Linux where Qt has none, parallel
 * ports from the parport folder under proc, and lp devices under dev and dev/usb. The Linux-only
 * parts are left out elsewhere, where only serial ports are listed and a device counts as openable
 * when it exists. PortsRoots sets where proc, sys and dev are looked up, so the listing can be
 * pointed at another tree. printPorts writes the three sections in fixed order, with "none" under
 * an empty one.
 */
#include "cli/PortsList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tessaron::cli {

namespace {

#ifdef Q_OS_LINUX
// Empty when the file cannot be opened; at most 4096 bytes are read, and surrounding space is
// trimmed.
QString readFirstLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(f.readLine(4096)).trimmed();
}

// Names in a folder that end in a number and match a pattern, in the order a person counts
// them (lp2 before lp10).
QStringList matching(const QString& dir, const QString& pattern) {
    const QRegularExpression re(pattern);
    static const QRegularExpression number(QStringLiteral("(\\d+)$"));
    QStringList names;
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (re.match(name).hasMatch()) names << name;
    // Names sort by their trailing number, e.g. lp10, lp2, lp1 become lp1, lp2, lp10; a name with
    // no trailing digits gets key 0, and equal numbers fall back to plain text order. A missing
    // folder gives no names.
    auto key = [](const QString& name) { return number.match(name).captured(1).toLongLong(); };
    std::sort(names.begin(), names.end(), [&key](const QString& a, const QString& b) {
        const qint64 ka = key(a);
        const qint64 kb = key(b);
        return ka != kb ? ka < kb : a < b;
    });
    return names;
}
#endif

// Whether this user may open the device for reading and writing (or writing only), and if
// not, why and which group may.
void judgeAccess(PortEntry& e, bool read) {
#ifdef Q_OS_LINUX
    const QByteArray path = QFile::encodeName(e.device);
    const int mode = W_OK | (read ? R_OK : 0);
    // Asks for write access, plus read when the device is read too; success ends the check.
    if (::access(path.constData(), mode) == 0) {
        e.mayOpen = true;
        return;
    }
    // errno is saved at once, before later calls can change it.
    const int error = errno;
    e.reason = QString::fromLocal8Bit(std::strerror(error));
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return;
    const mode_t needed = S_IWGRP | (read ? S_IRGRP : 0);
    // A group is named only when its bits grant what is needed and it is not group 0, e.g.
    // crw-rw---- with group dialout suggests dialout; when stat fails only the reason is kept.
    if ((st.st_mode & needed) != needed || st.st_gid == 0) return;
    if (const struct group* g = ::getgrgid(st.st_gid)) e.group = QString::fromLocal8Bit(g->gr_name);
#else
    Q_UNUSED(read);
    e.mayOpen = QFileInfo::exists(e.device);
#endif
}

#ifdef Q_OS_LINUX
// A USB adapter's vendor and product numbers from the kernel, for systems where the device
// manager keeps no record of them (a container, a rescue system).
QString usbIdsFromSys(const QString& sys, const QString& name, QString* product) {
    // From the tty's device folder it climbs up to five levels to the first one holding both
    // idVendor and idProduct, and returns them lowercased as "vendor:product"; the product name is
    // set only then.
    QString dir = QFileInfo(sys + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
                      .canonicalFilePath();
    for (int up = 0; up < 5 && !dir.isEmpty() && dir != QLatin1String("/"); ++up) {
        const QString vendor = readFirstLine(dir + QStringLiteral("/idVendor"));
        const QString model = readFirstLine(dir + QStringLiteral("/idProduct"));
        if (!vendor.isEmpty() && !model.isEmpty()) {
            *product = readFirstLine(dir + QStringLiteral("/product"));
            return vendor.toLower() + QLatin1Char(':') + model.toLower();
        }
        dir = QFileInfo(dir).path();
    }
    return {};
}
#endif

void listSerial(const PortsRoots& roots, QList<PortEntry>& out) {
    if (!roots.serialFromQt) return;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry e;
        e.kind = PortEntry::Kind::Serial;
        e.device = info.systemLocation();
        e.description = info.description();
        // The maker is appended unless the description already names it, with a comma only when
        // there is a description to follow.
        if (!info.manufacturer().isEmpty() && !e.description.contains(info.manufacturer()))
            e.description += (e.description.isEmpty() ? QString() : QStringLiteral(", ")) +
                             info.manufacturer();
        // Each number is four hex digits, zero-padded: a vendor of 0x67b shows as 067b.
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            e.usbIds = QStringLiteral("%1:%2")
                           .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                           .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
#ifdef Q_OS_LINUX
        if (e.usbIds.isEmpty()) {
            QString product;
            e.usbIds = usbIdsFromSys(roots.sys, info.portName(), &product);
            if (e.description.isEmpty()) e.description = product;
        }
#endif
        judgeAccess(e, true);
        out << e;
    }
}

#ifdef Q_OS_LINUX
void listParallel(const PortsRoots& roots, QList<PortEntry>& out) {
    const QString base = roots.proc + QStringLiteral("/sys/dev/parport");
    for (const QString& name : matching(base, QStringLiteral("^parport\\d+$"))) {
        const QString dir = base + QLatin1Char('/') + name;
        PortEntry e;
        e.kind = PortEntry::Kind::Parallel;
        e.device = roots.dev + QLatin1Char('/') + name;
        bool ok = false;
        // Only the first field of base-addr is used, taken as decimal and shown in upper-case hex:
        // 888 is shown as 378.
        const int address = readFirstLine(dir + QStringLiteral("/base-addr")).section(QLatin1Char('\t'), 0, 0)
                                .section(QLatin1Char(' '), 0, 0)
                                .toInt(&ok);
        if (ok) e.baseAddress = QString::number(address, 16).toUpper();
        e.modes = readFirstLine(dir + QStringLiteral("/modes"));
        const QString active = readFirstLine(dir + QStringLiteral("/devices/active"));
        // "none" means no driver holds the port; anything else is shown as its holder.
        if (active != QLatin1String("none")) e.holder = active;
        if (QFileInfo::exists(e.device))
            judgeAccess(e, true);
        else
            e.reason = QStringLiteral("no device node: the ppdev driver is not loaded");
        out << e;
    }
}

void listPrinters(const PortsRoots& roots, QList<PortEntry>& out) {
    // Printers are looked for in dev and dev/usb; access is judged for writing only.
    for (const QString& dir : {roots.dev, roots.dev + QStringLiteral("/usb")}) {
        for (const QString& name : matching(dir, QStringLiteral("^lp\\d+$"))) {
            PortEntry e;
            e.kind = PortEntry::Kind::Printer;
            e.device = dir + QLatin1Char('/') + name;
            judgeAccess(e, false);
            out << e;
        }
    }
}

#endif

// Builds e.g. "you may not open it (Permission denied): join the lp group (...)", each part only
// when known.
QString accessText(const PortEntry& e) {
    if (e.mayOpen) return QStringLiteral("you may open it");
    QString text = QStringLiteral("you may not open it");
    if (!e.reason.isEmpty()) text += QStringLiteral(" (%1)").arg(e.reason);
    if (!e.group.isEmpty())
        text += QStringLiteral(": join the %1 group (sudo usermod -aG %1 USER, then log in again)")
                    .arg(e.group);
    return text;
}

}  // namespace

QList<PortEntry> listPorts(const PortsRoots& roots) {
    QList<PortEntry> ports;
    listSerial(roots, ports);
#ifdef Q_OS_LINUX
    listParallel(roots, ports);
    listPrinters(roots, ports);
#endif
    return ports;
}

void printPorts(const QList<PortEntry>& ports, QTextStream& out) {
    const struct {
        PortEntry::Kind kind;
        const char* title;
    } sections[] = {
        {PortEntry::Kind::Serial, "Serial ports (--serial DEVICE):"},
        {PortEntry::Kind::Parallel, "Parallel ports for direct access (--parallel LPTn --direct):"},
        {PortEntry::Kind::Printer, "Printer devices (--parallel DEVICE):"},
    };
    for (const auto& section : sections) {
        out << section.title << '\n';
        // Counts the entries of the section, so an empty one prints "none".
        int shown = 0;
        for (const PortEntry& e : ports) {
            if (e.kind != section.kind) continue;
            QStringList parts;
            if (!e.description.isEmpty()) parts << e.description;
            if (!e.usbIds.isEmpty()) parts << QStringLiteral("USB %1").arg(e.usbIds);
            if (e.kind == PortEntry::Kind::Parallel) {
                parts << (e.baseAddress.isEmpty() ? QStringLiteral("no base address")
                                                  : QStringLiteral("base address %1").arg(e.baseAddress));
                if (!e.modes.isEmpty()) parts << QStringLiteral("modes %1").arg(e.modes);
                parts << (e.holder.isEmpty() ? QStringLiteral("free")
                                             : QStringLiteral("held by %1").arg(e.holder));
            }
            parts << accessText(e);
            out << "  " << e.device << ": " << parts.join(QStringLiteral(", ")) << '\n';
            ++shown;
        }
        if (shown == 0) out << "  none\n";
    }
    out.flush();
}

}  // namespace tessaron::cli
