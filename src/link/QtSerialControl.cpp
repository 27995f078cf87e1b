#include "link/QtSerialControl.h"

#include "link/LinkTexts.h"

#include <QFile>
#include <QStringList>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tessaron {

QtSerialControl::~QtSerialControl() {
    if (port_.isOpen()) port_.close();
}

QString QtSerialControl::deviceFor(int port) {
    const QString override =
        qEnvironmentVariable(qPrintable(QStringLiteral("TESSARON_COM%1").arg(port)));
    if (!override.isEmpty()) return override;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

std::optional<QtSerialControl::LineSettings> QtSerialControl::parseSettings(
    const QString& settings) {
    const QStringList parts = settings.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0) return std::nullopt;

    const QString parity = parts[1].trimmed().toUpper();
    if (parity == QLatin1String("N"))
        s.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("O"))
        s.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("E"))
        s.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("M"))
        s.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("S"))
        s.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;

    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8) return std::nullopt;
    s.dataBits = static_cast<QSerialPort::DataBits>(bits);

    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        s.stopBits = QSerialPort::OneStop;
    else if (stop == QLatin1String("1.5"))
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == QLatin1String("2"))
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

int QtSerialControl::bitsPerSecond() const {
    const auto s = parseSettings(settings_);
    return s ? s->baud : 9600;
}

void QtSerialControl::setPortOpen(bool open) {
    if (!open) {
        // Whatever the driver still holds goes out while the port closes; the printer has
        // had its settling time before the link closes.
        if (port_.isOpen()) port_.close();
        port_.clearError();
        return;
    }
    if (port_.isOpen()) return;

    const QString device = deviceFor(commPort_);
    const auto line = parseSettings(settings_);
    if (!line) throw PortError(linktext::kSerialBadSettings.arg(settings_, device));

    port_.setPortName(device);
    port_.setBaudRate(line->baud);
    port_.setParity(line->parity);
    port_.setDataBits(line->dataBits);
    port_.setStopBits(line->stopBits);
    // The printer paces the data through its DSR line, which the link watches itself.
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        QString text = linktext::kSerialCannotOpen.arg(device, port_.errorString());
#ifdef Q_OS_LINUX
        // Qt names a busy or locked port a permission error too: ask the system whether
        // this user may use the device at all.
        if (port_.error() == QSerialPort::PermissionError &&
            ::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 &&
            (errno == EACCES || errno == EPERM))
            text += QStringLiteral("\r\n") + linktext::kSerialPermissionHint;
#endif
        port_.clearError();
        throw PortError(text);
    }
    port_.clearError();
    device_ = device;
}

void QtSerialControl::dropErrorUnlessGone() {
    const auto error = port_.error();
    if (error == QSerialPort::NoError) return;
    const QString why = port_.errorString();
    port_.clearError();
    if (error == QSerialPort::ResourceError)
        throw PortError(linktext::kSerialFailed.arg(device_, why));
}

void QtSerialControl::setDTREnable(bool on) {
    // The line only exists while the port is open; opening raises it anyway.
    if (!port_.isOpen()) return;
    port_.clearError();
    // A device without modem lines (a pseudo-terminal) refuses; that is no failure of ours.
    port_.setDataTerminalReady(on);
    dropErrorUnlessGone();
}

bool QtSerialControl::dsrHolding() {
    if (!port_.isOpen()) throw PortError(linktext::kSerialNotOpen);
    port_.clearError();
    const QSerialPort::PinoutSignals lines = port_.pinoutSignals();
    if (port_.error() != QSerialPort::NoError) {
        // No modem lines to read: no printer says it is ready.
        dropErrorUnlessGone();
        return false;
    }
    return lines.testFlag(QSerialPort::DataSetReadySignal);
}

void QtSerialControl::pull() {
    // Zero timeout: takes only what the driver already holds. "Nothing there" is reported
    // as a time-out error, which means nothing here.
    port_.waitForReadyRead(0);
    port_.clearError();
}

void QtSerialControl::push() {
#ifdef Q_OS_WIN
    port_.waitForBytesWritten(0);
#else
    if (port_.bytesToWrite() > 0) port_.flush();
#endif
    // A driver queue that is full for the moment refuses with "try again"; the bytes stay in
    // Qt's buffer, are counted as waiting, and go out at the next push.
    port_.clearError();
}

int QtSerialControl::inBufferCount() {
    if (!port_.isOpen()) return 0;
    pull();
    return static_cast<int>(port_.bytesAvailable());
}

void QtSerialControl::clearInBuffer() {
    if (!port_.isOpen()) return;
    port_.clear(QSerialPort::Input);
    port_.clearError();
}

QByteArray QtSerialControl::input() {
    if (!port_.isOpen()) return {};
    pull();
    return port_.readAll();
}

std::int64_t QtSerialControl::outBufferCount() {
    if (!port_.isOpen()) throw PortError(linktext::kSerialNotOpen);
    push();
    std::int64_t waiting = port_.bytesToWrite();
#ifdef Q_OS_LINUX
    // Qt counts only its own buffer; the driver's queue is what still has to cross the line.
    int queued = 0;
    if (::ioctl(port_.handle(), TIOCOUTQ, &queued) == -1)
        throw PortError(
            linktext::kSerialFailed.arg(device_, QString::fromLocal8Bit(std::strerror(errno))));
    waiting += queued;
#endif
    return waiting;
}

void QtSerialControl::clearOutBuffer() {
    if (!port_.isOpen()) return;
    port_.clear(QSerialPort::Output);
    port_.clearError();
}

void QtSerialControl::output(const QByteArray& bytes) {
    if (!port_.isOpen()) throw PortError(linktext::kSerialNotOpen);
    port_.clearError();
    if (port_.write(bytes) != bytes.size()) {
        const QString why = port_.errorString();
        port_.clearError();
        throw PortError(linktext::kSerialFailed.arg(device_, why));
    }
    push();
}

}  // namespace tessaron
