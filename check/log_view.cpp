// The record is read as hostile input: a file another account could have
// written, or system log lines anyone may send, is said to be so.
#include <cstdio>

#include "check_access.h"
#include "check_system.h"
#include "event_log.h"
#include "file_check.h"
#include "log_view.h"
#include "text_tools.h"

namespace {

// --log with LOG=syslog. Any local user can send a line tagged quillmet: from
// the journal, only the entries whose trusted fields say the launcher beside
// the configuration wrote them, as root or the monitor's account; from a
// syslog file, which keeps no such fields, the lines with a warning.
int PrintSystemLog(const std::string &path, const Options &options) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const LauncherIdentity launcher = {RealPath(folder + "/quillmet"), JudgingAccount().uid};
    std::string entries, tagged;
    if (ReadJournal("_EXE=" + launcher.exe, 1000, entries)) {
        size_t forged = 0;
        const std::vector<RecordFields> records = TrustedJournalRecords(entries, launcher, static_cast<size_t>(options.logCount), forged);
        printf("the records in the journal that %s wrote as root or uid %u:\n", Visible(launcher.exe).c_str(), launcher.uid);
        if (records.empty()) printf("none yet\n");
        for (const RecordFields &record : records) printf("%s\n", DescribeRecord(record).c_str());
        if (ReadJournal("SYSLOG_IDENTIFIER=quillmet", 1000, tagged)) TrustedJournalRecords(tagged, launcher, 0, forged);
        if (forged > 0) {
            printf(
                "not shown: %zu of the last entries tagged quillmet, written by other programs or accounts "
                "(anyone may send such a line, e.g. with logger -t quillmet)\n",
                forged);
        }
        return 0;
    }
    printf(
        "the records go to the system log, and there is no journal here to tell the launcher's own; where "
        "rsyslog keeps it, in /var/log/syslog. These lines are not authenticated: any local user can write a line "
        "tagged quillmet (logger -t quillmet), so a line below may be forged:\n");
    for (const RecordFields &record : LastSystemLogRecords("/var/log/syslog", static_cast<size_t>(options.logCount))) {
        printf("%s\n", DescribeRecord(record).c_str());
    }
    return 0;
}

// --log with LOG=eventlog, on Windows. Any program may write an entry under
// the launcher's source name, so what is shown is not authenticated. A
// system that keeps no entry at all (Wine's event log keeps none) is said
// to be one, rather than to hold no record.
int PrintEventLog(const Options &options) {
    std::vector<EventLogEntry> entries;
    std::string why;
    if (!ReadApplicationLog(20000, entries, why)) {
        printf("the records go to the Application event log, which cannot be read here: %s\n", Visible(why).c_str());
        return 1;
    }
    if (entries.empty()) {
        printf(
            "the records go to the Application event log, source %s, but this system's event log gave no entry at all, of any "
            "source: it keeps none (Wine's, for one, keeps nothing), so no record can be read back here\n",
            kEventSourceName);
        return 1;
    }
    printf(
        "the records in the Application event log under the source %s (any program may write under that name, so a line "
        "below may be forged):\n",
        kEventSourceName);
    const std::vector<RecordFields> records = EventLogRecords(entries, static_cast<size_t>(options.logCount));
    if (records.empty()) printf("none yet\n");
    for (const RecordFields &record : records) printf("%s\n", DescribeRecord(record).c_str());
    return 0;
}

}  // namespace

int PrintLog(const std::string &path, const Options &options) {
    const CheckedFile f = CheckFile(path);
    const std::string &log = f.lint.log.value;
    if (log.empty()) {
        printf("no record is kept: LOG of [Quillmet] is not set in %s\n", Visible(path).c_str());
        return 1;
    }
    if (kTarget == Target::kWindows && log == kEventLogName) return PrintEventLog(options);
    if (kTarget == Target::kWindows && log == kSystemLogName) {
        printf("no record is kept: LOG=syslog names no log on Windows; set LOG=eventlog for the Application event log\n");
        return 1;
    }
    if (log == kSystemLogName) return PrintSystemLog(path, options);
    const std::string notOwn = WhyNotTheLaunchersLog(log);
    if (!notOwn.empty()) {
        printf("%s is not the launcher's record, which it would never write there: %s\n", Visible(log).c_str(), Visible(notOwn).c_str());
        return 1;
    }
    const std::vector<RecordFields> records = LastRecords(log, static_cast<size_t>(options.logCount));
    if (records.empty()) printf("no record in %s yet\n", Visible(log).c_str());
    for (const RecordFields &record : records) printf("%s\n", DescribeRecord(record).c_str());
    // No log file at all is a problem to say, not a quiet success.
    return KindOf(log) == FileKind::kRegular ? 0 : 1;
}
