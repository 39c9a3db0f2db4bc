// A stand-in for the caster in the watchdog's tests, built under the
// caster's name so the watchdog counts it. It appends one line per start to
// "starts.log" beside itself (pid, working folder, arguments, tab-separated)
// and rewrites DIR/veskNTRIP.ini every second, as a working caster keeps its
// settings file fresh. Marker files beside it change that:
//   hang         stop rewriting the settings file (a hung event loop)
//   ignore-term  ignore SIGTERM
//   fork         start a child (named "fakechild") that sleeps; its pid
//                goes to "child-<pid>.pid"
// It ends by itself after five minutes, so a failed test leaves nothing
// behind for long.
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void append(const std::string &path, const std::string &text)
{
    if (FILE *f = std::fopen(path.c_str(), "a")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

void writeWhole(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".tmp";
    if (FILE *f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), path.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return 3;
    buf[n] = 0;
    std::string self(buf);
    const std::string here = self.substr(0, self.rfind('/'));
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return 3;

    std::string dataDir = cwd;
    std::string line = std::to_string(::getpid()) + "\t" + cwd;
    for (int i = 1; i < argc; ++i) {
        line += "\t";
        line += argv[i];
        if (std::string(argv[i]) == "--data-dir" && i + 1 < argc)
            dataDir = argv[i + 1];
    }
    append(here + "/starts.log", line + "\n");

    if (exists(here + "/ignore-term"))
        std::signal(SIGTERM, SIG_IGN);
    if (exists(here + "/fork")) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, "fakechild");
            for (int i = 0; i < 300; ++i)
                ::sleep(1);
            return 0;
        }
        append(here + "/child-" + std::to_string(::getpid()) + ".pid", std::to_string(child) + "\n");
    }

    const std::time_t started = std::time(nullptr);
    for (long k = 0; std::time(nullptr) - started < 300; ++k) {
        if (!exists(here + "/hang"))
            writeWhole(dataDir + "/veskNTRIP.ini", "[Misc]\nlastRunTimeData=" + std::to_string(k) + "\n");
        ::sleep(1);
    }
    return 0;
}
