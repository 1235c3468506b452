#pragma once

// Command-line flags and timing shared by the result-service benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

// One flag: a count ("--groups N"), a folder ("--dir DIR") or a switch ("--keep").
struct BenchFlag {
    const char* name;
    size_t* count = nullptr;
    std::filesystem::path* folder = nullptr;
    bool* on = nullptr;
};

// Sets the flags from the command line; prints the usage and exits on anything else.
inline void ParseBenchFlags(int argc, char** argv, const std::vector<BenchFlag>& flags) {
    for (int i = 1; i < argc; ++i) {
        const BenchFlag* match = nullptr;
        for (const BenchFlag& flag : flags)
            if (std::strcmp(argv[i], flag.name) == 0)
                match = &flag;
        const bool hasValue = i + 1 < argc;
        if (match && match->on) {
            *match->on = true;
        } else if (match && match->count && hasValue) {
            *match->count = std::strtoull(argv[++i], nullptr, 10);
        } else if (match && match->folder && hasValue) {
            *match->folder = argv[++i];
        } else {
            std::string usage;
            for (const BenchFlag& flag : flags)
                usage += std::string(" [") + flag.name + (flag.on ? "" : flag.count ? " N" : " DIR") + "]";
            std::fprintf(stderr, "usage: %s%s\n", argv[0], usage.c_str());
            std::exit(2);
        }
    }
}

inline double MillisecondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time (user and system) of the whole process so far, in ms: on a shared machine it moves less with
// the load than the wall clock does.
inline double ProcessCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
