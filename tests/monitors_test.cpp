// The real monitors of Debian drive the launcher through the lines the docs
// ship: NUT's upsd and upsmon on a dummy UPS, monit as its own account, and
// smartd's hook with the environment smartd documents. Every daemon runs on
// files and a port of the test's own and is stopped by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "monitor_files.h"
#include "notify_adapter.h"
#include "test_support.h"

namespace {

const char kInstalled[] = "/usr/lib/quillmet/";

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A shipped example file, with the install folder replaced by the test's.
std::string Example(const std::string &name, const std::string &bin) {
    const std::string text = ReadFileText(std::string(QUILLMET_SOURCE_DIR) + "/examples/monitors/" + name);
    EXPECT_FALSE(text.empty()) << name;
    return Replace(text, kInstalled, bin + "/");
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Polls until done() holds, up to seconds; says how long it took.
bool WaitUntil(const std::function<bool()> &done, int seconds, double *took = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (took) *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

std::vector<RecordFields> RecordLines(const std::string &log) {
    std::vector<RecordFields> lines;
    const std::string text = ReadFileText(log);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        RecordFields fields;
        EXPECT_TRUE(ParseRecordLine(text.substr(at, end - at), fields)) << text.substr(at, end - at);
        lines.push_back(fields);
    }
    return lines;
}

std::vector<std::string> TextLines(const std::string &path) {
    std::vector<std::string> lines;
    const std::string text = ReadFileText(path);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
    return lines;
}

std::string Shell(const std::string &command) {
    std::string output;
    EXPECT_EQ(CommandOutput(command, output), 0) << command << "\n" << output;
    return output;
}

bool IsRoot() { return geteuid() == 0; }

// A folder tree the monitor's account can reach: the test's folder opened to
// all, a bin folder of root's with the programs and the configuration, and
// an out folder the account owns for the record and what the action saw.
class Monitor : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { BecomeSubreaper(); }

    void SetUpTree(const std::string &account) {
        base_ = dir_.path();
        bin_ = base_ + "/bin";
        out_ = base_ + "/out";
        ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
        for (const std::string &d : {bin_, out_}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        Shell("chown " + account + " '" + out_ + "'");
        std::vector<std::string> programs = {"quillmet", "once-per"};
        for (const NotifyAdapter *adapter : kNotifyAdapters) programs.push_back(adapter->name);
        for (const std::string &program : programs) CopyExecutable(std::string(QUILLMET_BUILD_DIR) + "/" + program, bin_ + "/" + program);
        // The action: who ran it, for which event, what the monitor said and
        // which notification the adapter named.
        WriteFile(bin_ + "/act",
                  "#!/bin/sh\necho \"$(id -un) $QUILLMET_EVENT $QUILLMET_ALARM $QUILLMET_WARNING "
                  "${NOTIFYTYPE:-$MONIT_EVENT}${QUILLMET_NOTIFICATION:+ $QUILLMET_NOTIFICATION}\" >> '" +
                      out_ + "/ran'\n");
        ASSERT_EQ(chmod((bin_ + "/act").c_str(), 0755), 0);
    }

    // Every event runs the action; LOG is the account's own file.
    void WriteConfiguration(const std::string &extra = "") {
        std::string ini = "[Quillmet]\nLOG=" + out_ + "/record.log\n";
        for (const EventRow &row : kEventTable) ini += "[" + std::string(row.section) + "]\nPROCESS=" + bin_ + "/act\n";
        WriteFile(bin_ + "/Quillmet.INI", ini + extra);
    }

    std::vector<RecordFields> Records() { return RecordLines(out_ + "/record.log"); }
    std::vector<std::string> Ran() { return TextLines(out_ + "/ran"); }

    TempDir dir_;
    std::string base_, bin_, out_;
};

// upsmon as Debian runs it: a root parent and a child as nut that runs
// NOTIFYCMD, here with the shipped lines. The UPS goes on battery, gets a
// low battery, comes back, loses its driver and gets it back: exactly the
// mapped actions run, once each, as nut, each told its event, and every
// notification leaves its line.
class Nut : public Monitor {
  protected:
    void SetUp() override {
        if (!IsRoot() || access("/lib/nut/upsd", X_OK) != 0 || access("/lib/nut/upsmon", X_OK) != 0) {
            GTEST_SKIP() << "NUT's upsd and upsmon (nut-server, nut-client) and root are needed";
        }
        SetUpTree("nut:nut");
        conf_ = base_ + "/conf";
        state_ = base_ + "/state";
        ASSERT_EQ(mkdir(conf_.c_str(), 0750), 0);
        ASSERT_EQ(mkdir(state_.c_str(), 0770), 0);
        Shell("chown nut:nut '" + state_ + "' && chgrp nut '" + conf_ + "'");
        port_ = std::to_string(FreePort());
        SetStatus("OL");
        WriteFile(conf_ + "/ups.conf", "[dummy]\ndriver = dummy-ups\nport = " + conf_ + "/dummy.dev\ndesc = \"test\"\npollinterval = 1\n");
        WriteFile(conf_ + "/upsd.conf", "LISTEN 127.0.0.1 " + port_ + "\n");
        WriteFile(conf_ + "/upsd.users", "[watcher]\npassword = test-only\nupsmon secondary\n");
        WriteFile(conf_ + "/upsmon.conf", "RUN_AS_USER nut\nMONITOR " + Ups() +
                                              " 0 watcher test-only secondary\nMINSUPPLIES 0\n"
                                              "SHUTDOWNCMD \"/bin/true\"\nPOLLFREQ 3\nPOLLFREQALERT 1\nPOWERDOWNFLAG " +
                                              state_ + "/killpower\n" + NotifyLines());
        Shell("chgrp nut '" + conf_ + "'/*.conf '" + conf_ + "'/upsd.users && chmod 0640 '" + conf_ + "'/*.conf '" + conf_ +
              "'/upsd.users");
        WriteConfiguration();
        started_ = true;
        // upsmon keeps its pid file in /run/nut whatever the environment says,
        // and refuses to start beside another: it gets a /run/nut of its own.
        Nut_(
            "upsdrvctl start >/dev/null 2>&1 && /lib/nut/upsd >/dev/null 2>&1 && "
            "unshare --mount --propagation private sh -c "
            "'mkdir -p /run/nut && mount -t tmpfs -o mode=0770 tmpfs /run/nut && chgrp nut /run/nut && exec " +
            Isolate() +
            "/lib/nut/upsmon' "
            ">/dev/null 2>&1");
        ASSERT_TRUE(WaitUntil([&] { return !Child().empty(); }, 60)) << "upsmon's child did not start";
        parent_ = ParentOf(Child());
    }

    // What upsmon is started through in its private mount namespace.
    virtual std::string Isolate() const { return ""; }

    // What upsmon.conf says about notifications: the shipped lines.
    virtual std::string NotifyLines() { return Example("upsmon.conf", bin_); }

    static std::string ParentOf(const std::string &pid) {
        std::string parent;
        CommandOutput("ps -o ppid= -p " + pid, parent);
        const size_t first = parent.find_first_not_of(' ');
        return first == std::string::npos ? "" : parent.substr(first, parent.find('\n') - first);
    }

    void TearDown() override {
        if (!started_) return;
        std::string output;
        // upsmon by its own process: its pid file is in its own namespace.
        const std::string child = Child();
        if (!parent_.empty()) CommandOutput("kill -TERM " + parent_ + " " + child + " 2>/dev/null", output);
        if (!WaitUntil([&] { return Child().empty(); }, 30)) CommandOutput("kill -KILL " + child + " 2>/dev/null", output);
        // upssched's timer process, when one still waits.
        for (const std::string &pid : Mine("upssched")) CommandOutput("kill -KILL " + pid + " 2>/dev/null", output);
        CommandOutput(Env() + " sh -c '/lib/nut/upsd -c stop; upsdrvctl stop' >/dev/null 2>&1", output);
        // Whatever did not stop on request.
        CommandOutput("for f in '" + state_ + "'/*.pid; do [ -f \"$f\" ] && kill -9 $(cat \"$f\") 2>/dev/null; done; true", output);
        ReapDescendants();
    }

    std::string Ups() const { return "dummy@127.0.0.1:" + port_; }

    // The daemons' clean environment, started from /, as their units do.
    std::string Env() const {
        return "cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin NUT_CONFPATH='" + conf_ + "' NUT_STATEPATH='" + state_ +
               "' NUT_ALTPIDPATH='" + state_ + "'";
    }

    void Nut_(const std::string &commands) { Shell(Env() + " sh -c '" + Replace(commands, "'", "'\\''") + "'"); }

    // The dummy driver reads the file again when its mtime changes, in whole
    // seconds: two changes within one second would look like one, so every
    // file gets a later second than the one before.
    void SetStatus(const std::string &status) {
        const std::string next = conf_ + "/dummy.dev.new";
        WriteFile(next, "ups.status: " + status + "\n");
        ASSERT_EQ(chmod(next.c_str(), 0644), 0);
        statusTime_ = std::max(time(nullptr), statusTime_ + 1);
        const struct timeval times[2] = {{statusTime_, 0}, {statusTime_, 0}};
        ASSERT_EQ(utimes(next.c_str(), times), 0);
        ASSERT_EQ(rename(next.c_str(), (conf_ + "/dummy.dev").c_str()), 0);
    }

    // upsmon's unprivileged child: the process that runs NOTIFYCMD.
    // Another test's upsmon may run too: this one's has this configuration
    // folder in its environment.
    std::string Child() const {
        const std::vector<std::string> pids = Mine("upsmon");
        return pids.empty() ? "" : pids[0];
    }

    // The processes of nut named program with this configuration folder in
    // their environment.
    std::vector<std::string> Mine(const std::string &program) const {
        std::string pids;
        std::vector<std::string> mine;
        CommandOutput("pgrep -u nut -x " + program, pids);
        const std::string variable = "NUT_CONFPATH=" + conf_ + std::string(1, '\0');
        for (size_t at = 0, end; (end = pids.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string pid = pids.substr(at, end - at);
            if (ReadFileText("/proc/" + pid + "/environ").find(variable) != std::string::npos) mine.push_back(pid);
        }
        return mine;
    }

    // Makes the change, then waits for its notification's line (two poll
    // intervals are 6 s; a busy machine is given a minute) and returns it.
    RecordFields Notified(const std::function<void()> &change, size_t linesBefore, const std::string &what) {
        change();
        double took = 0;
        EXPECT_TRUE(WaitUntil([&] { return Records().size() > linesBefore; }, 60, &took)) << what << ": no line in the record";
        printf("%s: its line after %.1f s\n", what.c_str(), took);
        const std::vector<RecordFields> lines = Records();
        return lines.size() > linesBefore ? lines[linesBefore] : RecordFields();
    }

    std::string conf_, state_, port_, parent_;
    time_t statusTime_ = 0;
    bool started_ = false;
};

TEST_F(Nut, EachNotificationRunsItsMappedActionOnceAsNut) {
    struct Step {
        std::string what;
        std::function<void()> change;
        std::string event;  // the record's event for it
    };
    const std::vector<Step> steps = {
        {"ONBATT", [&] { SetStatus("OB"); }, "WARNING_POWER"},
        {"LOWBATT", [&] { SetStatus("OB LB"); }, "ALARM_BAT"},
        {"ONLINE", [&] { SetStatus("OL"); }, "none"},
        {"COMMBAD", [&] { Nut_("upsdrvctl stop >/dev/null 2>&1"); }, "none"},
        {"COMMOK", [&] { Nut_("upsdrvctl start >/dev/null 2>&1"); }, "none"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        RecordFields line = Notified(steps[i].change, i, steps[i].what);
        EXPECT_EQ(line["event"], steps[i].event) << steps[i].what;
        EXPECT_EQ(line["notification"], "nut:" + steps[i].what);
        if (steps[i].event != "none") {
            EXPECT_EQ(line["outcome"], "started") << steps[i].what;
        }
    }
    EXPECT_EQ(Ran(), (std::vector<std::string>{"nut WARNING_POWER 0x00000000 0x00000010 ONBATT nut:ONBATT",
                                               "nut ALARM_BAT 0x00000020 0x00000000 LOWBATT nut:LOWBATT"}));
    EXPECT_EQ(Records().size(), steps.size()) << "a notification ran the launcher twice";
    // The checker, judging as the process that runs NOTIFYCMD, agrees.
    std::string json;
    CommandOutput(std::string(QUILLMET_BUILD_DIR) + "/quillmet-check --json --monitor " + Child() + " --config '" + bin_ + "/Quillmet.INI'",
                  json);
    EXPECT_NE(json.find("\"user\": \"nut\""), std::string::npos) << json;
    EXPECT_EQ(json.find("\"verdict\": \"no-start\""), std::string::npos) << json;
    std::string report;
    EXPECT_EQ(
        CommandOutput(std::string(QUILLMET_BUILD_DIR) + "/quillmet-check --monitor " + Child() + " --config '" + bin_ + "/Quillmet.INI'",
                      report),
        0)
        << report;
    // upsmon's root process is not the one that runs NOTIFYCMD: given it, the
    // checker judges its child, and says so.
    CommandOutput(std::string(QUILLMET_BUILD_DIR) + "/quillmet-check --monitor " + parent_ + " --config '" + bin_ + "/Quillmet.INI'",
                  report);
    EXPECT_NE(report.find("runs as root and its child process " + Child() + " as another account"), std::string::npos) << report;
    EXPECT_NE(report.find("judged as:     the monitor (process " + Child() + "), account nut "), std::string::npos) << report;
    // The checker finds the wiring in upsmon.conf itself and agrees, as nut.
    EXPECT_EQ(CommandOutput(std::string(QUILLMET_BUILD_DIR) + "/quillmet-check --monitors --upsmon-conf '" + conf_ +
                                "/upsmon.conf' --upssched-conf /nonexistent --smartd-conf /nonexistent --monit-conf /nonexistent",
                            report),
              0)
        << report;
    EXPECT_NE(report.find("monitor:       upsmon (running), " + conf_ + "/upsmon.conf line "), std::string::npos) << report;
    EXPECT_NE(report.find("judged as:     the account nut ("), std::string::npos) << report;
}

// upsmon runs upssched, which runs nut-notify with the shipped lines: a
// timer's name is the type. upssched's timer process keeps the NOTIFYTYPE of
// the notification that started it, so a timer that another notification
// starts later still names its own type only in the argument. The wiring
// the administrator tried: a LOWBATT timer while ONBATT's timer waits, and
// ONLINE cancelling ONBATT's.
class Upssched : public Nut {
  protected:
    void SetUp() override {
        if (access("/sbin/upssched", X_OK) != 0) GTEST_SKIP() << "upssched (nut-client) is needed";
        Nut::SetUp();
    }

    // upsmon's lines with upssched in nut-notify's place, as the example
    // says; upssched.conf as shipped, but for the LOWBATT timer.
    std::string NotifyLines() override {
        std::string conf = Example("upssched.conf", bin_);
        EXPECT_NE(conf.find("AT LOWBATT * EXECUTE lowbatt\n"), std::string::npos);
        WriteFile(conf_ + "/upssched.conf", Replace(conf, "AT LOWBATT * EXECUTE lowbatt\n", "AT LOWBATT * START-TIMER lowbatt 1\n"));
        std::string lines;
        for (size_t at = 0, end; (end = conf.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = conf.substr(at, end - at);
            if (line.rfind("#   ", 0) == 0) lines += line.substr(4) + "\n";
        }
        EXPECT_NE(lines.find("NOTIFYCMD /sbin/upssched\n"), std::string::npos) << lines;
        return lines;
    }
};

TEST_F(Upssched, ATimerStartsTheEventOfItsNameAndACancelledOneNothing) {
    const auto onBattery = std::chrono::steady_clock::now();
    const int onbattTimer = 30;  // the shipped line's seconds
    struct Step {
        std::string what;
        std::function<void()> change;
        std::string notification, event;  // the record's line for it
    };
    const std::vector<Step> steps = {
        // ONBATT only starts the 30 s timer: no line yet. LOWBATT's timer
        // runs in the process ONBATT's started.
        {"ONBATT, then LOWBATT",
         [&] {
             SetStatus("OB");
             // upssched waits with ONBATT's timer in a process of its own.
             ASSERT_TRUE(WaitUntil([&] { return !Mine("upssched").empty(); }, 60)) << "no timer process after ONBATT";
             SetStatus("OB LB");
         },
         "nut:lowbatt", "ALARM_BAT"},
        {"ONLINE", [&] { SetStatus("OL"); }, "nut:online", "none"},
    };
    // ONBATT came before LOWBATT's line: its timer is due by then and 30 s.
    std::chrono::steady_clock::time_point lowBattery;
    for (size_t i = 0; i < steps.size(); ++i) {
        RecordFields line = Notified(steps[i].change, i, steps[i].what);
        if (i == 0) lowBattery = std::chrono::steady_clock::now();
        EXPECT_EQ(line["notification"], steps[i].notification) << steps[i].what;
        EXPECT_EQ(line["event"], steps[i].event) << steps[i].what;
    }
    const double online = std::chrono::duration<double>(std::chrono::steady_clock::now() - onBattery).count();
    ASSERT_LT(online, onbattTimer) << "ONLINE came after ONBATT's timer was due: nothing here tells whether it cancelled it";
    // ONBATT's timer would have run by now had ONLINE not cancelled it.
    std::this_thread::sleep_until(lowBattery + std::chrono::seconds(onbattTimer + 2));
    EXPECT_EQ(Records().size(), steps.size()) << ReadFileText(out_ + "/record.log");
    EXPECT_EQ(Ran(), std::vector<std::string>{"nut ALARM_BAT 0x00000020 0x00000000 ONBATT nut:lowbatt"});
    // The dry run of the timer that ran, as the process that ran it, on
    // these files: what started, and no warning about the wiring.
    std::string report;
    EXPECT_EQ(
        CommandOutput(std::string(QUILLMET_BUILD_DIR) + "/quillmet-check --config '" + bin_ + "/Quillmet.INI' --upsmon-conf '" + conf_ +
                          "/upsmon.conf' --upssched-conf '" + conf_ + "/upssched.conf' --monitor " + Child() + " --nut lowbatt",
                      report),
        0)
        << report;
    EXPECT_NE(report.find("ALARM_BAT       would start       " + bin_ + "/act\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("warning Q"), std::string::npos) << report;
}

// upsmon runs upssched only for a type whose NOTIFYFLAG has EXEC: with
// LOWBATT's taken away, its AT line never fires, and --monitors says so and
// lists no timer for it, where it said nothing.
class UpsschedWithoutExec : public Upssched {
  protected:
    std::string NotifyLines() override {
        const std::string lines = Upssched::NotifyLines();
        EXPECT_NE(lines.find("NOTIFYFLAG LOWBATT SYSLOG+EXEC\n"), std::string::npos) << lines;
        return Replace(lines, "NOTIFYFLAG LOWBATT SYSLOG+EXEC\n", "NOTIFYFLAG LOWBATT SYSLOG\n");
    }
};

TEST_F(UpsschedWithoutExec, ATypeWithoutExecNeverReachesNutNotifyAndTheCheckerSaysSo) {
    SetStatus("OB");
    ASSERT_TRUE(WaitUntil([&] { return !Mine("upssched").empty(); }, 60)) << "no timer process after ONBATT";
    SetStatus("OB LB");
    // upsd has the low battery, and upsmon, polling each second on battery,
    // has seen it well before lowbatt's 1 s timer would have ended.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::string status;
            CommandOutput("upsc " + Ups() + " ups.status 2>/dev/null", status);
            return status == "OB LB\n";
        },
        60))
        << "upsd never had the low battery";
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(Records().empty()) << ReadFileText(out_ + "/record.log");
    // ONLINE's word runs at once, and is the only line.
    RecordFields line = Notified([&] { SetStatus("OL"); }, 0, "ONLINE");
    EXPECT_EQ(line["notification"], "nut:online");
    EXPECT_EQ(Records().size(), 1u) << ReadFileText(out_ + "/record.log");
    EXPECT_TRUE(Ran().empty());
    std::string report;
    EXPECT_EQ(CommandOutput(std::string(QUILLMET_BUILD_DIR) + "/quillmet-check --monitors --upsmon-conf '" + conf_ +
                                "/upsmon.conf' --upssched-conf '" + conf_ +
                                "/upssched.conf' --smartd-conf /nonexistent --monit-conf /nonexistent",
                            report),
              1)
        << report;
    EXPECT_NE(report.find("warning Q123: " + conf_ + "/upssched.conf line "), std::string::npos) << report;
    EXPECT_NE(report.find(": AT LOWBATT passes lowbatt, but " + conf_ + "/upsmon.conf: NOTIFYFLAG LOWBATT is SYSLOG, without EXEC"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("timers:        onbatt fsd replbatt online\n"), std::string::npos) << report;
}

// monit as its own account runs the shipped check; while it fails monit
// calls again every 5 cycles, and once-per holds the action to one run.
class Monit : public Monitor {
  protected:
    void SetUp() override {
        if (!IsRoot() || access("/usr/bin/monit", X_OK) != 0) GTEST_SKIP() << "monit and root are needed";
        SetUpTree("nobody:nogroup");
        const std::string stamps = base_ + "/stamps";
        ASSERT_EQ(mkdir(stamps.c_str(), 0700), 0);
        Shell("chown nobody:nogroup '" + stamps + "'");
        // The check's program: exits with the status the test writes.
        status_ = base_ + "/status";
        WriteFile(status_, "0\n");
        ASSERT_EQ(chmod(status_.c_str(), 0644), 0);
        WriteFile(bin_ + "/check-temperature", "#!/bin/sh\nexit $(cat '" + status_ + "')\n");
        ASSERT_EQ(chmod((bin_ + "/check-temperature").c_str(), 0755), 0);
        std::string ini = Example("Quillmet.INI.monit", bin_);
        ini = Replace(Replace(ini, "/var/lib/quillmet/monit", stamps), "/usr/local/sbin/cool-down", bin_ + "/act");
        WriteFile(bin_ + "/Quillmet.INI", "[Quillmet]\nLOG=" + out_ + "/record.log\n" + ini);
        rc_ = out_ + "/monitrc";
        const std::string check = Replace(Example("monitrc", bin_), "/usr/local/sbin/check-temperature", bin_ + "/check-temperature");
        WriteFile(rc_, "set daemon 1\nset pidfile " + out_ + "/monit.pid\nset statefile " + out_ + "/monit.state\nset idfile " + out_ +
                           "/monit.id\nset logfile " + out_ + "/monit.log\n" + check);
        Shell("chown nobody:nogroup '" + rc_ + "' && chmod 0600 '" + rc_ + "'");
        started_ = true;
        Shell(AsMonit() + " -c '" + rc_ + "' >'" + out_ + "/monit.start' 2>&1");
    }

    void TearDown() override {
        if (!started_) return;
        std::string output;
        CommandOutput(AsMonit() + " -c '" + rc_ + "' quit >/dev/null 2>&1", output);
        CommandOutput("[ -f '" + out_ + "/monit.pid' ] && kill -9 $(cat '" + out_ + "/monit.pid') 2>/dev/null; true", output);
        ReapDescendants();
    }

    std::string AsMonit() const {
        return "cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME='" + out_ + "' monit";
    }

    std::string status_, rc_;
    bool started_ = false;
};

TEST_F(Monit, AFailingCheckRunsTheActionOnceWhileMonitRepeats) {
    WriteFile(status_, "2\n");
    double took = 0;
    ASSERT_TRUE(WaitUntil([&] { return !Ran().empty(); }, 90, &took)) << ReadFileText(out_ + "/monit.log");
    printf("the action ran %.1f s after the check began to fail\n", took);
    // The launcher's lines (it started once-per) and once-per's own, one for
    // each call, saying whether it started the action.
    auto lines = [&](bool byOncePer) {
        std::vector<RecordFields> found;
        for (RecordFields &line : Records()) {
            if (line["event"] == "ALARM_TEMP" && line.count("by") == (byOncePer ? 1u : 0u)) found.push_back(line);
        }
        return found;
    };
    ASSERT_TRUE(WaitUntil([&] { return lines(false).size() >= 3; }, 90)) << ReadFileText(out_ + "/monit.log");
    WriteFile(status_, "0\n");
    const size_t calls = lines(false).size();
    EXPECT_TRUE(WaitUntil([&] { return lines(true).size() >= calls; }, 60)) << ReadFileText(out_ + "/record.log");
    const std::vector<RecordFields> oncePer = lines(true);
    ASSERT_GE(oncePer.size(), 3u);
    EXPECT_EQ(oncePer[0].at("outcome"), "started");
    for (size_t i = 1; i < oncePer.size(); ++i) {
        EXPECT_EQ(oncePer[i].at("outcome"), "skipped") << i;
        EXPECT_EQ(oncePer[i].at("interval"), "15m") << i;
        EXPECT_EQ(oncePer[i].at("alarm"), "0x00000004") << i;
    }
    EXPECT_EQ(Ran(), std::vector<std::string>{"nobody ALARM_TEMP 0x00000004 0x00000000 Status failed"});
}

// monit's rc grammar as monit itself reads it: each snippet is one that
// monit -t accepts, and what the reader finds is what monit says it would
// run (a program that exists, or, named with its quotes, one that does not)
// and the account and group it names.
TEST(MonitGrammar, TheReaderFindsWhatMonitAccepts) {
    if (!IsRoot() || access("/usr/bin/monit", X_OK) != 0) GTEST_SKIP() << "monit and root are needed";
    TempDir dir;
    const std::string program = dir.path() + "/quillmet", rc = dir.path() + "/monitrc";
    WriteFile(program, "#!/bin/sh\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::string p = program;
    const struct {
        std::string exec;
        std::vector<std::string> words;  // what the reader finds monit runs: the program, then its words
        bool runs;
        std::string account, group;
    } rows[] = {
        {"exec \"" + p + " 4 0\"", {p, "4", "0"}, true, "", ""},
        {"EXEC \"" + p + " 4 0\" AS UID nobody", {p, "4", "0"}, true, "nobody", ""},
        {"exec \"" + p + " 4 0\" as uid 65534 and gid 65534", {p, "4", "0"}, true, "65534", "65534"},
        {"exec \"" + p + " 4 0\"\n    as gid nogroup\n    and uid \"nobody\" repeat every 5 cycles",
         {p, "4", "0"},
         true,
         "nobody",
         "nogroup"},
        {"exec '" + p + "' '20' \"0\"", {p, "20", "0"}, true, "", ""},
        {"exec " + p, {p}, true, "", ""},
        {"exec\n    " + p, {p}, true, "", ""},
        {"exec \"" + p + " 'a b' 0\" # 20 0", {p, "a b", "0"}, true, "", ""},
        {"exec \"" + p + " 4 # 0\"", {p, "4", "#", "0"}, true, "", ""},
        // A string with blanks monit takes with its quotes as the program's name.
        {"exec\n    \"" + p + " 4 0\"", {p, "4", "0"}, false, "", ""},
        {"exec '" + p + " 4 0'", {p, "4", "0"}, false, "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.exec);
        const std::string text = "set daemon 30\nset idfile " + dir.path() +
                                 "/id\ncheck program p with path /bin/false\n  if status != 0 then " + row.exec + "\n";
        WriteFile(rc, text);
        ASSERT_EQ(chmod(rc.c_str(), 0600), 0);
        std::string said;
        EXPECT_EQ(CommandOutput("monit -t -c '" + rc + "' 2>&1", said), 0) << said;
        EXPECT_NE(said.find("Control file syntax OK"), std::string::npos) << said;
        EXPECT_EQ(said.find("Program does not exist") == std::string::npos, row.runs) << said;
        const std::vector<MonitorCall> calls = ParseMonit(text, rc);
        ASSERT_EQ(calls.size(), 1u);
        std::vector<std::string> words = CommandWords(calls[0].command);
        EXPECT_EQ(words, row.words);
        words.erase(words.begin());
        EXPECT_EQ(calls[0].words, words);
        EXPECT_EQ(calls[0].ignored.empty(), row.runs) << calls[0].ignored;
        EXPECT_EQ(calls[0].account, row.account);
        EXPECT_EQ(calls[0].group, row.group);
        EXPECT_EQ(calls[0].line, 4);
    }
}

// The system log's socket as the monitors' processes see it: a socket of
// the test's own, mounted on /dev/log in each daemon's private mount
// namespace, so that the machine's log is left alone. It reads the account
// that sent each line from the kernel, not from the line.
class LogSocket {
  public:
    explicit LogSocket(const std::string &path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int on = 1;
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
              setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0 && chmod(path.c_str(), 0666) == 0;
    }
    ~LogSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }
    // A script that runs its arguments with this socket as /dev/log, in the
    // mount namespace it is started in: /dev there is a folder of links to
    // the real one's entries, as /dev/log may come and go on the machine.
    std::string Script() const {
        const std::string folder = path_.substr(0, path_.rfind('/')), script = folder + "/isolate";
        WriteFile(script, "#!/bin/sh\nset -e\nmkdir -p '" + folder + "/dev'\nmount --rbind /dev '" + folder +
                              "/dev'\nmount -t tmpfs -o mode=0755 tmpfs /dev\nfor f in '" + folder + "'/dev/* '" + folder +
                              "'/dev/.[!.]*; do if [ -e \"$f\" ] && [ \"${f##*/}\" != log ]; then ln -s \"$f\" /dev/; fi; done\nln -s '" +
                              path_ + "' /dev/log\nexec \"$@\"\n");
        chmod(script.c_str(), 0755);
        return script;
    }
    // Runs command in a mount namespace of its own whose /dev/log is this socket.
    std::string Around(const std::string &command) const { return "unshare --mount --propagation private " + Script() + " " + command; }

    // The record's lines received so far, each with its sender's account.
    std::vector<std::pair<std::string, RecordFields>> &Lines() {
        char buffer[8192], control[CMSG_SPACE(sizeof(ucred))];
        for (;;) {
            iovec data = {buffer, sizeof buffer};
            msghdr message = {};
            message.msg_iov = &data, message.msg_iovlen = 1;
            message.msg_control = control, message.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(fd_, &message, MSG_DONTWAIT);
            if (got <= 0) break;
            const cmsghdr *c = CMSG_FIRSTHDR(&message);
            const std::string text(buffer, got), line = text.substr(text.find("]: ") + 3);
            RecordFields fields;
            if (c == nullptr || c->cmsg_type != SCM_CREDENTIALS || !ParseRecordLine(line, fields)) continue;
            ucred sender;
            memcpy(&sender, CMSG_DATA(c), sizeof sender);
            std::string account;
            CommandOutput("id -un " + std::to_string(sender.uid), account);
            lines_.push_back({account.substr(0, account.find('\n')), fields});
        }
        return lines_;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
    std::vector<std::pair<std::string, RecordFields>> lines_;
};

// The whole machine as the README's recipe lays it out: NUT with upssched
// (as nut) and monit (as nobody) running at once, and smartd's hook run as
// root, on one configuration, the shipped Quillmet.INI.machine, with the
// record in the system log and a stamp folder for each account in one of
// root's. Then quillmet-check --monitors judges it, and what it offers for
// a broken stamp folder, applied, leaves both monitors working.
class Machine : public Nut {
  protected:
    void SetUp() override {
        if (!IsRoot() || access("/sbin/upssched", X_OK) != 0 || access("/usr/bin/monit", X_OK) != 0 ||
            access("/usr/bin/unshare", X_OK) != 0)
            GTEST_SKIP() << "NUT with upssched, monit, unshare and root are needed";
        ASSERT_EQ(chmod(logDir_.path().c_str(), 0755), 0);
        ASSERT_TRUE(log_.ok()) << "no socket for the system log";
        Nut::SetUp();
        if (HasFatalFailure()) return;
        // The configuration as shipped, its programs the test's action; a
        // timer mapped by its key in [nut-notify].
        std::string ini = Example("Quillmet.INI.machine", bin_);
        for (const char *program : {"/usr/local/sbin/cool-down", "/usr/local/sbin/shutdown-soon", "/usr/bin/logger"})
            ini = Replace(ini, program, bin_ + "/act");
        ini = Replace(ini, "/var/lib/quillmet", base_ + "/lib");
        WriteFile(bin_ + "/Quillmet.INI", ini + "\n[nut-notify]\nshutdown-soon=20 0\n");
        WriteFile(bin_ + "/act", "#!/bin/sh\necho \"$(id -un) $QUILLMET_EVENT ${QUILLMET_NOTIFICATION:--}\" >> '" + out_ + "/ran'\n");
        WriteFile(out_ + "/ran", "");
        ASSERT_EQ(chmod((out_ + "/ran").c_str(), 0666), 0);
        Shell("cd '" + base_ +
              "' && install -d -m 0755 lib && install -d -m 0700 -o nut -g nut lib/nut && "
              "install -d -m 0700 -o nobody -g nogroup lib/monit monit");
        WriteFile(base_ + "/smartd.conf", Example("smartd.conf", bin_));
        // monit as nobody, its check failing until the test says otherwise.
        status_ = base_ + "/status";
        WriteFile(status_, initialStatus_);
        ASSERT_EQ(chmod(status_.c_str(), 0644), 0);
        WriteFile(bin_ + "/check-temperature", "#!/bin/sh\nexit $(cat '" + status_ + "')\n");
        ASSERT_EQ(chmod((bin_ + "/check-temperature").c_str(), 0755), 0);
        const std::string monit = base_ + "/monit";
        rc_ = monit + "/monitrc";
        WriteFile(rc_, "set daemon 1\nset pidfile " + monit + "/monit.pid\nset statefile " + monit + "/monit.state\nset idfile " + monit +
                           "/monit.id\nset logfile " + monit + "/monit.log\n" +
                           Replace(Example("monitrc", bin_), "/usr/local/sbin/check-temperature", bin_ + "/check-temperature"));
        Shell("chown nobody:nogroup '" + rc_ + "' && chmod 0600 '" + rc_ + "'");
        monitStarted_ = true;
        Shell(log_.Around("setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME=" + monit + " monit -c " +
                          rc_) +
              " >/dev/null 2>&1");
        // monit's daemon writes its pid after the starting command returned.
        ASSERT_TRUE(WaitUntil([&] { return ReadFileText(monit + "/monit.pid").find('\n') != std::string::npos; }, 60))
            << "monit did not start: " << ReadFileText(monit + "/monit.log");
    }

    void TearDown() override {
        std::string output;
        if (monitStarted_) CommandOutput("kill -9 $(cat '" + base_ + "/monit/monit.pid') 2>/dev/null; true", output);
        Nut::TearDown();
    }

    std::string Isolate() const override { return log_.Script() + " "; }

    // upssched's lines as shipped, upsmon's from its comment; a timer the
    // configuration maps by its key in place of LOWBATT's word.
    std::string NotifyLines() override {
        const std::string conf = Example("upssched.conf", bin_);
        WriteFile(conf_ + "/upssched.conf", Replace(conf, "AT LOWBATT * EXECUTE lowbatt\n", "AT LOWBATT * EXECUTE shutdown-soon\n"));
        std::string lines;
        for (size_t at = 0, end; (end = conf.find('\n', at)) != std::string::npos; at = end + 1) {
            if (conf.compare(at, 4, "#   ") == 0) lines += conf.substr(at + 4, end - at - 4) + "\n";
        }
        return lines;
    }

    // smartd's hook as smartd runs it, with the environment it documents.
    void Smartd(const std::string &type) {
        Shell(log_.Around("env -i PATH=/usr/bin:/bin SMARTD_FAILTYPE=" + type + " SMARTD_DEVICE=/dev/sda SMARTD_MESSAGE=test " + bin_ +
                          "/smartd-notify") +
              " 2>&1");
    }

    // The record's lines of one account, by the notification they name
    // ("-" for none), the launcher's and once-per's apart.
    std::vector<std::string> Record(const std::string &account, bool byOncePer) {
        std::vector<std::string> found;
        for (auto &[sender, line] : log_.Lines()) {
            if (sender != account || line.count("by") != (byOncePer ? 1u : 0u)) continue;
            found.push_back(line["event"] + " " + (line.count("notification") ? line["notification"] : "-") + " " + line["outcome"]);
        }
        return found;
    }

    // What the actions wrote, sorted, once atLeast have: the launcher waits
    // for none, so a start in the record may come before its line here.
    std::vector<std::string> RanSorted(size_t atLeast = 0) {
        WaitUntil([&] { return Ran().size() >= atLeast; }, 30);
        std::vector<std::string> ran = Ran();
        std::sort(ran.begin(), ran.end());
        return ran;
    }

    // quillmet-check as root, seeing the system log the monitors see.
    std::string Check(const std::string &mode = "--monitors") {
        std::string report;
        CommandOutput(log_.Around(std::string(QUILLMET_BUILD_DIR) + "/quillmet-check " + mode + " --upsmon-conf " + conf_ +
                                  "/upsmon.conf --upssched-conf " + conf_ + "/upssched.conf --smartd-conf " + base_ +
                                  "/smartd.conf --monit-conf " + rc_) +
                          " 2>&1; echo status=$?",
                      report);
        return report;
    }

    std::string initialStatus_ = "2\n";  // monit's check, failing from the start
    TempDir logDir_;
    LogSocket log_{logDir_.path() + "/log"};
    std::string status_, rc_;
    bool monitStarted_ = false;
};

TEST_F(Machine, EveryMonitorRunsItsOwnActionsOnOneConfiguration) {
    using Lines = std::vector<std::string>;
    // monit's check fails from the start, while NUT's notifications come;
    // smartd reports too.
    SetStatus("OB");
    Smartd("Temperature");
    Smartd("Health");
    ASSERT_TRUE(WaitUntil([&] { return Record("nut", false).size() >= 1; }, 90)) << "ONBATT's 30 s timer did not end";
    SetStatus("OB LB");
    ASSERT_TRUE(WaitUntil([&] { return Record("nut", true).size() >= 1; }, 60)) << "LOWBATT's word did not start once-per";
    // root's dry run of LOWBATT judges as nut, whose once-per stamp now holds
    // the action back, not as root, who has no stamp there.
    const std::string dryRun = Check("--nut LOWBATT --config " + bin_ + "/Quillmet.INI");
    EXPECT_NE(dryRun.find("judged as:     the account nut ("), std::string::npos) << dryRun;
    EXPECT_NE(dryRun.find("ALARM_BAT       would start       " + bin_ + "/once-per (once-per would skip it: see below)"), std::string::npos)
        << dryRun;
    SetStatus("OL");
    ASSERT_TRUE(WaitUntil([&] { return Record("nut", false).size() >= 3; }, 60)) << "ONLINE left no line";
    // monit calls every 5 cycles while the check fails: two calls at least.
    ASSERT_TRUE(WaitUntil([&] { return Record("nobody", true).size() >= 2; }, 90)) << ReadFileText(base_ + "/monit/monit.log");
    WriteFile(status_, "0\n");
    // Each notification and timer ran the launcher once, as its account,
    // with exactly the mapped actions; the record names each.
    EXPECT_EQ(Record("nut", false), (Lines{"WARNING_POWER nut:onbatt started", "ALARM_BAT nut:shutdown-soon started", "none nut:online "}));
    EXPECT_EQ(Record("nut", true), (Lines{"ALARM_BAT nut:shutdown-soon started"}));
    EXPECT_EQ(Record("root", false), (Lines{"WARNING_TEMP smartd:Temperature started", "ALARM_SMART smartd:Health started"}));
    const Lines monit = Record("nobody", true);
    EXPECT_EQ(monit[0], "ALARM_TEMP - started");
    for (size_t i = 1; i < monit.size(); ++i) EXPECT_EQ(monit[i], "ALARM_TEMP - skipped") << i;
    for (const std::string &call : Record("nobody", false)) EXPECT_EQ(call, "ALARM_TEMP - started");
    const Lines ran = {"nobody ALARM_TEMP -", "nut ALARM_BAT nut:shutdown-soon", "nut WARNING_POWER nut:onbatt",
                       "root ALARM_SMART smartd:Health", "root WARNING_TEMP smartd:Temperature"};
    EXPECT_EQ(RanSorted(ran.size()), ran);
    // The checker judges both monitors as their accounts and finds nothing wrong.
    std::string report = Check();
    EXPECT_NE(report.find("status=0"), std::string::npos) << report;
    EXPECT_NE(report.find("judged as:     the account nut ("), std::string::npos) << report;
    EXPECT_NE(report.find("judged as:     the account nobody ("), std::string::npos) << report;
    // A stamp folder of the wrong owner: every command offered, applied,
    // leaves both monitors working.
    Shell("chown root '" + base_ + "/lib/nut'");
    report = Check();
    std::string commands;
    for (size_t at = 0; (at = report.find("run: ", at)) != std::string::npos; at += 5)
        commands += report.substr(at + 5, report.find('\n', at) - at - 5) + "\n";
    ASSERT_FALSE(commands.empty()) << "nothing offered for the fault: " << report;
    Shell("set -e\n" + commands);
    report = Check();
    EXPECT_NE(report.find("status=0"), std::string::npos) << commands << report;
    // Both still work: a call of each is recorded, and once-per, trusting
    // its stamp, skips the action.
    WriteFile(status_, "2\n");
    SetStatus("OB LB");
    ASSERT_TRUE(WaitUntil([&] { return Record("nut", true).size() >= 2 && Record("nobody", true).size() > monit.size(); }, 90))
        << ReadFileText(base_ + "/monit/monit.log");
    EXPECT_EQ(Record("nut", true).back(), "ALARM_BAT nut:shutdown-soon skipped");
    EXPECT_EQ(Record("nobody", true).back(), "ALARM_TEMP - skipped");
    EXPECT_EQ(RanSorted(ran.size()), ran);
}

// A break of the README's machine: the shell that makes it, in the test's
// folder, and where no command can mend it, what the advice says.
struct Break {
    const char *name;
    const char *change;
    const char *advice;  // null: the commands offered mend it
};

// The README's machine broken one way: every mode of the checker is run as
// an administrator would run it, every command any of them offers is
// applied in the order offered, and the checker is run again. One round
// suffices, no command undoes another, and the monitors then run their
// mapped actions as before, each call with its line, once-per holding each
// account's action to one run.
class MachineBreak : public Machine, public ::testing::WithParamInterface<Break> {
  protected:
    MachineBreak() { initialStatus_ = "0\n"; }

    // Every mode: the whole machine, each monitor and account, root's own
    // report, the dry runs and --fix.
    std::vector<std::string> Modes() {
        const std::string config = " --config " + bin_ + "/Quillmet.INI", monit = ReadFileText(base_ + "/monit/monit.pid");
        const std::string monitPid = monit.substr(0, monit.find('\n'));
        EXPECT_FALSE(monitPid.empty()) << "monit is not running";
        return {"--monitors",
                "--monitor " + Child() + config,
                "--monitor " + monitPid + config,
                "--monitor " + Child() + " --monitor " + monitPid + config,
                "--user nobody --user root" + config,
                "--user nut" + config,
                "--user nobody" + config,
                "--user root" + config,
                config,
                "--nut LOWBATT" + config,
                "--smartd Temperature" + config,
                "4 0" + config,
                "--fix" + config};
    }

    // Every command that the modes offer, each once, in the order offered;
    // all reports, for the messages.
    std::vector<std::string> Offered(std::string &reports) {
        std::vector<std::string> commands;
        for (const std::string &mode : Modes()) {
            const std::string report = Check(mode);
            reports += "$ quillmet-check " + mode + "\n" + report;
            for (size_t at = 0; (at = report.find("\n  run:    ", at)) != std::string::npos; at += 11) {
                const std::string command = report.substr(at + 11, report.find('\n', at + 11) - at - 11);
                if (std::find(commands.begin(), commands.end(), command) == commands.end()) commands.push_back(command);
            }
        }
        return commands;
    }

    // The owner, group and mode of every path of the test's folder that a
    // command names.
    std::map<std::string, std::string> States(const std::vector<std::string> &commands) {
        std::map<std::string, std::string> states;
        for (const std::string &command : commands) {
            for (size_t at = 0; (at = command.find(base_, at)) != std::string::npos;) {
                const size_t end = command.find_first_of(" '", at);
                const std::string path = command.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at += path.size();
                struct stat info;
                states[path] = lstat(path.c_str(), &info) != 0 ? "missing"
                                                               : std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                                                                     std::to_string(info.st_mode & 07777);
            }
        }
        return states;
    }
};

TEST_P(MachineBreak, EveryCommandOfEveryModeMendsItInOneRound) {
    const Break &b = GetParam();
    Shell("cd '" + base_ + "' && " + (*b.change ? b.change : "true"));
    std::string reports;
    const std::vector<std::string> commands = Offered(reports);
    if (b.advice) {
        EXPECT_TRUE(commands.empty()) << reports;
        EXPECT_NE(reports.find("advice: " + std::string(b.advice)), std::string::npos) << reports;
    } else if (*b.change) {
        ASSERT_FALSE(commands.empty()) << "nothing offered for the break: " << reports;
    } else {
        // The README's machine as it stands: no mode warns of anything.
        EXPECT_EQ(reports.find("warning Q"), std::string::npos) << reports;
    }
    // Applied one after another: no path gets back a state that an earlier
    // command changed it from.
    std::map<std::string, std::vector<std::string>> seen;
    for (auto &[path, state] : States(commands)) seen[path].push_back(state);
    for (const std::string &command : commands) {
        Shell(command);
        for (auto &[path, state] : States(commands)) {
            std::vector<std::string> &was = seen[path];
            if (state == was.back()) continue;
            EXPECT_EQ(std::find(was.begin(), was.end(), state), was.end()) << command << " undid an earlier command at " << path;
            was.push_back(state);
        }
    }
    std::string again;
    EXPECT_TRUE(Offered(again).empty()) << "a second round:\n" << again;
    if (b.advice) return;
    EXPECT_NE(Check().find("status=0"), std::string::npos) << Check();
    // monit calls every 5 cycles while its check fails; the UPS's battery
    // runs low twice, with the line back between; smartd reports a disk.
    WriteFile(status_, "2\n");
    ASSERT_TRUE(WaitUntil([&] { return Record("nobody", true).size() >= 2; }, 90)) << ReadFileText(base_ + "/monit/monit.log");
    WriteFile(status_, "0\n");
    for (int low = 1; low <= 2; ++low) {
        SetStatus("OB LB");
        ASSERT_TRUE(WaitUntil([&] { return Record("nut", true).size() >= static_cast<size_t>(low); }, 60)) << "LOWBATT " << low;
        SetStatus("OL");
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<std::string> lines = Record("nut", false);
                return std::count(lines.begin(), lines.end(), "none nut:online ") >= low;
            },
            60))
            << "ONLINE " << low;
    }
    Smartd("Temperature");
    using Lines = std::vector<std::string>;
    EXPECT_EQ(Record("nut", true), (Lines{"ALARM_BAT nut:shutdown-soon started", "ALARM_BAT nut:shutdown-soon skipped"}));
    EXPECT_EQ(Record("nut", false), (Lines{"ALARM_BAT nut:shutdown-soon started", "none nut:online ", "ALARM_BAT nut:shutdown-soon started",
                                           "none nut:online "}));
    const Lines monit = Record("nobody", true);
    EXPECT_EQ(monit[0], "ALARM_TEMP - started");
    for (size_t i = 1; i < monit.size(); ++i) EXPECT_EQ(monit[i], "ALARM_TEMP - skipped") << i;
    EXPECT_EQ(Record("nobody", false).size(), monit.size()) << "a call of monit's without its line";
    ASSERT_TRUE(WaitUntil([&] { return Record("root", false).size() >= 1; }, 60));
    EXPECT_EQ(Record("root", false), (Lines{"WARNING_TEMP smartd:Temperature started"}));
    EXPECT_EQ(RanSorted(3), (Lines{"nobody ALARM_TEMP -", "nut ALARM_BAT nut:shutdown-soon", "root WARNING_TEMP smartd:Temperature"}));
}

void PrintTo(const Break &b, std::ostream *out) { *out << b.name; }

const Break kBreaks[] = {
    {"ReadmeSetup", "", nullptr},
    {"StampFolderOfAnotherAccount", "chown nobody lib/nut", nullptr},
    {"StampFolderTakenByRoot", "chown root lib/nut", nullptr},
    {"StampInRootsSharedFolder", "sed -i 's#/lib/nut/alarm-bat#/lib/alarm-bat#' bin/Quillmet.INI",
     "keep the stamp in a folder of nut's own"},
    {"LogFileInRootsFolder", "install -d -m 0755 log && sed -i \"s#^LOG=syslog#LOG=$PWD/log/record.log#\" bin/Quillmet.INI",
     "set LOG=syslog"},
    {"Adapter0700", "chmod 0700 bin/nut-notify", nullptr},
    {"OncePerOfTwoAccounts0700", "chmod 0700 bin/once-per", nullptr},
    {"StampFolderMadeGroupWritable", "chgrp nut lib/monit && chmod 0770 lib/monit", nullptr},
    {"OncePerExampleWithoutItsStampFolder", "rm -r lib/nut", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Breaks, MachineBreak, ::testing::ValuesIn(kBreaks), [](const auto &info) { return std::string(info.param.name); });

// smartd's hook with the environment smartd documents, for every failure
// type, and nut-notify's for every notification type: one table of types
// and the events they start, and an entry of the configuration that
// changes one.
class Adapters : public Monitor {
  protected:
    void SetUp() override { SetUpTree(std::to_string(getuid()) + ":" + std::to_string(getgid())); }

    // Runs an adapter with the monitor's variables and argument (upsmon's
    // message, or upssched's word); the line it left in the record.
    RecordFields LineFor(const NotifyAdapter &adapter, const std::string &type, const std::string &argument = "UPS x lost") {
        const size_t before = Records().size();
        std::string output;
        const std::string command = "env " + std::string(adapter.typeVariable) + "='" + type + "' " + adapter.subjectVariable +
                                    "=/dev/sda SMARTD_MESSAGE='Device: /dev/sda, test' '" + bin_ + "/" + adapter.name + "' '" + argument +
                                    "'";
        EXPECT_EQ(CommandOutput(command, output), 0) << output;
        // The launcher's record is written by a process of its own.
        WaitUntil([&] { return Records().size() > before; }, 60);
        const std::vector<RecordFields> lines = Records();
        EXPECT_EQ(lines.size(), before + 1) << type;
        return lines.size() == before + 1 ? lines.back() : RecordFields();
    }

    std::string EventFor(const NotifyAdapter &adapter, const std::string &type) { return LineFor(adapter, type)["event"]; }
};

TEST_F(Adapters, EachTypeStartsTheEventOfTheTable) {
    WriteConfiguration();
    struct Row {
        const NotifyAdapter &adapter;
        std::vector<std::string> types;
        std::string event;
    };
    // Overlong and odd types are types the map does not list, never missing.
    const std::string overlong(300, 'L'), overlongOnbatt = "ONBATT" + std::string(300, 'X');
    const std::vector<Row> table = {
        {kNutAdapter, {"ONBATT"}, "WARNING_POWER"},
        {kNutAdapter, {"LOWBATT", "FSD"}, "ALARM_BAT"},
        {kNutAdapter, {"REPLBATT"}, "WARNING_BAT"},
        {kNutAdapter,
         {"ONLINE", "COMMOK", "COMMBAD", "NOCOMM", "SHUTDOWN", "NOPARENT", "SOMETHING_NEW", "C 0", "../x", "", overlong, overlongOnbatt},
         "none"},
        {kSmartdAdapter, {"Temperature"}, "ALARM_TEMP"},
        {kSmartdAdapter,
         {"EmailTest", "Health", "Usage", "SelfTest", "ErrorCount", "CurrentPendingSector", "OfflineUncorrectableSector",
          "FailedHealthCheck", "FailedReadSmartData", "FailedReadSmartErrorLog", "FailedReadSmartSelfTestLog", "FailedOpenDevice",
          "SomethingNew", "x\" event=ALARM_BAT", overlong, "Temperature" + std::string(300, 'X')},
         "ALARM_SMART"},
    };
    for (const Row &row : table) {
        for (const std::string &type : row.types) {
            SCOPED_TRACE(std::string(row.adapter.name) + " " + type.substr(0, 80));
            RecordFields line = LineFor(row.adapter, type);
            EXPECT_EQ(line["event"], row.event);
            // The record names the notification: the type, bounded.
            const std::string monitor = row.adapter.name == std::string("nut-notify") ? "nut:" : "smartd:";
            EXPECT_EQ(line["notification"], monitor + (type.size() > 64 ? type.substr(0, 64) + "..." : type));
        }
    }
    // Each started action learnt its event; NUT's and smartd's variables
    // reach it too.
    for (const std::string &line : Ran()) EXPECT_NE(line.find(" 0x"), std::string::npos) << line;
}

// upssched runs nut-notify with a timer's name (or EXECUTE's word) as its
// one argument, in the environment of the notification that started its
// timer process: a word is the type, in any case, or a key of [nut-notify];
// upsmon's message, with blanks, is never read.
TEST_F(Adapters, NutNotifyTakesAWordArgumentAsTheType) {
    WriteConfiguration("[nut-notify]\nshutdown-soon=20 0\n");
    const struct {
        std::string argument, notification, event;
    } cases[] = {
        {"lowbatt", "nut:lowbatt", "ALARM_BAT"},
        {"LOWBATT", "nut:LOWBATT", "ALARM_BAT"},
        {"shutdown-soon", "nut:shutdown-soon", "ALARM_BAT"},
        {"online", "nut:online", "none"},
        {"some-timer", "nut:some-timer", "none"},
        {"lowbatt" + std::string(300, 'x'), "nut:lowbatt" + std::string(57, 'x') + "...", "none"},
        {"UPS x on battery", "nut:ONBATT", "WARNING_POWER"},
        {"", "nut:ONBATT", "WARNING_POWER"},
    };
    for (const auto &c : cases) {
        RecordFields line = LineFor(kNutAdapter, "ONBATT", c.argument);
        EXPECT_EQ(line["notification"], c.notification) << c.argument;
        EXPECT_EQ(line["event"], c.event) << c.argument;
    }
    // smartd passes no type in its arguments.
    EXPECT_EQ(LineFor(kSmartdAdapter, "Temperature", "lowbatt")["event"], "ALARM_TEMP");
}

TEST_F(Adapters, AnEntryOfTheConfigurationReplacesTheDefault) {
    WriteConfiguration("[nut-notify]\nONBATT=0 0\nCOMMBAD=8 0\n[smartd-notify]\nTemperature=0 4\n");
    EXPECT_EQ(EventFor(kNutAdapter, "ONBATT"), "none");
    EXPECT_EQ(EventFor(kNutAdapter, "COMMBAD"), "ALARM_VOLT");
    EXPECT_EQ(EventFor(kNutAdapter, "LOWBATT"), "ALARM_BAT");
    EXPECT_EQ(EventFor(kSmartdAdapter, "Temperature"), "WARNING_TEMP");
}

// Only a variable that is really absent is "not set"; asked for help, an
// adapter answers on standard output.
TEST_F(Adapters, WithoutItsVariableAnAdapterSaysSoAndStartsNothing) {
    WriteConfiguration();
    std::string output;
    EXPECT_EQ(CommandOutput("env -u NOTIFYTYPE '" + bin_ + "/nut-notify' 'UPS x on battery' 2>&1", output), 2);
    EXPECT_NE(output.find("NOTIFYTYPE is not set"), std::string::npos) << output;
    for (const NotifyAdapter *adapter : kNotifyAdapters) {
        EXPECT_EQ(CommandOutput("env -u " + std::string(adapter->typeVariable) + " '" + bin_ + "/" + adapter->name + "' --help 2>/dev/null",
                                output),
                  0);
        EXPECT_EQ(output.rfind("usage: " + std::string(adapter->name), 0), 0u) << output;
    }
    EXPECT_TRUE(Records().empty());
}

}  // namespace
