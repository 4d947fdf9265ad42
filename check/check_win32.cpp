#include <windows.h>
#include <io.h>

#include <cstdlib>

#include "check_platform.h"

FileKind KindOf(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kFolder : FileKind::kRegular;
}

bool IsExecutable(const std::string &) { return true; }

bool OthersMayWrite(const std::string &) { return false; }

std::string SearchedPlaces(const std::string &program) {
    if (program.find('\\') != std::string::npos || program.find('/') != std::string::npos) {
        return "relative to the folder quillmet is started in";
    }
    const char *path = getenv("PATH");
    return std::string("in the current folder, the system folders and on PATH: ") + (path ? path : "");
}

bool RunsScriptsByInterpreterLine() { return false; }

bool StandardOutputIsTerminal() { return false; }

int WaitForProcess(unsigned long processId, unsigned seconds, int &exitStatus) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (process == nullptr) return -1;
    DWORD waited = WaitForSingleObject(process, seconds * 1000);
    DWORD code = 0;
    int result = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) ? 1 : (waited == WAIT_TIMEOUT ? 0 : -1);
    exitStatus = static_cast<int>(code);
    CloseHandle(process);
    return result;
}

std::string ErrorText(unsigned long error) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}
