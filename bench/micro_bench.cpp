// Microbenchmarks of the launcher's own logic: decoding the status words,
// reading one value from files of several sizes, splitting a command line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "command_split.h"
#include "event_dispatch.h"
#include "platform.h"

namespace {

void BM_DecodeStatusWords(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(DecodeStatusWords("  0x3D 34"));
}
BENCHMARK(BM_DecodeStatusWords);

// A configuration of sections of a header and three keys with values of
// about 1,000 characters; the wanted section comes last.
std::string MakeConfig(size_t mib) {
    std::string path = "/tmp/quillmet-bench-" + std::to_string(mib) + ".ini";
    if (access(path.c_str(), R_OK) == 0) return path;
    FILE *file = fopen(path.c_str(), "w");
    const std::string value(1000, 'v');
    for (size_t written = 0, i = 0; written < mib << 20; ++i) {
        written += fprintf(file, "[SECTION_%zu]\nPROCESS=%s\nARGS=%s\nWORKFOLDER=%s\n", i, value.c_str(), value.c_str(), value.c_str());
    }
    fprintf(file, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=last\n");
    fclose(file);
    return path;
}

void BM_ReadLastSection(benchmark::State &state) {
    const std::string path = MakeConfig(state.range(0));
    char value[260];
    for (auto _ : state) PlatformReadProfileString("ALARM_BAT", "ARGS", value, sizeof value, path.c_str());
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_ReadLastSection)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ReadFirstSection(benchmark::State &state) {
    const std::string path = MakeConfig(state.range(0));
    char value[260];
    for (auto _ : state) PlatformReadProfileString("SECTION_0", "ARGS", value, sizeof value, path.c_str());
}
BENCHMARK(BM_ReadFirstSection)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_SplitCommandLine(benchmark::State &state) {
    const char *line = "\"/opt/my tools/notify\" --event \"battery alarm\" a\\\\\"b c\" -t 30";
    char storage[128];
    char *argv[64];
    for (auto _ : state) benchmark::DoNotOptimize(SplitCommandLine(line, storage, argv, 63));
}
BENCHMARK(BM_SplitCommandLine);

}  // namespace

BENCHMARK_MAIN();
