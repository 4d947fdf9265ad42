// What quillmet-check asks of the operating system, one concern: the judged
// account and its access - what it may read, write and run, what others may
// change on its way, and the commands that mend it.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class FileKind { kMissing, kRegular, kFolder, kOther };

FileKind KindOf(const std::string &path);

// Whether the file may be run by this user.
bool IsExecutable(const std::string &path);

// Whether a user other than the owner and root may change the file at path,
// or a folder above it, so as to change what runs: group or others may
// write it (a folder with the sticky bit aside). Where the platform cannot
// tell, false. what names the first such place, fix is the command that
// mends it.
bool OthersMayChange(const std::string &path, std::string &what, std::string &fix);

// Who may change the place that OthersMayChange named, in words
// ("Everyone and BUILTIN\Users"); empty where the platform does not name
// them.
std::string WhoMayChange(const std::string &place);

// The folders a monitor's PATH holds when nothing else is known, as a PATH;
// UseStandardPath makes it this process's PATH, so that programs are judged
// as a monitor finds them, not as this shell does.
extern const char kStandardPath[];
void UseStandardPath();

// The account the checks judge as: this process's, or the monitor's
// (--monitor, --user; on Windows SYSTEM for an installed launcher's). Its access to files is the kernel's answer, asked by
// a process that holds the account's ids, groups and capabilities (and the
// monitor's mounts); where this process may not take them, it is worked out
// from the files' modes and access control lists, and says so.
struct Account {
    bool other = false;   // another account or process than this one (--monitor, --user)
    bool kernel = false;  // access is the kernel's answer, not the model's
    std::string access;   // how access is judged, in words
    std::string note;     // about the monitor's process: a child that runs as another account
    std::string pid;      // the monitor's process, when one was named
    std::string user;
    std::string sid;  // Windows: the account's SID, when another than this process's is judged
    unsigned uid = 0, gid = 0;
    std::vector<unsigned> groups;
    std::string path, folder;  // its PATH and working folder
};
const Account &JudgingAccount();

// An account in messages: "nut (uid 102)", or "uid 12345" for an id with no
// name.
inline std::string AccountName(const Account &a) {
    if (!a.sid.empty()) return a.user + " (" + a.sid + ")";
    return a.user.empty() ? "uid " + std::to_string(a.uid) : a.user + " (uid " + std::to_string(a.uid) + ")";
}

// The account NAME, its ids and groups, without judging as it; false with
// why when there is none.
bool AccountNamed(const std::string &name, Account &account, std::string &why);

// Judges as the account NAME would with the standard folders' PATH, in /:
// for a monitor that is not running. NAME:GROUP judges as the account with
// that group alone. Either by name or number. False with why when there is
// none.
bool AdoptUser(const std::string &name, std::string &why);

// The first place on the way to path that keeps the judging account from
// what it needs: to search every folder on the way and, at path itself, to
// read (R), write (W) or run or enter (X), as "R", "W", "X" or "WX". Empty
// when nothing does. fix gets the command that opens it.
std::string AccountBlocked(const std::string &path, const std::string &need, std::string &fix);

// Whom the checks judge as, in words: the account, its PATH and folder.
std::string JudgedAs();

// The places on the way to path - the file, then each folder above it, as
// written and with links resolved - that belong to an account other than
// root and the judged one, each with its owner's name: that account can
// change what is there. Empty where the platform has no such owners.
std::vector<std::pair<std::string, std::string>> ForeignOwners(const std::string &path);

// The regular file at path read whole as the judged account sees it: for a
// monitor in its mount namespace and root, opened with its rights by the
// judge that holds them and handed over. False when it cannot be read so.
bool ReadAsJudged(const std::string &path, std::string &text);

// The program that the #! line of the script at path names; empty for no
// script.
std::string InterpreterOf(const std::string &path);

// When once-per, run as the judged account, last started its program, by
// the stamp at path as that account sees it (seconds since 1970); false
// when it counts none: no stamp, none of the account's own, or one behind a
// link or a folder of another account's than root and the judged one.
bool StampTimeAsJudged(const std::string &path, long long &seconds);

// Whether others than root and the judged account may make a name in the
// folder (sticky and world-writable, as /tmp): they can take a file's name
// before it is made.
bool OthersMayMakeNames(const std::string &folder);

// Whether the judged account may write the file or folder at path only as
// one of its group or of others (or by an access control list): it is
// neither its owner nor root. A chmod go-w would lock it out.
bool WritesThroughGroupOrOthers(const std::string &path);

// What command (the chmod, chgrp and chown steps joined by && that the
// checker offers; any other step changes no access) would take from
// account: the first place it holds access to and would lose, with the
// access ("write", "run or enter", "read") in lost. Write counts only at
// the places in writes (its LOG and stamp folders); run and read wherever
// the account holds them. At the places in writes and the folders on their
// way it also loses "ownership" when they become another account's than
// root's or its own, and at the places in writes its "sole write" when
// another account may then write them; at the folders above them its
// "move" when another account may then write one (and move what is below).
// Its read and run of the places in notTheirs (another account's own) do
// not count. Empty when it takes nothing, or where the platform cannot tell.
std::string CommandTakesAway(const std::string &command, const Account &account, const std::vector<std::string> &writes, std::string &lost,
                             const std::vector<std::string> &notTheirs = {});

// Whether others than the file's owner may open it (group other than root's,
// or others, may read or write it): they can hold a lock on it.
bool OthersMayOpen(const std::string &path);

// The file that the launcher, started by the judged account, runs for a
// program name (PlatformFindProgram as that account sees the files); false
// when there is none.
bool FindProgramAsJudged(const std::string &name, std::string &path);

// The folder of the launcher that reads the configuration being checked,
// where a bare name is looked for first; empty: this program's own, as
// when a draft is checked before it lies beside a launcher.
void FindProgramsBeside(const std::string &launcherFolder);

// Why the judged account may run nothing at path although its modes allow
// it: the file system is mounted noexec. Empty otherwise.
std::string ExecRefusedAt(const std::string &path);

// The program name found in the standard folders; empty when it is not, or
// where the platform has none.
std::string FindInStandardFolders(const std::string &name);

// Whether path lies in a home folder (/root, /home/...), where another
// account's tools and shims live.
bool IsInHomeFolder(const std::string &path);

// The absolute path of the file that path names, links resolved; path itself
// when it cannot be had.
std::string RealPath(const std::string &path);

// text quoted as one word for the shell that runs this platform's commands.
std::string ShellWord(const std::string &text);

// Why the launcher could not append its record to the log file at path;
// empty when it could, as far as this user can tell.
std::string LogProblem(const std::string &path);

// Why a file that was found would still not run, empty when it would; fix
// gets the command that mends it, where one does, and advice what to do
// where none does.
std::string ScriptProblem(const std::string &path, std::string &fix, std::string &advice);

// Takes the PATH and working folder of the running process pid (a monitor),
// so that programs and folders are found as a launcher it starts finds
// them; false with why, where that cannot be had.
bool AdoptMonitor(const std::string &pid, std::string &why);

// A privilege-separated monitor (upsmon): when process pid runs as root and
// one child of it runs as another account, that child's pid, which is what
// starts quillmet; else empty.
std::string ChildOfAnotherAccount(const std::string &pid);
