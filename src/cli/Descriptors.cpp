#include "cli/Descriptors.h"

#include <QDir>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace tessaron::cli {

#ifdef Q_OS_UNIX

// Linux's usual ceiling for a process (fs.nr_open), far past what any batch needs.
constexpr rlim_t kEnoughFiles = 1 << 20;

long raiseOpenFileLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
    // An unlimited hard limit is not one the kernel lets a soft limit reach.
    const rlim_t want = r.rlim_max == RLIM_INFINITY ? kEnoughFiles : r.rlim_max;
    if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= want) return openFileLimit();
    rlimit raised = r;
    raised.rlim_cur = want;
    ::setrlimit(RLIMIT_NOFILE, &raised);
    return openFileLimit();
}

long openFileLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
    if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur > kEnoughFiles)
        return static_cast<long>(kEnoughFiles);
    return static_cast<long>(r.rlim_cur);
}

int openDescriptorCount() {
    // Linux lists them in /proc, the BSDs and macOS in /dev/fd; the listing's own descriptor
    // is closed again once the count is taken.
    for (const char* where : {"/proc/self/fd", "/dev/fd"}) {
        const QDir dir(QString::fromLatin1(where));
        if (!dir.exists()) continue;
        const auto n = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
        if (n > 0) return static_cast<int>(n);
    }
    return -1;
}

#else

// Windows has no such limit on handles worth planning for.
long raiseOpenFileLimit() {
    return 0;
}
long openFileLimit() {
    return 0;
}
int openDescriptorCount() {
    return -1;
}

#endif

int journalDescriptors(const QString& journalLocation) {
    if (journalLocation.isEmpty()) return 0;
    if (journalLocation.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        journalLocation.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return 1;
    return 3;
}

BatchPlan planBatch(int printers, int perJob, long limit, int openNow, int reserve) {
    BatchPlan p;
    p.printers = printers;
    p.limit = limit;
    p.needed =
        static_cast<long>(std::max(0, openNow)) + reserve + static_cast<long>(printers) * perJob;
    if (limit <= 0 || perJob <= 0) {
        // No limit we know of: everything at once.
        p.atOnce = printers;
        return p;
    }
    const long room = limit - std::max(0, openNow) - reserve;
    p.atOnce = static_cast<int>(std::clamp(room / perJob, 0L, static_cast<long>(printers)));
    return p;
}

}  // namespace tessaron::cli
