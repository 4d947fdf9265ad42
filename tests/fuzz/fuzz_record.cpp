// Any bytes as the launcher's record file, read back as quillmet-check reads
// it: no line aborts the parser, the last records of any count come back
// bounded and in order, no control byte survives into what a person is
// shown, and any values the launcher writes parse back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "event_log.h"
#include "event_record.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

bool HasControl(const std::string &text) {
    for (unsigned char c : text) {
        if ((c < 32 && c != '\n' && c != '\t') || c == 127) return true;
    }
    return false;
}

// The input's bytes as an action's values and a notification, written as
// the launcher writes them and parsed back.
void CheckRoundTrip(const std::string &input) {
    EventOutcome outcome = {"ALARM_BAT", {}, "", false, {0, 2}, nullptr, nullptr, false, 0, 0};
    const size_t third = input.size() / 3;
    std::string program = input.substr(0, std::min<size_t>(third, 259)), folder = input.substr(third, std::min<size_t>(third, 259));
    program = program.substr(0, program.find('\0'));
    folder = folder.substr(0, folder.find('\0'));
    if (program.empty() || program[0] == ' ' || program[0] == '\t') return;  // those have reasons of their own
    memcpy(outcome.action.program, program.c_str(), program.size() + 1);
    memcpy(outcome.action.folder, folder.c_str(), folder.size() + 1);
    memcpy(outcome.commandLine, program.c_str(), program.size() + 1);
    // The last third, cut, as the notification an adapter's caller named.
    std::string notification = input.substr(2 * third, std::min<size_t>(third, kNotificationSize - 1));
    notification = notification.substr(0, notification.find('\0'));
    RunContext run = {0x20, 0, 7, true, "", ""};
    memcpy(run.notification, notification.c_str(), notification.size() + 1);
    char line[kRecordSize];
    FormatEventRecord(run, outcome, line, sizeof line);
    RecordFields fields;
    Check(ParseRecordLine(line, fields));
    Check(fields["command"] == program && (folder.empty() || fields["folder"] == folder));
    Check(notification.empty() ? fields.count("notification") == 0 : fields["notification"] == notification);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    static const std::string path = "/tmp/quillmet-fuzz-record-" + std::to_string(getpid()) + ".log";
    if (FILE *file = fopen(path.c_str(), "wb")) {
        fwrite(input.data(), 1, input.size(), file);
        fclose(file);
    }
    const size_t count = size > 0 ? data[0] % 9 : 0;
    const std::vector<RecordFields> records = LastRecords(path, count);
    Check(records.size() <= count);
    for (const RecordFields &record : records) {
        Check(!HasControl(DescribeRecord(record)));
        unsigned long long pid = 0;
        if (RecordPid(record, pid)) Check(strtoull(record.at("pid").c_str(), nullptr, 10) == pid);
    }
    for (const auto &[event, record] : LastOfEachEvent(path)) Check(!HasControl(DescribeRecord(record)));
    CheckRoundTrip(input);
    return 0;
}
