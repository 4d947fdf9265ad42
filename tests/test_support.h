// Running the built launcher in a folder of its own and reading what the
// programs it started recorded.
#pragma once

#include <string>
#include <vector>

struct Record {
    std::string cwd;
    std::vector<std::string> args;  // args[0] is the program's own name
    int pid = 0;
    int pgid = 0;
    std::string fds;
    std::string stdio;  // where descriptors 0 to 2 lead
    int blocked = -1;
    std::string sigterm;
    bool finished = false;
    std::string event, alarm, warning, config;  // QUILLMET_EVENT, _ALARM, _WARNING, _CONFIG, or "(unset)"
};

// A temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    // In parent, made if missing, in place of /tmp.
    explicit TempDir(const std::string &parent);
    ~TempDir();
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

void WriteFile(const std::string &path, const std::string &content);
std::string ReadFileText(const std::string &path);
void CopyExecutable(const std::string &from, const std::string &to);

// Makes this process the reaper of orphaned descendants, so that every
// program a launcher started can be waited for after the launcher ended.
void BecomeSubreaper();

struct LaunchOptions {
    std::string cwd;  // empty: the test's own
    bool blockSignalsAndLeakFd = false;
    bool closeStandardFiles = false;
    std::string output;  // a file for standard output and error; empty: the test's own
    // Nothing beyond the standard files, whatever the test inherited (ctest
    // hands down its log and a pipe): for a run at a descriptor limit.
    bool onlyStandardFiles = false;
};

// Starts program with args and waits for it, a minute at most; returns its
// exit status, or -1 when it did not end (it is then killed).
int RunProgram(const std::string &program, const std::vector<std::string> &args, const LaunchOptions &options = {});

// Waits for every remaining descendant to end, a minute at most.
void ReapDescendants();

// The records in a folder, in no particular order; "release" and partial
// files are skipped.
std::vector<Record> ReadRecords(const std::string &dir);

// One record file; an empty record when there is none.
Record ReadRecord(const std::string &path);

// Removes the records of a folder, for the next run.
void ClearRecords(const std::string &dir);

// Runs a shell command and gives what it wrote and its exit status.
int CommandOutput(const std::string &command, std::string &output);

// Decodes the recorder's \xNN escapes.
std::string Unescape(const std::string &text);
