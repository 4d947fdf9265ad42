// The checker on POSIX, one concern: the model of modes and access control
// lists, which answers for another account where this process may not ask
// the kernel as it, and the chmod, chown and chgrp commands it simulates to
// tell what a mending command takes from an account.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "access_shared_posix.h"
#include "check_access.h"
#include "text_tools.h"

// This process's account, until a monitor's is adopted.
void KnowOwnAccount() {
    static bool known = false;
    if (known) return;
    known = true;
    g_account.uid = geteuid();
    g_account.gid = getegid();
    gid_t groups[256];
    const int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i) g_account.groups.push_back(groups[i]);
    if (const passwd *entry = getpwuid(g_account.uid)) g_account.user = entry->pw_name;
}

bool InGroup(const Account &a, unsigned gid) { return a.gid == gid || std::find(a.groups.begin(), a.groups.end(), gid) != a.groups.end(); }

namespace {

// The permission bits (4 read, 2 write, 1 run) the account has on a file:
// owner, then the access control list's named users and groups under its
// mask, then the group, then others.
unsigned Permissions(const std::string &path, const struct stat &info, const Account &a) {
    if (info.st_uid == a.uid) return (info.st_mode >> 6) & 7;
    unsigned char acl[1024];
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size >= 4) {
        unsigned mask = 7, named = 0, group = 0;
        bool user = false, anyGroup = false;
        for (ssize_t at = 4; at + 8 <= size; at += 8) {
            const unsigned tag = acl[at] | (acl[at + 1] << 8), perm = acl[at + 2] & 7;
            const unsigned id = acl[at + 4] | (acl[at + 5] << 8) | (acl[at + 6] << 16) | (static_cast<unsigned>(acl[at + 7]) << 24);
            if (tag == 0x10) mask = perm;
            if (tag == 0x02 && id == a.uid) user = true, named = perm;
            if ((tag == 0x04 && InGroup(a, info.st_gid)) || (tag == 0x08 && InGroup(a, id))) anyGroup = true, group |= perm;
        }
        if (user) return named & mask;
        if (anyGroup) return group & mask;
        return info.st_mode & 7;
    }
    return InGroup(a, info.st_gid) ? (info.st_mode >> 3) & 7 : info.st_mode & 7;
}

}  // namespace

// Whether the account has the bits on the file; root has all but running a
// file that no one may run.
bool Allowed(const std::string &path, const struct stat &info, const Account &a, unsigned bits) {
    if (a.uid == 0 && g_capable) return !(bits & 1) || S_ISDIR(info.st_mode) || (info.st_mode & 0111) != 0;
    return (Permissions(path, info, a) & bits) == bits;
}

std::string GroupName(unsigned gid) {
    const group *entry = getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

const Account &JudgingAccount() {
    KnowOwnAccount();
    if (g_account.access.empty())
        g_account.kernel = true, g_account.access = "judged by the kernel as uid " + std::to_string(g_account.uid) + " (this account)";
    return g_account;
}

namespace {

// A symbolic chmod mode ("go-w", "g+rx", "a+x", "+x") applied to mode.
mode_t ApplySymbolicMode(mode_t mode, const std::string &change) {
    const size_t op = change.find_first_of("+-=");
    if (op == std::string::npos) return static_cast<mode_t>(strtoul(change.c_str(), nullptr, 8)) | (mode & S_IFMT);
    std::string who = change.substr(0, op);
    if (who.empty() || who.find('a') != std::string::npos) who = "ugo";
    mode_t bits = 0;
    for (char c : change.substr(op + 1)) bits |= c == 'r' ? 4 : c == 'w' ? 2 : c == 'x' ? 1 : 0;
    for (char w : who) {
        const int shift = w == 'u' ? 6 : w == 'g' ? 3 : 0;
        const mode_t mask = static_cast<mode_t>(7 << shift), set = static_cast<mode_t>(bits << shift);
        mode = change[op] == '+' ? (mode | set) : change[op] == '-' ? (mode & ~set) : ((mode & ~mask) | set);
    }
    return mode;
}

unsigned IdOf(const std::string &name, bool user) {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<unsigned>(strtoul(name.c_str(), nullptr, 10));
    if (user) {
        const passwd *entry = getpwnam(name.c_str());
        return entry ? entry->pw_uid : ~0u;
    }
    const group *entry = getgrnam(name.c_str());
    return entry ? entry->gr_gid : ~0u;
}

}  // namespace

std::string CommandTakesAway(const std::string &command, const Account &account, const std::vector<std::string> &writes, std::string &lost,
                             const std::vector<std::string> &notTheirs) {
    std::map<std::string, struct stat> before, after;
    for (size_t at = 0; at <= command.size();) {
        size_t end = command.find(" && ", at);
        if (end == std::string::npos) end = command.size();
        const std::vector<std::string> words = QuotedWords(command.substr(at, end - at), "'");
        at = end + 4;
        size_t what = 1;  // after the options (chown -h)
        while (what < words.size() && words[what][0] == '-' && words[0] != "chmod") ++what;
        if (what + 2 > words.size() || (words[0] != "chmod" && words[0] != "chown" && words[0] != "chgrp")) continue;
        for (size_t i = what + 1; i < words.size(); ++i) {
            const std::string &place = words[i];
            struct stat info;
            if (!after.count(place)) {
                if (stat(place.c_str(), &info) != 0) continue;
                before[place] = after[place] = info;
            }
            struct stat &now = after[place];
            if (words[0] == "chmod") now.st_mode = ApplySymbolicMode(now.st_mode, words[what]);
            if (words[0] == "chown") now.st_uid = IdOf(words[what], true);
            if (words[0] == "chgrp") now.st_gid = IdOf(words[what], false);
        }
    }
    // Write places of its own: only root and the account may own the
    // folders on their way (else the launcher writes no record there), and
    // only they may write them (else another can break once-per's interval
    // or forge the record).
    auto own = [&account](const struct stat &info) { return info.st_uid == 0 || info.st_uid == account.uid; };
    auto shared = [&account](const struct stat &info) {
        return (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != 0 && info.st_gid != account.gid);
    };
    for (const auto &[place, was] : before) {
        const struct stat &will = after[place];
        const bool onTheWay = std::any_of(writes.begin(), writes.end(), [&place = place](const std::string &w) {
            return w == place || w.compare(0, place.size() + 1, place == "/" ? "/" : place + "/") == 0;
        });
        if (onTheWay && own(was) && !own(will)) {
            lost = "ownership";
            return place;
        }
        const bool write = std::find(writes.begin(), writes.end(), place) != writes.end();
        if (write && !shared(was) && shared(will)) {
            lost = "sole write";
            return place;
        }
        // Who may write a folder above its own may move that away; the
        // sticky bit keeps a folder's names to their owners.
        if (onTheWay && !write && !(will.st_mode & S_ISVTX) && !shared(was) && shared(will)) {
            lost = "move";
            return place;
        }
    }
    for (const auto &[place, was] : before) {
        const struct stat &will = after[place];
        if (std::find(notTheirs.begin(), notTheirs.end(), place) != notTheirs.end()) continue;
        const bool write = std::find(writes.begin(), writes.end(), place) != writes.end();
        const unsigned needs = S_ISDIR(was.st_mode) ? (write ? 3u : 1u) : (write ? 7u : 5u);
        for (const auto &[bit, words] : {std::pair<unsigned, const char *>{2, "write"}, {1, "run or enter"}, {4, "read"}}) {
            if ((needs & bit) && Allowed(place, was, account, bit) && !Allowed(place, will, account, bit)) {
                lost = words;
                return place;
            }
        }
    }
    return "";
}
