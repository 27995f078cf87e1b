// Runs one command and writes its resource use to a file: "exit=0 maxrss_kib=12345
// user_ms=120 sys_ms=40".
//
// A process inherits, in its ru_maxrss, the resident size its parent had when it forked, so
// a load started straight from a larger benchmark process would report that process's size
// instead of its own. This launcher is small and has nothing else to do: what it reports for
// its child is the child's own peak.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "Usage: bench-rusage OUTFILE -- COMMAND [ARGS...]\n");
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("bench-rusage: fork");
        return 2;
    }
    if (pid == 0) {
        ::execv(argv[3], argv + 3);
        std::perror("bench-rusage: exec");
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) {
        std::perror("bench-rusage: wait4");
        return 2;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000L + t.tv_usec / 1000L; };
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror("bench-rusage: result file");
        return 2;
    }
    std::fprintf(out, "exit=%d maxrss_kib=%ld user_ms=%ld sys_ms=%ld\n", code, ru.ru_maxrss,
                 ms(ru.ru_utime), ms(ru.ru_stime));
    std::fclose(out);
    return code;
}
