// --fix's editor on POSIX, as a hostile local user and an unlucky machine
// meet it: planted links and files at the backup's name, an edit made while
// it works, a second run at once, a full or read-only file system, and an
// access control list that the monitor's account reads the file through.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "check_platform.h"
#include "launcher_types.h"
#include "event_log.h"
#include "test_support.h"

namespace {

const std::string kOld = "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=--token secret\n";
const std::string kNew = "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=--token secret --fixed\n";

// An access control list that lets uid 12345 read: user::rw-, user:12345:r--,
// group::---, mask::r--, other::---, as the kernel stores it.
std::string ReadableBy12345() {
    std::string acl;
    auto put = [&acl](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const uint32_t entries[][3] = {
        {0x01, 6, 0xFFFFFFFF}, {0x02, 4, 12345}, {0x04, 0, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
    for (const auto &e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return acl;
}

std::string Attribute(const std::string &path, const char *name) {
    char value[256];
    const ssize_t got = getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? "" : std::string(value, static_cast<size_t>(got));
}

class FixEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.path() + "/Quillmet.INI";
        backup_ = path_ + ".bak";
        WriteFile(path_, kOld);
        ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    }

    // Locks and replaces as --fix does, expecting the file to hold kOld.
    bool Replace(std::string &why) {
        intptr_t lock = -1;
        if (!LockForFix(path_, lock, why)) return false;
        const bool done = ReplaceFileKeepingBackup(path_, lock, kOld, kNew, backup_, why);
        UnlockForFix(lock);
        return done;
    }

    TempDir dir_;
    std::string path_, backup_;
};

TEST_F(FixEditor, TheBackupIsANewFileWhateverStoodAtItsName) {
    const std::string secret = dir_.path() + "/root-only", nowhere = dir_.path() + "/made-through-the-link";
    const struct {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        {"nothing", [] {}},
        {"a link to a root-only file", [&] { ASSERT_EQ(symlink(secret.c_str(), backup_.c_str()), 0); }},
        {"a dangling link", [&] { ASSERT_EQ(symlink(nowhere.c_str(), backup_.c_str()), 0); }},
        {"another user's file",
         [&] {
             WriteFile(backup_, "theirs\n");
             ASSERT_EQ(chown(backup_.c_str(), 12345, 12345), 0);
             ASSERT_EQ(chmod(backup_.c_str(), 0666), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path_, kOld);
        WriteFile(secret, "root's\n");
        ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
        unlink(backup_.c_str());
        c.plant();
        std::string why;
        ASSERT_TRUE(Replace(why)) << why;
        EXPECT_EQ(ReadFileText(path_), kNew);
        struct stat info;
        ASSERT_EQ(lstat(backup_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid()) << "the backup, secrets and all, stayed another user's";
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFileText(backup_), kOld);
        EXPECT_EQ(ReadFileText(secret), "root's\n");
        ASSERT_EQ(stat(secret.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "the link's target was chmodded";
        EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "the dangling link's target was made";
    }
}

// The files of a folder, but for the configuration and its backup: what
// --fix left behind.
std::string StrayFiles(const std::string &dir) {
    std::string out;
    CommandOutput("ls -A '" + dir + "' | grep -v -x -e Quillmet.INI -e Quillmet.INI.bak", out);
    return out;
}

// What the window hook runs: the edit of the case at hand.
std::function<void()> g_editInWindow;
void EditInWindow(const std::string &) { g_editInWindow(); }

// An edit made after --fix read the file, in place or by an editor's
// rename, before its last look or between that look and the replacement
// (held there by the hook), is never undone, and the old backup stays.
TEST_F(FixEditor, AnEditMadeMeanwhileIsKept) {
    auto inPlace = [&] { WriteFile(path_, "[ALARM_BAT]\nPROCESS=/bin/new-action\n"); };
    // The same size as the text --fix read: only the bytes tell.
    auto sameSize = [&] { WriteFile(path_, std::string(kOld.size() - 1, '#') + "\n"); };
    auto byRename = [&] {
        WriteFile(path_ + ".swp", kOld);
        ASSERT_EQ(rename((path_ + ".swp").c_str(), path_.c_str()), 0);
    };
    const struct {
        const char *name;
        std::function<void()> edit;
        bool inWindow;
    } cases[] = {
        {"rewritten in place", inPlace, false},
        {"replaced by a rename, the same text", byRename, false},
        {"rewritten in place after the last look", inPlace, true},
        {"rewritten in place after the last look, the same size", sameSize, true},
        {"replaced by a rename after the last look, the same text", byRename, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path_, kOld);
        WriteFile(backup_, "last week's\n");
        intptr_t lock = -1;
        std::string why;
        ASSERT_TRUE(LockForFix(path_, lock, why)) << why;
        std::string edited;
        g_editInWindow = [&] {
            c.edit();
            edited = ReadFileText(path_);
        };
        if (c.inWindow)
            g_fixWindowHook = EditInWindow;
        else
            g_editInWindow();
        EXPECT_FALSE(ReplaceFileKeepingBackup(path_, lock, kOld, kNew, backup_, why));
        g_fixWindowHook = nullptr;
        UnlockForFix(lock);
        EXPECT_NE(why.find("changed while it was being fixed"), std::string::npos) << why;
        EXPECT_EQ(ReadFileText(path_), edited);
        EXPECT_EQ(ReadFileText(backup_), "last week's\n");
        EXPECT_EQ(StrayFiles(dir_.path()), "");
    }
}

// A configuration with a second name, such as the launcher's linked to
// /etc's: a new file would split them, and the launcher would go on reading
// the old text. --fix refuses and names both.
TEST_F(FixEditor, AFileWithTwoNamesIsRefusedWithItsNames) {
    const std::string other = dir_.path() + "/launcher.INI";
    ASSERT_EQ(link(path_.c_str(), other.c_str()), 0);
    std::string why;
    EXPECT_FALSE(Replace(why));
    EXPECT_NE(why.find(path_ + " has 2 names (hard links): "), std::string::npos) << why;
    EXPECT_NE(why.find(other), std::string::npos) << why;
    EXPECT_EQ(ReadFileText(path_), kOld);
    struct stat info;
    ASSERT_EQ(stat(other.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u) << "the link was split";
    EXPECT_NE(access(backup_.c_str(), F_OK), 0);
    EXPECT_EQ(StrayFiles(dir_.path()), "launcher.INI\n");
}

TEST_F(FixEditor, ASecondRunAtOnceIsTurnedAway) {
    intptr_t first = -1, second = -1;
    std::string why;
    ASSERT_TRUE(LockForFix(path_, first, why)) << why;
    EXPECT_FALSE(LockForFix(path_, second, why));
    EXPECT_NE(why.find("another quillmet-check --fix is working on"), std::string::npos) << why;
    UnlockForFix(first);
    EXPECT_TRUE(LockForFix(path_, second, why)) << why;
    UnlockForFix(second);
}

// The monitor's account reads the configuration through an access control
// list; the fixed file and the backup keep it, and every other attribute.
TEST_F(FixEditor, AccessControlListAndAttributesAreKept) {
    const std::string acl = ReadableBy12345();
    if (setxattr(path_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        setxattr(path_.c_str(), "user.origin", "package", 7, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no access control list or user attribute";
    }
    std::string why;
    ASSERT_TRUE(Replace(why)) << why;
    for (const std::string &file : {path_, backup_}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
        EXPECT_EQ(Attribute(file, "user.origin"), "package");
    }
}

// A folder whose default access control list grants another account (and
// takes the group's): new files there inherit it. The fixed file and the
// backup must let exactly the accounts read that could read the original:
// the monitor's group still, uid 54321 not.
TEST_F(FixEditor, AFolderDefaultAccessListIsNotInherited) {
    const struct {
        const char *name;
        bool ownList;  // the original has an access control list of its own
    } cases[] = {{"no list of its own", false}, {"a list of its own", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(CommandOutput("setfacl -b -k '" + dir_.path() + "' 2>&1", out), 0) << out;
        unlink(backup_.c_str());
        unlink(path_.c_str());
        WriteFile(path_, kOld);
        ASSERT_EQ(chown(path_.c_str(), 0, 12345), 0);
        ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
        if (c.ownList) {
            const std::string acl = ReadableBy12345();
            ASSERT_EQ(setxattr(path_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
        }
        if (CommandOutput("setfacl -d -m u:54321:rw,g::---,o::--- '" + dir_.path() + "' 2>&1", out) != 0) {
            GTEST_SKIP() << "no default access control list here: " << out;
        }
        std::string before;
        ASSERT_EQ(CommandOutput("getfacl -cp '" + path_ + "' 2>&1", before), 0) << before;
        struct stat original;
        ASSERT_EQ(stat(path_.c_str(), &original), 0);
        std::string why;
        ASSERT_TRUE(Replace(why)) << why;
        for (const std::string &file : {path_, backup_}) {
            SCOPED_TRACE(file);
            std::string after;
            EXPECT_EQ(CommandOutput("getfacl -cp '" + file + "' 2>&1", after), 0) << after;
            EXPECT_EQ(after, before);
            EXPECT_EQ(after.find("54321"), std::string::npos) << after;
            struct stat info;
            ASSERT_EQ(stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, original.st_uid);
            EXPECT_EQ(info.st_gid, original.st_gid);
            EXPECT_EQ(info.st_mode, original.st_mode);
        }
        EXPECT_EQ(ReadFileText(path_), kNew);
    }
}

// A full or read-only file system: --fix fails, and the configuration and
// last week's backup are as they were. Run in a child with a mount
// namespace of its own, on a small tmpfs.
TEST_F(FixEditor, AFullOrReadOnlyFileSystemChangesNothing) {
    for (const char *how : {"full", "read-only"}) {
        SCOPED_TRACE(how);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never returns into the test: it exits with its verdict.
            try {
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=16k") != 0) {
                    _exit(77);
                }
                // Four pages: the file, the backup and a filler of two.
                WriteFile(path_, kOld);
                WriteFile(backup_, "last week's\n");
                if (std::string(how) == "full") {
                    WriteFile(dir_.path() + "/filler", std::string(8 * 1024, 'f'));
                } else if (mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                    _exit(77);
                }
                intptr_t lock = -1;
                std::string why;
                const bool replaced = LockForFix(path_, lock, why) && ReplaceFileKeepingBackup(path_, lock, kOld, kNew, backup_, why);
                const bool untouched = ReadFileText(path_) == kOld && ReadFileText(backup_) == "last week's\n";
                _exit(!replaced && untouched ? 0 : 1);
            } catch (...) {
                _exit(2);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace or tmpfs here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the configuration or the old backup was changed";
    }
}

// A child of process parent that runs as uid; 0 when there is none.
pid_t ChildOfAccount(pid_t parent, unsigned uid) {
    std::string list;
    CommandOutput("grep -l '^PPid:[[:space:]]*" + std::to_string(parent) + "$' /proc/[0-9]*/status 2>/dev/null", list);
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find('\n', at);
        const std::string status = list.substr(at, end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        const std::string text = ReadFileText(status);
        const size_t line = text.find("\nUid:");
        if (line != std::string::npos && strtoul(text.c_str() + line + 5, nullptr, 10) == uid) {
            return static_cast<pid_t>(strtol(status.c_str() + 6, nullptr, 10));
        }
    }
    return 0;
}

// The monitor's account may stop the process that judges as it, since that
// process runs as the account: the checker kills it after a few seconds,
// takes what it did not answer as not found, and says why.
TEST(KernelJudge, OneThatDoesNotAnswerIsKilledAndTheReportSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may judge as another account";
    std::string monitor;
    ASSERT_EQ(CommandOutput("setpriv --reuid=12345 --regid=12345 --clear-groups /bin/sleep 60 >/dev/null 2>&1 & echo $!", monitor), 0);
    monitor.erase(monitor.find_last_not_of('\n') + 1);
    for (int tries = 0; tries < 3000 && ReadFileText("/proc/" + monitor + "/cmdline").rfind("/bin/sleep", 0) != 0; ++tries) usleep(10000);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    // In a child: adopting a monitor changes this process's folder and PATH.
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        std::string why;
        if (!AdoptMonitor(monitor, why)) _exit(2);
        const pid_t judge = ChildOfAccount(getpid(), 12345);
        if (judge <= 0 || kill(judge, SIGSTOP) != 0) _exit(3);
        const bool answered = KindOf("/bin/true") != FileKind::kMissing || KindOf("/bin/sh") != FileKind::kMissing;
        // Gone: reaped here, or already where it was killed.
        bool gone = false;
        for (int tries = 0; tries < 500 && !gone; ++tries) {
            const pid_t ended = waitpid(judge, nullptr, WNOHANG);
            gone = ended == judge || (ended < 0 && errno == ECHILD);
            if (!gone) usleep(10000);
        }
        const std::string text = JudgingAccount().access + "\n" + JudgingAccount().note;
        if (write(said[1], text.data(), text.size()) < 0) _exit(5);
        _exit(answered ? 4 : !gone ? 6 : 0);
    }
    close(said[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (2 no adoption, 3 no judge, 4 an answer, 6 not killed)";
    EXPECT_NE(text.find("judged by the kernel as uid 12345, its groups and capabilities; its judge did not answer within 3 seconds and "
                        "was killed: what it had not answered counts as not found"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nits judge did not answer within 3 seconds and was killed"), std::string::npos) << text;
    CommandOutput("kill " + monitor, text);
}

// LOG=syslog: the checker tells a system log that takes messages from a
// socket nothing listens at, where every record would be dropped.
TEST(SystemLogProblem, SaysWhenNothingListens) {
    TempDir dir;
    const std::string path = dir.path() + "/log";
    EXPECT_NE(SystemLogProblem(path).find("nothing accepts messages at " + path), std::string::npos);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(SystemLogProblem(path), "");
    close(fd);
}

// Records in a system log file as rsyslog writes them, among other lines.
TEST(LastSystemLogRecords, TakesTheLaunchersLinesWithTheirTime) {
    TempDir dir;
    const std::string path = dir.path() + "/syslog";
    WriteFile(path,
              "2026-12-17T03:21:57.1+00:00 host quillmet[7]: launcher=7 event=ALARM_BAT outcome=started pid=8\n"
              "2026-12-17T03:21:58.1+00:00 host cron[9]: launcher=1 event=FORGED outcome=started\n"
              "2026-12-17T03:21:59.1+00:00 host quillmet[10]: launcher=10 event=WARNING_BAT outcome=\"not started\" reason=\"" +
                  std::string(kReasonNoProgram) + "\"\n");
    const std::vector<RecordFields> records = LastSystemLogRecords(path, 5);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("event"), "ALARM_BAT");
    EXPECT_EQ(records[0].at("time"), "2026-12-17T03:21:57.1+00:00");
    EXPECT_EQ(records[1].at("reason"), kReasonNoProgram);
    EXPECT_EQ(LastSystemLogRecords(path, 1).at(0).at("event"), "WARNING_BAT");
}

// The Application log's entries, newest first as Windows reads them back:
// only the launcher's source with a record line's ID and one record string
// counts, a lost record's entry says so, and each takes the entry's time.
TEST(EventLogRecords, TakesTheLaunchersEntriesWithTheirTime) {
    const std::string started = "launcher=7 alarm=0x00000020 warning=0x00000000 event=ALARM_BAT outcome=started pid=8";
    const std::vector<EventLogEntry> entries = {
        {"Quillmet", 5, 2, 1797494403, {"quillmet: 1 record line not written to C:\\q.log: access is denied\r\ntime=... " + started}},
        {"Quillmet", 2, 1, 1797494402, {"launcher=9 event=WARNING_BAT outcome=\"not started\" reason=\"program not found\""}},
        {"Other", 1, 4, 1797494401, {started}},               // another source
        {"Quillmet", 1000, 4, 1797494401, {started}},         // no ID of the record's
        {"Quillmet", 1, 4, 1797494401, {started, "more"}},    // not one string
        {"Quillmet", 1, 4, 1797494401, {"launcher=7 torn"}},  // no record
        {"Quillmet", 1, 4, 1797494400, {started}},
    };
    const std::vector<RecordFields> records = EventLogRecords(entries, 5);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].at("pid"), "8");
    EXPECT_EQ(records[0].at("time"), "2026-12-17T08:00:00+00:00");
    EXPECT_EQ(records[1].at("reason"), kReasonNoProgram);
    EXPECT_EQ(DescribeRecord(records[2]),
              "2026-12-17 08:00:03+00:00  record lost: quillmet: 1 record line not written to C:\\q.log: access is denied");
    EXPECT_EQ(EventLogRecords(entries, 1).at(0).at("outcome"), "lost");
}

// Journal entries in export format, as journalctl -o export writes them;
// the fields beginning with _ are set by journald from the sender's process.
std::string JournalEntry(const std::vector<std::string> &fields, const std::string &binaryMessage = "") {
    std::string entry;
    for (const std::string &field : fields) entry += field + "\n";
    if (!binaryMessage.empty()) {
        entry += "MESSAGE\n";
        for (int i = 0; i < 8; ++i) entry += static_cast<char>((binaryMessage.size() >> (8 * i)) & 0xFF);
        entry += binaryMessage + "\n";
    }
    return entry + "\n";
}

// LOG=syslog: anyone can send a line tagged quillmet (logger -t quillmet, a
// copy of the launcher named quillmet, the launcher run by another account);
// only what journald says the launcher wrote, as root or the monitor's
// account, is a record.
TEST(TrustedJournalRecords, KeepOnlyWhatTheLauncherWrote) {
    const LauncherIdentity launcher = {"/usr/lib/quillmet/quillmet", 117};
    const std::string real = "/usr/lib/quillmet/quillmet";
    auto entry = [](const std::string &exe, const std::string &comm, const std::string &uid, const std::string &event) {
        return JournalEntry({"__REALTIME_TIMESTAMP=1797564117000000", "_EXE=" + exe, "_COMM=" + comm, "_UID=" + uid,
                             "SYSLOG_IDENTIFIER=quillmet", "MESSAGE=launcher=7 event=" + event + " outcome=started pid=8"});
    };
    const std::string entries =
        entry(real, "quillmet", "0", "ALARM_BAT") + entry("/usr/bin/logger", "logger", "1000", "FORGED_BY_LOGGER") +
        entry("/tmp/quillmet", "quillmet", "1000", "FORGED_BY_A_COPY") + entry(real, "quillmet", "1000", "FORGED_BY_A_USER") +
        JournalEntry({"_EXE=" + real, "_COMM=quillmet", "_UID=117", "SYSLOG_IDENTIFIER=quillmet"},
                     "launcher=9 event=WARNING_BAT outcome=\"not started\" reason=\"" + std::string(kReasonNoProgram) + "\"") +
        JournalEntry({"_EXE=" + real, "_COMM=quillmet", "_UID=0", "SYSLOG_IDENTIFIER=quillmet"}, "two\nlines");
    size_t forged = 0;
    const std::vector<RecordFields> records = TrustedJournalRecords(entries, launcher, 5, forged);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("event"), "ALARM_BAT");
    EXPECT_EQ(records[0].at("time").substr(0, 4), "2026");
    EXPECT_EQ(records[1].at("reason"), kReasonNoProgram);
    EXPECT_EQ(forged, 3u);
    EXPECT_EQ(TrustedJournalRecords(entries, launcher, 1, forged).at(0).at("event"), "WARNING_BAT");
    // Cut short anywhere, the text gives no more than the whole did.
    for (size_t cut = 0; cut < entries.size(); ++cut) {
        EXPECT_LE(TrustedJournalRecords(entries.substr(0, cut), launcher, 5, forged).size(), 2u);
    }
}

// A command offered for one account, tried on what another holds and needs:
// a root parent with each account's 0700 stamp folder in it, as the README
// lays them out. nobody (65534) writes lib/monit; nut-like uid 4242 owns
// lib/nut.
TEST(CommandTakesAway, SaysWhatAnotherAccountWouldLose) {
    if (geteuid() != 0) GTEST_SKIP() << "root is needed to give the folders their owners";
    TempDir dir;
    const std::string lib = dir.path() + "/lib", monit = lib + "/monit", nut = lib + "/nut";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const std::string &d : {lib, monit, nut}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
    ASSERT_EQ(chown(monit.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(nut.c_str(), 65534, 65534), 0);  // taken by nobody, whose stamp is not there
    Account nobody;
    nobody.user = "nobody", nobody.uid = 65534, nobody.gid = 65534, nobody.groups = {65534};
    const struct {
        std::string command;
        std::vector<std::string> notTheirs;
        std::string place, lost;  // empty: it takes nothing
    } cases[] = {
        // Who may write the parent may move nobody's folder away.
        {"chgrp 4242 " + lib + " && chmod g+wx " + lib, {}, lib, "move"},
        {"chmod o+w " + lib, {}, lib, "move"},
        {"chmod 1777 " + lib, {}, "", ""},  // the sticky bit keeps each name to its owner
        {"chown -h 4242 " + lib, {}, lib, "ownership"},
        {"chmod go-w " + monit, {}, "", ""},
        {"chgrp 4242 " + monit + " && chmod g+w " + monit, {}, monit, "sole write"},
        // nut's folder given back: nobody loses its way into it, which it
        // needs only where that folder is not another account's own.
        {"chown -h 4242 " + nut, {}, nut, "run or enter"},
        {"chown -h 4242 " + nut, {nut}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        std::string lost;
        EXPECT_EQ(CommandTakesAway(c.command, nobody, {monit}, lost, c.notTheirs), c.place);
        if (!c.place.empty()) {
            EXPECT_EQ(lost, c.lost);
        }
    }
}

}  // namespace
