// Running the Windows builds of the test tree under Wine.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Whether Wine and the x86-64 Windows build are here; reason says what is
// missing when not. Prepares a Wine prefix of the test run's own, once, even
// when several test programs start at the same time.
bool WineReady(std::string &reason);

// The folder of the x86-64 Windows build.
std::string Win64Dir();

// Z:\ followed by the path with backslashes, as Wine maps the Unix root.
std::string ToWindowsPath(const std::string &unixPath);

// The inverse, for folders that programs under Wine report.
std::string FromWindowsPath(const std::string &windowsPath);

// Runs a Windows program under Wine and waits until it ends; it is killed
// when it does not end within a minute. Returns its exit status, -1 when it
// was killed. A run that failed or was killed prints what Wine said.
int RunUnderWine(const std::string &program, const std::vector<std::string> &args, const std::string &cwd);

// Runs a Windows console program under Wine and gives its output (standard
// output and error, CRLF turned into LF) and exit status; killed, with -1,
// when it writes nothing and does not end for two minutes. In cwd, a Unix
// path, when one is given.
int CaptureUnderWine(const std::string &program, const std::string &args, std::string &output, const std::string &cwd = "");

// Waits, a minute at most, until no process whose command line holds token is
// left, for half a second on end: programs that Windows programs started do
// not belong to the test.
void WaitForProcessesNamed(const std::string &token);

// Waits, a minute at most, until the folder holds count records, or until
// no process whose command line holds token is left, so that no record can
// come. Gives what is missing; empty when every record came.
std::string WaitForRecords(const std::string &dir, size_t count, const std::string &token);

// A bound in time for a run of many requests: once seconds have passed, the
// probe stops after at least floor answers. No budget: every request.
struct ProbeBudget {
    double seconds = 0;
    size_t floor = 0;
};

// Starts each command line with CreateProcessA(NULL, ...) through the probe,
// one after another, waiting for each; answers "ok PID" or "failed" each.
// named: each start gets QUILLMET_RECORD_NAME set to its index, so that
// the recorder writes record-INDEX-0.txt. The answers come in order; fewer
// than the requests when the budget ran out or the probe failed (which it
// then prints).
std::vector<std::string> WindowsStarts(const std::vector<std::string> &commandLines, const std::string &scratchDir, bool named = false,
                                       const ProbeBudget &budget = {});
std::string WindowsStart(const std::string &commandLine, const std::string &scratchDir);

// "FileVersion ProductVersion a.b.c.d" of a Windows program, as
// GetFileVersionInfoA reads it through the probe.
std::string WindowsFileVersion(const std::string &unixPath, const std::string &scratchDir);

// Asks GetPrivateProfileStringA, through the probe program, for each request
// (file, section, key) in one Wine process; returns the values in order,
// fewer as WindowsStarts says.
struct ProfileRequest {
    std::string file;  // a Unix path
    std::string section;
    std::string key;
};
std::vector<std::string> WindowsProfileValues(const std::vector<ProfileRequest> &requests, const std::string &scratchDir,
                                              const ProbeBudget &budget = {});

// For each security descriptor (SDDL) of a file or folder: the SIDs the
// checker finds may change it, then "|change" or "|none" as AccessCheck
// answers for a token of anyone signed in (Everyone, Authenticated Users,
// Users, INTERACTIVE).
std::vector<std::string> WindowsChangers(const std::vector<std::pair<std::string, bool>> &descriptors, const std::string &scratchDir);

// A folder for the tests' files that Windows, under Wine, shows no one but
// this account may change, nor any folder above it: /tmp is open to all.
std::string WineTestsFolder();
