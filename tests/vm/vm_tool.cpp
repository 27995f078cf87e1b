// The driver checks' helper inside the virtual machine (scripts/test-drivers.sh).
//
//   tessaron-vm-tool cli ARGS...        the command line, with the printer's fixed waits
//                                       shortened through the jobs' own time seam
//   tessaron-vm-tool hold DEVICE        claims a parallel port (PPCLAIM), says "held" and
//                                       keeps it until stdin closes or the process ends
//   tessaron-vm-tool lpflags DEVICE     the printer device's flags (LPGETFLAGS), in hex
//   tessaron-vm-tool settle DEVICE      reads the port's status register a few times
//
// The emulated parallel port lowers BUSY only as its status register is read, where a real
// printer lowers it by itself; "settle" stands in for the printer between two jobs.
// Never installed: the programs themselves have no way to shorten the printer's waits.

#include "cli/CliRunner.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/lp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The printer needs 5 s to prepare its flash and more to write it; a fiftieth keeps every
// wait in its order while a check takes seconds.
constexpr double kWaitScale = 0.02;

int usage() {
    std::fputs("usage: tessaron-vm-tool cli ARGS... | hold DEVICE | lpflags DEVICE | settle DEVICE\n",
               stderr);
    return 2;
}

#ifdef Q_OS_LINUX
int failed(const char* what, const char* device) {
    std::fprintf(stderr, "tessaron-vm-tool: %s %s: %s\n", what, device, std::strerror(errno));
    return 1;
}

int hold(const char* device) {
    const int fd = ::open(device, O_RDWR);
    if (fd < 0) return failed("cannot open", device);
    if (::ioctl(fd, PPCLAIM) != 0) return failed("cannot claim", device);
    std::puts("held");
    std::fflush(stdout);
    char c = 0;
    while (::read(0, &c, 1) > 0) {
    }
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    return 0;
}

int lpFlags(const char* device) {
    const int fd = ::open(device, O_WRONLY | O_NONBLOCK);
    if (fd < 0) return failed("cannot open", device);
    int flags = 0;
    if (::ioctl(fd, LPGETFLAGS, &flags) != 0) return failed("LPGETFLAGS", device);
    std::printf("%x\n", static_cast<unsigned>(flags));
    ::close(fd);
    return 0;
}

int settle(const char* device) {
    const int fd = ::open(device, O_RDWR);
    if (fd < 0) return failed("cannot open", device);
    if (::ioctl(fd, PPCLAIM) != 0) return failed("cannot claim", device);
    unsigned char status = 0;
    for (int i = 0; i < 4; ++i) ::ioctl(fd, PPRSTATUS, &status);
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    std::printf("%02x\n", status);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const QByteArray verb = argv[1];
#ifdef Q_OS_LINUX
    if (verb == "hold" && argc == 3) return hold(argv[2]);
    if (verb == "lpflags" && argc == 3) return lpFlags(argv[2]);
    if (verb == "settle" && argc == 3) return settle(argv[2]);
#endif
    if (verb != "cli") return usage();

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    tessaron::cli::CliContext ctx;
    ctx.programDir = QCoreApplication::applicationDirPath();
    ctx.waitScale = kWaitScale;
    ctx.catchSignals = true;
    const int code = tessaron::cli::runCli(QCoreApplication::arguments().mid(2), out, err, ctx);
    out.flush();
    err.flush();
    return code;
}
