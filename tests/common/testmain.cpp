// The main() of a folder's test program: "<program> <folder>_<name> [Qt Test
// arguments...]" runs that one registered test.
#include "testmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vesktest {

namespace {

// Fills one shared map from test name to run function through Registration objects that are built
// before main() starts; main() then looks its first argument up in that map and calls the match.
// The map is a local static, so it exists as soon as the first registration needs it, whatever
// order the source files are initialised in. An unknown name prints the list of tests and ends
// with code 2.
std::map<std::string, RunFunction> &registry()
{
    static std::map<std::string, RunFunction> tests;
    return tests;
}

// ".../tests/caster/tst_relay.cpp" -> "caster_relay"
std::string testName(const char *sourceFile)
{
    std::string path(sourceFile);
    const auto slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder;
    // slash > 0 keeps slash - 1 from wrapping for a path such as /tst_a.cpp, whose folder stays
    // empty.
    if (slash != std::string::npos && slash > 0) {
        const auto before = path.find_last_of('/', slash - 1);
        folder = path.substr(before == std::string::npos ? 0 : before + 1,
                             slash - (before == std::string::npos ? 0 : before + 1));
    }
    if (file.rfind("tst_", 0) == 0)
        file.erase(0, 4);
    const auto dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file.erase(dot);
    return folder + "_" + file;
}

} // namespace

Registration::Registration(const char *sourceFile, RunFunction run)
{
    const std::string name = testName(sourceFile);
    // emplace() leaves an existing entry alone and reports false, so a name clash ends the program
    // before main() runs.
    if (!registry().emplace(name, run).second) {
        std::fprintf(stderr, "test %s is registered twice\n", name.c_str());
        std::abort();
    }
}

} // namespace vesktest

int main(int argc, char **argv)
{
    const auto &tests = vesktest::registry();
    const auto found = argc >= 2 ? tests.find(argv[1]) : tests.end();
    if (found == tests.end()) {
        std::fprintf(stderr, "usage: %s TEST [Qt Test arguments...]\ntests:\n", argv[0]);
        for (const auto &t : tests)
            std::fprintf(stderr, "  %s\n", t.first.c_str());
        return 2;
    }
    // The test sees the program name it would have as a program of its own.
    std::string program(argv[0]);
    const auto slash = program.find_last_of('/');
    program = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + found->first;
    std::vector<char *> args;
    args.push_back(&program[0]);
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    // Closes the list as argv requires; argc - 1 below does not count it.
    args.push_back(nullptr);
    return found->second(argc - 1, args.data());
}
