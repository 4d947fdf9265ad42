// Any bytes as arguments and command lines: quoting and splitting round-trip,
// and no command line overruns the launcher's fixed buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "action_launch.h"
#include "command_split.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

// A vector quoted by the Windows rules and split again comes back equal.
void CheckRoundTrip(const std::string &input) {
    std::vector<std::string> args(1);
    for (char c : input) {
        if (c == '\x01')
            args.emplace_back();
        else if (c != '\0')
            args.back() += c;
    }
    char line[4096] = "program";
    for (const std::string &arg : args) {
        if (!AppendQuotedArgument(arg.c_str(), line, sizeof line)) return;  // too long to test
    }
    static char storage[4096];
    static char *argv[4096];
    int count = SplitCommandLine(line, storage, argv, 4095);
    Check(count == static_cast<int>(args.size()) + 1 && strcmp(argv[0], "program") == 0);
    for (size_t i = 0; i < args.size(); ++i) Check(args[i] == argv[i + 1]);
}

// Any two values make one line of both, whole, that splits within bounds.
void CheckLine(const std::string &input) {
    size_t cut = input.find('\n');
    std::string program = input.substr(0, cut).substr(0, kValueSize - 1);
    std::string args = cut == std::string::npos ? "" : input.substr(cut + 1).substr(0, kValueSize - 1);
    program = program.substr(0, program.find('\0'));
    args = args.substr(0, args.find('\0'));
    char line[kCommandLineSize];
    BuildCommandLine(program.c_str(), args.c_str(), line);
    Check(line == program + " " + args);
    char storage[kCommandLineSize];
    char *argv[kCommandLineSize / 2 + 2];
    int count = SplitCommandLine(line, storage, argv, kCommandLineSize / 2 + 1);
    Check(count >= 1 && count <= kCommandLineSize / 2 + 1 && argv[count] == nullptr);
    char name[kCommandLineSize];
    ProgramNameOf(line, name);
    Check(strlen(name) <= strlen(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    CheckRoundTrip(input);
    CheckLine(input);
    return 0;
}
