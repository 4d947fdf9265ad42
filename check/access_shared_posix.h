// What the POSIX access files share, and nothing outside them includes:
// access_posix.cpp (the questions the checks ask), judge_posix.cpp (the
// judges that ask the kernel as the account, and adopting that account) and
// access_model_posix.cpp (the model of modes and access control lists, and
// the commands it simulates). It holds the judged account, the kernel's
// answers as the judges give them, and the model's answer where none can be
// had.
#pragma once

#include <sys/stat.h>

#include <string>

#include "check_access.h"

// The kernel's answers, asked as the judged account: in this process for
// its own account, else in a child that took the account's credentials
// (and the monitor's mount namespace). Each question is asked once.
enum : char { kAskAccess = 'a', kAskStat = 's', kAskLinkStat = 'l', kAskFind = 'f', kAskHead = 'h', kAskReal = 'r', kAskOpen = 'o' };

struct KernelAnswer {
    int error = 0;  // 0: allowed, or found; else the errno
    unsigned mode = 0, uid = 0, gid = 0;
    long long size = 0;
    long long mtime = 0;  // kAskStat, kAskLinkStat: when it was last written
    unsigned links = 0;
    bool noexec = false;    // kAskAccess: the file system is mounted noexec
    char found[4096] = "";  // kAskFind: the file that would run; kAskHead: the file's first bytes (size of them); kAskReal: the path
};

// The account the checks judge as, and whether one of uid 0 holds root's
// powers (not in a user namespace of its own).
inline Account g_account;
inline bool g_capable = true;

// The kernel's answer to one question (op, an access mode for kAskAccess,
// a path) as the judged account, asked once; error EIO once the judges were
// killed.
KernelAnswer Ask(char op, unsigned mode, const std::string &path);

// Whether the kernel answers for the judged account; else the model does.
bool AskingTheKernel();

// stat or lstat as the judged account sees the file: through the kernel, or
// this process's view for the model.
bool StatAs(const std::string &path, bool follow, struct stat &info);

// The absolute path of the file that path names, links resolved; where the
// last is a link to a file not there yet, where it points; path itself when
// none can be had.
std::string ResolvedPath(const std::string &path);

// This process's account, until a monitor's is adopted.
void KnowOwnAccount();

// Whether gid is the account's group or one of its groups.
bool InGroup(const Account &a, unsigned gid);

// Whether the account has the bits (4 read, 2 write, 1 run) on the file
// as the model of modes and access control lists tells.
bool Allowed(const std::string &path, const struct stat &info, const Account &a, unsigned bits);

// The group's name, or its number where it has none.
std::string GroupName(unsigned gid);
