// Every kind of warning quillmet-check gives has a stable code: the report
// shows it, JSON carries it as "code", a comment line
// "; quillmet-check: ignore Q105" silences it, and the proof of an edit
// compares warnings by it. quillmet-check(1) lists each with an example and
// its fix; a test keeps that list and this one the same.
//
// Each kind declares here, and nowhere else, the most its fix may do and
// whether a comment may silence it. What a rule offers and what the proof of
// an edit finds may lower what is declared (an edit that turns an event on is
// never applied unasked), never raise it: a kind that declares no edit gets
// advice in place of one.
#pragma once

#include <cstring>

// What a fix is, and so how freely it may be used: the one notion of
// applicability. A kind's row declares the most; a warning's fix holds what
// is left of that once the rule and the proof have lowered it.
enum class Repair {
    kAdvice,        // words for the administrator, at most
    kCommand,       // a command to run, or advice
    kChangingEdit,  // an edit meant to change what runs (a program's words, its folder, a shell
                    // around it, which events start or what a notification starts), or found to:
                    // only with --unsafe-fixes, and proved only to keep the administrator's text
    kKeepingEdit,   // an edit of the file that keeps what runs: --fix applies it once proved
};

inline constexpr bool IsEdit(Repair r) { return r == Repair::kChangingEdit || r == Repair::kKeepingEdit; }

// What a fix offered as offered may be for a kind that declares declared:
// the lower of two edits, else what is offered when the kind declares it,
// else advice. Nothing comes out more than the kind declares.
inline constexpr Repair Within(Repair declared, Repair offered) {
    if (offered == declared) return offered;
    if (IsEdit(offered) && IsEdit(declared)) return Repair::kChangingEdit;
    return Repair::kAdvice;
}

enum class Silence {
    kByComment,
    // About who may change what runs: a comment in a file that others than
    // root and the monitor may write cannot silence it, as those others
    // could switch it off.
    kNotWhereOthersWrite,
};

struct WarningCode {
    // Every field is declared: a new kind cannot come out "safe" by default.
    constexpr WarningCode(const char *code, const char *about, Repair repair, Silence silence)
        : code(code), about(about), repair(repair), whoMayChange(silence == Silence::kNotWhereOthersWrite) {}
    const char *code;
    const char *about;  // what it warns about, in a few words
    Repair repair;
    bool whoMayChange;
};

// The registry: one row per kind, the only place a kind is declared. The
// names below, the lookup and the docs test all read it.
inline constexpr WarningCode kWarningCodes[] = {
    // The file's lines.
    {"Q101", "a section name again", Repair::kAdvice, Silence::kByComment},
    {"Q102", "a section that names no event", Repair::kChangingEdit, Silence::kByComment},
    {"Q103", "a line that begins with #", Repair::kKeepingEdit, Silence::kByComment},
    {"Q104", "a key before the first header", Repair::kAdvice, Silence::kByComment},
    {"Q105", "a header without ]", Repair::kKeepingEdit, Silence::kByComment},
    {"Q106", "another ] after a header's", Repair::kKeepingEdit, Silence::kByComment},
    {"Q107", "a key of [Quillmet] that is never read", Repair::kKeepingEdit, Silence::kByComment},
    {"Q108", "LOG again", Repair::kAdvice, Silence::kByComment},
    {"Q109", "a key of an event that is never read", Repair::kChangingEdit, Silence::kByComment},
    {"Q110", "a key again", Repair::kAdvice, Silence::kByComment},
    {"Q111", "a value over 259 characters", Repair::kAdvice, Silence::kByComment},
    {"Q112", "a NUL byte", Repair::kAdvice, Silence::kByComment},
    {"Q113", "a key without =", Repair::kKeepingEdit, Silence::kByComment},
    {"Q114", "a line over 64 KiB", Repair::kAdvice, Silence::kByComment},
    {"Q115", "a UTF-8 byte-order mark", Repair::kKeepingEdit, Silence::kByComment},
    {"Q116", "a UTF-16 file on Linux", Repair::kCommand, Silence::kByComment},
    {"Q117", "an empty file", Repair::kAdvice, Silence::kByComment},
    {"Q118", "no section names an event", Repair::kAdvice, Silence::kByComment},
    {"Q119", "an adapter's key that names no type of its monitor", Repair::kChangingEdit, Silence::kByComment},
    {"Q120", "an adapter's words that set no event", Repair::kAdvice, Silence::kByComment},
    {"Q121", "an adapter's entry for an event with no action", Repair::kAdvice, Silence::kByComment},
    {"Q122", "a dry run of a type the monitor never sends", Repair::kAdvice, Silence::kByComment},
    {"Q123", "a notification the monitor never passes to Quillmet", Repair::kAdvice, Silence::kByComment},
    {"Q124", "a program of Quillmet's that the monitor cannot run", Repair::kCommand, Silence::kByComment},
    {"Q125", "a once-per event that monitors of two accounts start", Repair::kAdvice, Silence::kByComment},
    {"Q126", "a file over 128 MiB on Linux", Repair::kAdvice, Silence::kByComment},
    {"Q127", "a UTF-8 file with letters beyond ASCII on Windows", Repair::kAdvice, Silence::kByComment},
    {"Q128", "LOG=eventlog on Linux", Repair::kAdvice, Silence::kByComment},
    // An event's values.
    {"Q201", "a comment written after a value", Repair::kChangingEdit, Silence::kByComment},
    {"Q202", "outer quotes the reader removes", Repair::kChangingEdit, Silence::kByComment},
    {"Q203", "a blank outside quotes in PROCESS", Repair::kKeepingEdit, Silence::kByComment},
    {"Q204", "an environment setting in PROCESS", Repair::kChangingEdit, Silence::kByComment},
    {"Q205", "arguments written in PROCESS", Repair::kKeepingEdit, Silence::kByComment},
    {"Q206", "a Windows path on Linux", Repair::kAdvice, Silence::kByComment},
    {"Q207", "a Linux path on Windows", Repair::kAdvice, Silence::kByComment},
    {"Q208", "a program without its folder", Repair::kKeepingEdit, Silence::kByComment},
    {"Q209", "a quoted program name that ends in a blank", Repair::kChangingEdit, Silence::kByComment},
    {"Q210", "a relative PROCESS", Repair::kAdvice, Silence::kByComment},
    {"Q211", "cmd.exe /c with a path with blanks", Repair::kChangingEdit, Silence::kByComment},
    {"Q212", "single quotes in ARGS", Repair::kChangingEdit, Silence::kByComment},
    {"Q213", "shell syntax with no shell", Repair::kChangingEdit, Silence::kByComment},
    {"Q214", "a relative WORKFOLDER", Repair::kAdvice, Silence::kByComment},
    {"Q215", "quotes in WORKFOLDER", Repair::kChangingEdit, Silence::kByComment},
    {"Q216", "typographic quotes", Repair::kChangingEdit, Silence::kByComment},
    {"Q217", "a no-break space around a value or between arguments", Repair::kChangingEdit, Silence::kByComment},
    {"Q218", "ARGS of a batch file that cmd.exe acts on", Repair::kAdvice, Silence::kByComment},
    {"Q219", "a program under System32 for the 32-bit launcher", Repair::kAdvice, Silence::kByComment},
    {"Q220", "a %VARIABLE% in a path", Repair::kAdvice, Silence::kByComment},
    // The files and what would start.
    {"Q301", "a configuration path over 259 characters", Repair::kAdvice, Silence::kByComment},
    {"Q302", "no configuration file", Repair::kAdvice, Silence::kByComment},
    {"Q303", "a configuration that is no regular file", Repair::kAdvice, Silence::kByComment},
    {"Q304", "a configuration the account may not read", Repair::kCommand, Silence::kByComment},
    {"Q305", "a configuration others may write", Repair::kCommand, Silence::kNotWhereOthersWrite},
    {"Q306", "LOG=syslog with no system log", Repair::kAdvice, Silence::kByComment},
    {"Q307", "a LOG file that cannot be written", Repair::kAdvice, Silence::kByComment},
    {"Q308", "a LOG others may write", Repair::kCommand, Silence::kNotWhereOthersWrite},
    {"Q309", "no folder for once-per's stamp", Repair::kCommand, Silence::kByComment},
    {"Q310", "a stamp folder others may write", Repair::kCommand, Silence::kNotWhereOthersWrite},
    {"Q311", "an action that would not start", Repair::kCommand, Silence::kByComment},
    {"Q312", "a script path with a blank, unquoted", Repair::kChangingEdit, Silence::kByComment},
    {"Q313", "a program others may write", Repair::kCommand, Silence::kNotWhereOthersWrite},
    {"Q314", "status words the launcher cannot read", Repair::kAdvice, Silence::kByComment},
    {"Q315", "a file or folder the action depends on that another account owns", Repair::kCommand, Silence::kNotWhereOthersWrite},
    {"Q316", "a stamp folder the account may not write", Repair::kCommand, Silence::kByComment},
    {"Q317", "a LOG in a folder where anyone may make names", Repair::kAdvice, Silence::kNotWhereOthersWrite},
    {"Q318", "a record lock others may open", Repair::kCommand, Silence::kNotWhereOthersWrite},
    {"Q319", "a WORKFOLDER others may write on Windows", Repair::kCommand, Silence::kNotWhereOthersWrite},
    {"Q320", "a monitor's file others may write", Repair::kCommand, Silence::kNotWhereOthersWrite},
};

constexpr bool SameCode(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// The row of a code, found while compiling: a name for a code with no row
// does not compile.
constexpr const WarningCode &Kind(const char *code) {
    for (const WarningCode &kind : kWarningCodes) {
        if (SameCode(kind.code, code)) return kind;
    }
    throw "a warning code with no row in kWarningCodes";
}

// Names for the rows, for the rules that make the warnings.
namespace code {
inline constexpr const WarningCode &kSectionAgain = Kind("Q101");
inline constexpr const WarningCode &kNoEvent = Kind("Q102");
inline constexpr const WarningCode &kHashComment = Kind("Q103");
inline constexpr const WarningCode &kKeyBeforeHeader = Kind("Q104");
inline constexpr const WarningCode &kUnclosedHeader = Kind("Q105");
inline constexpr const WarningCode &kBracketAfterHeader = Kind("Q106");
inline constexpr const WarningCode &kUnknownSetting = Kind("Q107");
inline constexpr const WarningCode &kSettingAgain = Kind("Q108");
inline constexpr const WarningCode &kUnknownKey = Kind("Q109");
inline constexpr const WarningCode &kKeyAgain = Kind("Q110");
inline constexpr const WarningCode &kValueTooLong = Kind("Q111");
inline constexpr const WarningCode &kNulByte = Kind("Q112");
inline constexpr const WarningCode &kNoEquals = Kind("Q113");
inline constexpr const WarningCode &kLongLine = Kind("Q114");
inline constexpr const WarningCode &kByteOrderMark = Kind("Q115");
inline constexpr const WarningCode &kUtf16 = Kind("Q116");
inline constexpr const WarningCode &kEmptyFile = Kind("Q117");
inline constexpr const WarningCode &kNoEventSection = Kind("Q118");
inline constexpr const WarningCode &kUnknownNotifyType = Kind("Q119");
inline constexpr const WarningCode &kAdapterWordsSetNothing = Kind("Q120");
inline constexpr const WarningCode &kAdapterEventUnconfigured = Kind("Q121");
inline constexpr const WarningCode &kUnknownDryRunType = Kind("Q122");
inline constexpr const WarningCode &kNotPassedToAdapter = Kind("Q123");
inline constexpr const WarningCode &kAdapterWouldNotStart = Kind("Q124");
inline constexpr const WarningCode &kOncePerAcrossAccounts = Kind("Q125");
inline constexpr const WarningCode &kPastReadLimit = Kind("Q126");
inline constexpr const WarningCode &kUtf8OnWindows = Kind("Q127");
inline constexpr const WarningCode &kEventLogOnLinux = Kind("Q128");
inline constexpr const WarningCode &kCommentInValue = Kind("Q201");
inline constexpr const WarningCode &kOuterQuotes = Kind("Q202");
inline constexpr const WarningCode &kUnquotedBlank = Kind("Q203");
inline constexpr const WarningCode &kEnvironmentSetting = Kind("Q204");
inline constexpr const WarningCode &kArgumentsInProcess = Kind("Q205");
inline constexpr const WarningCode &kWindowsPath = Kind("Q206");
inline constexpr const WarningCode &kLinuxPath = Kind("Q207");
inline constexpr const WarningCode &kBareName = Kind("Q208");
inline constexpr const WarningCode &kTrailingBlank = Kind("Q209");
inline constexpr const WarningCode &kRelativeProgram = Kind("Q210");
inline constexpr const WarningCode &kCmdCutsPath = Kind("Q211");
inline constexpr const WarningCode &kSingleQuotes = Kind("Q212");
inline constexpr const WarningCode &kNoShell = Kind("Q213");
inline constexpr const WarningCode &kRelativeFolder = Kind("Q214");
inline constexpr const WarningCode &kQuotedFolder = Kind("Q215");
inline constexpr const WarningCode &kTypographicQuotes = Kind("Q216");
inline constexpr const WarningCode &kNoBreakSpace = Kind("Q217");
inline constexpr const WarningCode &kBatchArguments = Kind("Q218");
inline constexpr const WarningCode &kSystem32 = Kind("Q219");
inline constexpr const WarningCode &kPercentVariable = Kind("Q220");
inline constexpr const WarningCode &kPathTooLong = Kind("Q301");
inline constexpr const WarningCode &kMissingFile = Kind("Q302");
inline constexpr const WarningCode &kNotAFile = Kind("Q303");
inline constexpr const WarningCode &kUnreadable = Kind("Q304");
inline constexpr const WarningCode &kOpenConfiguration = Kind("Q305");
inline constexpr const WarningCode &kSilentSystemLog = Kind("Q306");
inline constexpr const WarningCode &kLogUnwritable = Kind("Q307");
inline constexpr const WarningCode &kOpenLog = Kind("Q308");
inline constexpr const WarningCode &kNoStampFolder = Kind("Q309");
inline constexpr const WarningCode &kOpenStampFolder = Kind("Q310");
inline constexpr const WarningCode &kWouldNotStart = Kind("Q311");
inline constexpr const WarningCode &kUnquotedScript = Kind("Q312");
inline constexpr const WarningCode &kOpenProgram = Kind("Q313");
inline constexpr const WarningCode &kUnreadWords = Kind("Q314");
inline constexpr const WarningCode &kForeignOwner = Kind("Q315");
inline constexpr const WarningCode &kStampUnwritable = Kind("Q316");
inline constexpr const WarningCode &kLogNameOpen = Kind("Q317");
inline constexpr const WarningCode &kLogLockOpen = Kind("Q318");
inline constexpr const WarningCode &kOpenWorkFolder = Kind("Q319");
inline constexpr const WarningCode &kOpenMonitorFile = Kind("Q320");
}  // namespace code

// The declaration of the kind with that code, or null.
inline const WarningCode *FindWarningCode(const char *code) {
    for (const WarningCode &known : kWarningCodes) {
        if (strcmp(known.code, code) == 0) return &known;
    }
    return nullptr;
}
