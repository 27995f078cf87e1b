#pragma once

// Permission checks that mean something when the tests run as root: root may open and
// write nearly anything whatever its permission bits.

#include <QByteArray>
#include <QString>

#include <functional>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tessaron::test {

// What runUnprivileged gives back when this machine cannot make a process "nobody".
inline const QString kCannotDropPrivileges = QStringLiteral("<cannot become nobody>");

// Runs the action as a user without privileges and returns the text it gives back: in a
// child process that becomes "nobody" when the test runs as root (root may open any device
// whatever its permissions), directly otherwise. "<...>" when that cannot be done.
inline QString runUnprivileged(const std::function<QString()>& action) {
    if (::geteuid() != 0) return action();
    int channel[2];
    if (::pipe(channel) != 0) return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child < 0) return QStringLiteral("<no fork>");
    if (child == 0) {
        ::close(channel[0]);
        const uid_t nobody = 65534;
        QByteArray out = kCannotDropPrivileges.toUtf8();
        if (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0)
            out = action().toUtf8();
        qsizetype at = 0;
        while (at < out.size()) {
            const ssize_t n =
                ::write(channel[1], out.constData() + at, static_cast<size_t>(out.size() - at));
            if (n <= 0) break;
            at += n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray in;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buf, sizeof buf);
        if (n > 0) {
            in.append(buf, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(in);
}

}  // namespace tessaron::test

#endif  // Q_OS_UNIX
