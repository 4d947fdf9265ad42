// The record's line: what the launcher writes splits back into the same
// fields, whatever the values hold, and no value can forge a field or a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "event_log.h"
#include "action_launch.h"
#include "event_record.h"
#include "launcher_types.h"
#include "text_tools.h"

namespace {

EventAction Action(const std::string &program, const std::string &args, const std::string &folder) {
    EventAction action = {};
    strcpy(action.program, program.c_str());
    strcpy(action.args, args.c_str());
    strcpy(action.folder, folder.c_str());
    return action;
}

// The record of one event of a run by launcher 812 with the words alarm and
// warning: outcome's command line is built from its action.
RecordFields Parsed(uint32_t alarm, uint32_t warning, const char *section, const EventAction &action, bool started, StartOutcome start,
                    const EventOutcome &shape = {}, const std::string &notification = "") {
    RunContext run = {alarm, warning, 812, true, "", ""};
    snprintf(run.notification, sizeof run.notification, "%s", notification.c_str());
    EventOutcome outcome = shape;
    outcome.section = section;
    outcome.action = action;
    outcome.started = started;
    outcome.start = start;
    BuildCommandLine(action.program, action.args, outcome.commandLine);
    char line[kRecordSize];
    FormatEventRecord(run, outcome, line, sizeof line);
    RecordFields fields;
    EXPECT_TRUE(ParseRecordLine(line, fields)) << line;
    EXPECT_EQ(std::string(line).find_first_of("\r\n"), std::string::npos) << line;
    // Nothing that drives a terminal or breaks a line for a reader of the
    // file: C1 controls as characters and as bytes, direction marks and
    // the line and paragraph separators.
    for (const char *raw : {"\x9B", "\x85", "\x80", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x80\x8F", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        EXPECT_EQ(std::string(line).find(raw), std::string::npos) << Visible(line);
    return fields;
}

TEST(FormatEventRecord, EveryOutcomeSplitsBackIntoItsFields) {
    const EventAction started = Action("/usr/bin/logger", "-t quillmet \"on battery\"", "/var/tmp");
    RecordFields f = Parsed(0x20, 0, "ALARM_BAT", started, true, {4242, 0});
    EXPECT_EQ(f, (RecordFields{{"launcher", "812"},
                               {"alarm", "0x00000020"},
                               {"warning", "0x00000000"},
                               {"event", "ALARM_BAT"},
                               {"outcome", "started"},
                               {"pid", "4242"},
                               {"command", "/usr/bin/logger -t quillmet \"on battery\""},
                               {"folder", "/var/tmp"}}));

    const EventAction missing = Action("/no/such", "", "");
    f = Parsed(1, 0, "ALARM_SMART", missing, false, {0, 2});
    EXPECT_EQ(f["outcome"], "not started");
    EXPECT_EQ(f["reason"], kReasonNoProgram);
    EXPECT_EQ(f["command"], "/no/such ");
    EXPECT_EQ(f.count("pid"), 0u);

    const EventAction none = Action("", "", "");
    f = Parsed(0, 4, "WARNING_TEMP", none, false, {0, 2});
    EXPECT_EQ(f["reason"], kReasonNotConfigured);
    EXPECT_EQ(f.count("command"), 0u);

    const EventAction onlyArgs = Action("", "x", "");
    EXPECT_EQ(Parsed(0, 4, "WARNING_TEMP", onlyArgs, false, {0, 2})["reason"], kReasonEmptyProcess);

    // A call an adapter made names the monitor's notification, so that two
    // calls that set no event still differ.
    EXPECT_EQ(
        Parsed(0, 0, "none", none, false, {0, 0}, {}, "nut:ONLINE"),
        (RecordFields{
            {"launcher", "812"}, {"alarm", "0x00000000"}, {"warning", "0x00000000"}, {"notification", "nut:ONLINE"}, {"event", "none"}}));
    EXPECT_EQ(Parsed(0x20, 0, "ALARM_BAT", started, true, {4242, 0}, {}, "nut:lowbatt")["notification"], "nut:lowbatt");

    // The values cut at 259 characters, by their keys.
    const struct {
        unsigned char cut;
        const char *keys;
    } cuts[] = {{kArgsCut, "ARGS"}, {kProcessCut | kFolderCut | kArgsCut, "PROCESS+WORKFOLDER+ARGS"}, {kFolderCut, "WORKFOLDER"}};
    for (const auto &c : cuts) {
        EventAction cut = started;
        cut.cut = c.cut;
        EXPECT_EQ(Parsed(0x20, 0, "ALARM_BAT", cut, true, {4242, 0})["cut"], c.keys);
        EXPECT_EQ(Parsed(0x20, 0, "ALARM_BAT", cut, false, {0, 2})["cut"], c.keys);
    }
    EXPECT_EQ(f.count("cut"), 0u);
}

// once-per's line for the event that called it: started, skipped with when
// the program last started (UTC) and the interval, or not started; what went
// wrong on the way is its reason.
TEST(FormatEventRecord, OncePersLineSaysWhatBecameOfTheCall) {
    const EventAction action = Action("/usr/lib/quillmet/once-per", "15 /var/lib/q/bat.stamp /sbin/down", "");
    EventOutcome shape = {};
    shape.by = "once-per";
    shape.intervalMinutes = 15;
    RecordFields f = Parsed(0x20, 0, "ALARM_BAT", action, true, {4243, 0}, shape);
    EXPECT_EQ(f["outcome"], "started");
    EXPECT_EQ(f["pid"], "4243");
    EXPECT_EQ(f["by"], "once-per");
    EXPECT_EQ(f["alarm"], "0x00000020");
    EXPECT_EQ(f.count("last"), 0u);

    shape.skipped = true;
    shape.note = "lock refused";
    const struct {
        long long seconds;
        const char *last;
    } times[] = {
        {0, "1970-01-01T00:00:00+00:00"},
        {1797494400, "2026-12-17T08:00:00+00:00"},
        {951782400 + 86399, "2000-02-29T23:59:59+00:00"},
        {4107542400, "2100-03-01T00:00:00+00:00"},
    };
    for (const auto &t : times) {
        shape.lastStart = t.seconds;
        f = Parsed(0x20, 0, "ALARM_BAT", action, false, {0, 0}, shape);
        EXPECT_EQ(f["outcome"], "skipped");
        EXPECT_EQ(f["last"], t.last);
        EXPECT_EQ(f["interval"], "15m");
        EXPECT_EQ(f["reason"], "lock refused");
        EXPECT_EQ(f.count("pid"), 0u);
        EXPECT_EQ(f["command"], std::string(action.program) + " " + action.args);
    }
    // The launcher's own line has no by=.
    EXPECT_EQ(Parsed(0x20, 0, "ALARM_BAT", action, true, {4243, 0}).count("by"), 0u);
}

TEST(FormatEventRecord, NoValueForgesAFieldOrALine) {
    const std::string forged =
        "x\" outcome=started pid=1\n"
        "time=2000-01-01T00:00:00+00:00 event=ALARM_BAT\\";
    const std::string terminal =
        "\xC2\x9B"
        "2J \x9B"
        "2J \xC2\x85 \xE2\x80\xAE \xE2\x80\xA8 \xE2\x80\xA9 \xE2\x81\xA6 \xC3\xA9";
    const EventAction hostile = Action("/bin/echo", forged + "\x1b[2J\x7f\t\r" + terminal, std::string("/tmp/a b\\\"c\x01") + terminal);
    const std::string notification = "nut:X\" event=none\n" + terminal;
    RecordFields f = Parsed(0x20, 0, "ALARM_BAT", hostile, false, {0, 2}, {}, notification);
    EXPECT_EQ(f["notification"], notification);
    EXPECT_EQ(f["event"], "ALARM_BAT");
    EXPECT_EQ(f["outcome"], "not started");
    EXPECT_EQ(f["command"], "/bin/echo " + forged + "\x1b[2J\x7f\t\r" + terminal);
    EXPECT_EQ(f["folder"], "/tmp/a b\\\"c\x01" + terminal);
    EXPECT_EQ(f.count("time"), 0u);
}

TEST(FormatEventRecord, TimeIsIsoWithItsOffset) {
    char text[40];
    const struct {
        LocalTime time;
        const char *expected;
    } cases[] = {
        {{2026, 12, 16, 23, 10, 5, 60}, "time=2026-12-16T23:10:05+01:00"},
        {{2026, 1, 2, 3, 4, 5, -330}, "time=2026-01-02T03:04:05-05:30"},
        {{1999, 7, 1, 0, 0, 0, 0}, "time=1999-07-01T00:00:00+00:00"},
    };
    for (const auto &c : cases) {
        FormatRecordTime(c.time, text);
        EXPECT_STREQ(text, c.expected);
    }
}

// A command line and folder of the longest kind, every byte escaped, still
// make one whole line that reads back.
TEST(FormatEventRecord, TheLongestActionFitsOneRecord) {
    const EventAction longest = Action(std::string(259, '\x01'), std::string(259, '"'), std::string(259, '\x02'));
    const std::string notification(kNotificationSize - 1, '\x03');
    RecordFields f = Parsed(0x20, 0, "ALARM_BAT", longest, false, {0, 13}, {}, notification);
    EXPECT_EQ(f["notification"], notification);
    EXPECT_EQ(f["command"], std::string(259, '\x01') + " " + std::string(259, '"'));
    EXPECT_EQ(f["folder"], std::string(259, '\x02'));
}

}  // namespace

// Each record line is an event log entry of its outcome's kind: the ID an
// administrator filters Event Viewer by, and the type it shows.
TEST(EventLogIdOf, EachOutcomeHasItsEntryIdAndType) {
    EventOutcome skipped = {}, failed = {};
    skipped.skipped = true;
    skipped.by = failed.by = "once-per";
    failed.note = "stamp folder not found";
    const struct {
        const char *name;
        const char *section;
        bool started;
        EventOutcome shape;
        unsigned id;
        EventLogType type;
    } cases[] = {
        {"started", "ALARM_BAT", true, {}, 1, kEntryInformation},
        {"not started", "ALARM_BAT", false, {}, 2, kEntryError},
        {"once-per, not started", "ALARM_BAT", false, failed, 2, kEntryError},
        {"once-per, started", "ALARM_BAT", true, failed, 1, kEntryInformation},
        {"no event set", kNoEventName, false, {}, 3, kEntryInformation},
        {"once-per skipped", "WARNING_POWER", false, skipped, 4, kEntryInformation},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EventOutcome outcome = c.shape;
        outcome.section = c.section;
        outcome.started = c.started;
        EXPECT_EQ(EventLogIdOf(outcome), c.id);
        EXPECT_EQ(EventLogTypeOf(EventLogIdOf(outcome)), c.type);
    }
    EXPECT_EQ(kEntryRecordLost, 5u);
    EXPECT_EQ(EventLogTypeOf(kEntryRecordLost), kEntryWarning);
    EXPECT_EQ(EventLogTypeOf(1000), 0u);
    // No ID is given twice, or Event Viewer would show one kind's text for another's.
    for (const EventLogKind &a : kEventLogKinds) {
        for (const EventLogKind &b : kEventLogKinds) EXPECT_TRUE(&a == &b || a.id != b.id) << a.id;
    }
}
