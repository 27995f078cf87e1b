/*
 * Shared helpers for the benchmark drivers: process clocks, peak-memory reads, a one-line machine
 * description, an operator that keeps message boxes as text, and stdout printing. ResultLine
 * collects "key=value" tokens, turning spaces in values into underscores, so that resultValue can
 * later split a RESULT line on spaces and get any value back. say, printFigure and
 * ResultLine::print flush after each write, which keeps output from several places in order.
 */
#include "BenchSupport.h"

#include <QFile>
#include <QTextStream>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <ctime>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tessaron::bench {

std::int64_t wallNs() {
    using namespace std::chrono;
    // The epoch of steady_clock is unspecified, so only the difference between two calls means
    // anything.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t cpuNs() {
#ifdef Q_OS_UNIX
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    auto ns = [](const timeval& t) {
        // For example, tv_sec 1 and tv_usec 500000 give 1,500,000,000 ns.
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 +
               static_cast<std::int64_t>(t.tv_usec) * 1000;
    };
    return ns(ru.ru_utime) + ns(ru.ru_stime);
#else
    // Clock ticks are scaled by a whole-number factor; CLOCKS_PER_SEC of 1000000 gives 1000 ns per
    // tick.
    return static_cast<std::int64_t>(std::clock()) * (1000000000 / CLOCKS_PER_SEC);
#endif
}

std::int64_t maxRssKiB() {
#ifdef Q_OS_UNIX
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<std::int64_t>(ru.ru_maxrss);  // KiB on Linux
#else
    return 0;
#endif
}

std::int64_t highWaterKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    const QString all = QString::fromLatin1(status.readAll());
    for (const QString& line : all.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("VmHWM:")))
            return line.mid(6).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
    return 0;
}

QString machineText() {
    QString model;
    // /proc files report no size: read to the end rather than asking atEnd().
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString all = QString::fromLocal8Bit(cpuinfo.readAll());
        for (const QString& line : all.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("model name"))) {
                // Takes every field after the first colon, so colons inside the model name are
                // kept.
                model = line.section(QLatin1Char(':'), 1).trimmed();
                break;
            }
        }
    }
    long online = QThread::idealThreadCount();
#ifdef Q_OS_UNIX
    // On Unix the count of online processors replaces Qt's idea of the thread count.
    online = ::sysconf(_SC_NPROCESSORS_ONLN);
#endif
    QString text = QStringLiteral("%1 cores online").arg(online);
    if (!model.isEmpty()) text += QStringLiteral(", ") + model;
    return text;
}

MsgResult KeepingOperator::MsgBox(const QString& text, const QString& title, MsgIcon, MsgButtons) {
    QString flat = text;
    // Keeps each message on one line. The answer is always Ok, whatever buttons were asked for.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    messages << title + QStringLiteral(": ") + flat;
    return MsgResult::Ok;
}

void say(const QString& text) {
    QTextStream out(stdout);
    out << text;
    out.flush();
}

void printFigure(const QString& name, const QString& value, const QString& unit) {
    QString dotted = QStringLiteral("  ") + name + QLatin1Char(' ');
    while (dotted.size() < 52) dotted += QLatin1Char('.');
    QTextStream out(stdout);
    out << dotted << ' ' << value;
    if (!unit.isEmpty()) out << ' ' << unit;
    out << '\n';
    out.flush();
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

ResultLine& ResultLine::add(const QString& key, const QString& value) {
    QString v = value;
    // Keeps the value a single space-free token, so "Intel Xeon" becomes "Intel_Xeon".
    v.replace(QLatin1Char(' '), QLatin1Char('_'));
    pairs_ << key + QLatin1Char('=') + v;
    return *this;
}

ResultLine& ResultLine::add(const QString& key, double value, int decimals) {
    return add(key, fixed(value, decimals));
}

ResultLine& ResultLine::add(const QString& key, std::int64_t value) {
    return add(key, QString::number(value));
}

QString ResultLine::text() const {
    return QStringLiteral("RESULT ") + bench_ + QLatin1Char(' ') + pairs_.join(QLatin1Char(' '));
}

void ResultLine::print() const {
    QTextStream out(stdout);
    out << text() << '\n';
    out.flush();
}

QString resultValue(const QString& line, const QString& key) {
    const QString lead = key + QLatin1Char('=');
    // The lead includes '=', so key "a" does not match "ab=1". The first match wins.
    for (const QString& part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (part.startsWith(lead)) return part.mid(lead.size());
    return {};
}

}  // namespace tessaron::bench
