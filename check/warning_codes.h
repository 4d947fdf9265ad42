// Every kind of warning quillmet-check gives has a stable code: the report
// shows it, JSON carries it as "code", a comment line
// "; quillmet-check: ignore Q105" silences it, and the proof of an edit
// compares warnings by it. quillmet-check(1) lists each with an example and
// its fix; a test keeps that list and this one the same.
//
// Each kind declares here, and nowhere else, the most its fix may do and
// whether a comment may silence it. The proof of an edit may lower what is
// declared (an edit that turns an event on is never applied unasked), never
// raise it: a kind that declares no edit gets advice in place of one.
#pragma once

#include <cstring>

enum class Repair {
    kAdvice,        // words for the administrator, at most
    kCommand,       // a command to run, or advice
    kKeepingEdit,   // an edit of the file that keeps what runs: --fix applies it once proved
    kChangingEdit,  // an edit meant to change what runs (a program's words, its folder, a shell
                    // around it, which events start or what a notification starts): only with
                    // --unsafe-fixes, and proved only to keep the administrator's text
};

enum class Silence {
    kByComment,
    // About who may change what runs: a comment in a file that others than
    // root and the monitor may write cannot silence it, as those others
    // could switch it off.
    kNotWhereOthersWrite,
};

struct WarningCode {
    // Every field is declared: a new kind cannot come out "safe" by default.
    constexpr WarningCode(const char *code, const char *about, Repair repair, Silence silence = Silence::kByComment)
        : code(code), about(about), repair(repair), whoMayChange(silence == Silence::kNotWhereOthersWrite) {}
    const char *code;
    const char *about;  // what it warns about, in a few words
    Repair repair;
    bool whoMayChange;
};

namespace code {
// The file's lines.
inline constexpr WarningCode kSectionAgain{"Q101", "a section name again", Repair::kAdvice};
inline constexpr WarningCode kNoEvent{"Q102", "a section that names no event", Repair::kChangingEdit};
inline constexpr WarningCode kHashComment{"Q103", "a line that begins with #", Repair::kKeepingEdit};
inline constexpr WarningCode kKeyBeforeHeader{"Q104", "a key before the first header", Repair::kAdvice};
inline constexpr WarningCode kUnclosedHeader{"Q105", "a header without ]", Repair::kKeepingEdit};
inline constexpr WarningCode kBracketAfterHeader{"Q106", "another ] after a header's", Repair::kKeepingEdit};
inline constexpr WarningCode kUnknownSetting{"Q107", "a key of [Quillmet] that is never read", Repair::kKeepingEdit};
inline constexpr WarningCode kSettingAgain{"Q108", "LOG again", Repair::kAdvice};
inline constexpr WarningCode kUnknownKey{"Q109", "a key of an event that is never read", Repair::kChangingEdit};
inline constexpr WarningCode kKeyAgain{"Q110", "a key again", Repair::kAdvice};
inline constexpr WarningCode kValueTooLong{"Q111", "a value over 259 characters", Repair::kAdvice};
inline constexpr WarningCode kNulByte{"Q112", "a NUL byte", Repair::kAdvice};
inline constexpr WarningCode kNoEquals{"Q113", "a key without =", Repair::kKeepingEdit};
inline constexpr WarningCode kLongLine{"Q114", "a line over 64 KiB", Repair::kAdvice};
inline constexpr WarningCode kByteOrderMark{"Q115", "a UTF-8 byte-order mark", Repair::kKeepingEdit};
inline constexpr WarningCode kUtf16{"Q116", "a UTF-16 file on Linux", Repair::kCommand};
inline constexpr WarningCode kEmptyFile{"Q117", "an empty file", Repair::kAdvice};
inline constexpr WarningCode kNoEventSection{"Q118", "no section names an event", Repair::kAdvice};
inline constexpr WarningCode kUnknownNotifyType{"Q119", "an adapter's key that names no type of its monitor", Repair::kChangingEdit};
inline constexpr WarningCode kAdapterWordsSetNothing{"Q120", "an adapter's words that set no event", Repair::kAdvice};
inline constexpr WarningCode kAdapterEventUnconfigured{"Q121", "an adapter's entry for an event with no action", Repair::kAdvice};
// The monitors: a dry run's notification and the monitors' own files.
inline constexpr WarningCode kUnknownDryRunType{"Q122", "a dry run of a type the monitor never sends", Repair::kAdvice};
inline constexpr WarningCode kNotPassedToAdapter{"Q123", "a notification the monitor never passes to Quillmet", Repair::kAdvice};
inline constexpr WarningCode kAdapterWouldNotStart{"Q124", "a program of Quillmet's that the monitor cannot run", Repair::kCommand};
inline constexpr WarningCode kOncePerAcrossAccounts{"Q125", "a once-per event that monitors of two accounts start", Repair::kAdvice};
// An event's values.
inline constexpr WarningCode kCommentInValue{"Q201", "a comment written after a value", Repair::kChangingEdit};
inline constexpr WarningCode kOuterQuotes{"Q202", "outer quotes the reader removes", Repair::kChangingEdit};
inline constexpr WarningCode kUnquotedBlank{"Q203", "a blank outside quotes in PROCESS", Repair::kKeepingEdit};
inline constexpr WarningCode kEnvironmentSetting{"Q204", "an environment setting in PROCESS", Repair::kChangingEdit};
inline constexpr WarningCode kArgumentsInProcess{"Q205", "arguments written in PROCESS", Repair::kKeepingEdit};
inline constexpr WarningCode kWindowsPath{"Q206", "a Windows path on Linux", Repair::kAdvice};
inline constexpr WarningCode kLinuxPath{"Q207", "a Linux path on Windows", Repair::kAdvice};
inline constexpr WarningCode kBareName{"Q208", "a program without its folder", Repair::kKeepingEdit};
inline constexpr WarningCode kTrailingBlank{"Q209", "a quoted program name that ends in a blank", Repair::kChangingEdit};
inline constexpr WarningCode kRelativeProgram{"Q210", "a relative PROCESS", Repair::kAdvice};
inline constexpr WarningCode kCmdCutsPath{"Q211", "cmd.exe /c with a path with blanks", Repair::kChangingEdit};
inline constexpr WarningCode kSingleQuotes{"Q212", "single quotes in ARGS", Repair::kChangingEdit};
inline constexpr WarningCode kNoShell{"Q213", "shell syntax with no shell", Repair::kChangingEdit};
inline constexpr WarningCode kRelativeFolder{"Q214", "a relative WORKFOLDER", Repair::kAdvice};
inline constexpr WarningCode kQuotedFolder{"Q215", "quotes in WORKFOLDER", Repair::kChangingEdit};
inline constexpr WarningCode kTypographicQuotes{"Q216", "typographic quotes", Repair::kChangingEdit};
inline constexpr WarningCode kNoBreakSpace{"Q217", "a no-break space around a value or between arguments", Repair::kChangingEdit};
// The files and what would start.
inline constexpr WarningCode kPathTooLong{"Q301", "a configuration path over 259 characters", Repair::kAdvice};
inline constexpr WarningCode kMissingFile{"Q302", "no configuration file", Repair::kAdvice};
inline constexpr WarningCode kNotAFile{"Q303", "a configuration that is no regular file", Repair::kAdvice};
inline constexpr WarningCode kUnreadable{"Q304", "a configuration the account may not read", Repair::kCommand};
inline constexpr WarningCode kOpenConfiguration{"Q305", "a configuration others may write", Repair::kCommand,
                                                Silence::kNotWhereOthersWrite};
inline constexpr WarningCode kSilentSystemLog{"Q306", "LOG=syslog with no system log", Repair::kAdvice};
inline constexpr WarningCode kLogUnwritable{"Q307", "a LOG file that cannot be written", Repair::kAdvice};
inline constexpr WarningCode kOpenLog{"Q308", "a LOG others may write", Repair::kCommand, Silence::kNotWhereOthersWrite};
inline constexpr WarningCode kNoStampFolder{"Q309", "no folder for once-per's stamp", Repair::kCommand};
inline constexpr WarningCode kOpenStampFolder{"Q310", "a stamp folder others may write", Repair::kCommand, Silence::kNotWhereOthersWrite};
inline constexpr WarningCode kWouldNotStart{"Q311", "an action that would not start", Repair::kCommand};
inline constexpr WarningCode kUnquotedScript{"Q312", "a script path with a blank, unquoted", Repair::kChangingEdit};
inline constexpr WarningCode kOpenProgram{"Q313", "a program others may write", Repair::kCommand, Silence::kNotWhereOthersWrite};
inline constexpr WarningCode kUnreadWords{"Q314", "status words the launcher cannot read", Repair::kAdvice};
inline constexpr WarningCode kForeignOwner{"Q315", "a file or folder the action depends on that another account owns", Repair::kCommand,
                                           Silence::kNotWhereOthersWrite};
inline constexpr WarningCode kStampUnwritable{"Q316", "a stamp folder the account may not write", Repair::kCommand};
inline constexpr WarningCode kLogNameOpen{"Q317", "a LOG in a folder where anyone may make names", Repair::kAdvice,
                                          Silence::kNotWhereOthersWrite};
inline constexpr WarningCode kLogLockOpen{"Q318", "a record lock others may open", Repair::kCommand, Silence::kNotWhereOthersWrite};
}  // namespace code

inline constexpr const WarningCode *kWarningCodes[] = {
    &code::kSectionAgain,
    &code::kNoEvent,
    &code::kHashComment,
    &code::kKeyBeforeHeader,
    &code::kUnclosedHeader,
    &code::kBracketAfterHeader,
    &code::kUnknownSetting,
    &code::kSettingAgain,
    &code::kUnknownKey,
    &code::kKeyAgain,
    &code::kValueTooLong,
    &code::kNulByte,
    &code::kNoEquals,
    &code::kLongLine,
    &code::kByteOrderMark,
    &code::kUtf16,
    &code::kEmptyFile,
    &code::kNoEventSection,
    &code::kUnknownNotifyType,
    &code::kAdapterWordsSetNothing,
    &code::kAdapterEventUnconfigured,
    &code::kUnknownDryRunType,
    &code::kNotPassedToAdapter,
    &code::kAdapterWouldNotStart,
    &code::kOncePerAcrossAccounts,
    &code::kCommentInValue,
    &code::kOuterQuotes,
    &code::kUnquotedBlank,
    &code::kEnvironmentSetting,
    &code::kArgumentsInProcess,
    &code::kWindowsPath,
    &code::kLinuxPath,
    &code::kBareName,
    &code::kTrailingBlank,
    &code::kRelativeProgram,
    &code::kCmdCutsPath,
    &code::kSingleQuotes,
    &code::kNoShell,
    &code::kRelativeFolder,
    &code::kQuotedFolder,
    &code::kTypographicQuotes,
    &code::kNoBreakSpace,
    &code::kPathTooLong,
    &code::kMissingFile,
    &code::kNotAFile,
    &code::kUnreadable,
    &code::kOpenConfiguration,
    &code::kSilentSystemLog,
    &code::kLogUnwritable,
    &code::kOpenLog,
    &code::kNoStampFolder,
    &code::kOpenStampFolder,
    &code::kWouldNotStart,
    &code::kUnquotedScript,
    &code::kOpenProgram,
    &code::kUnreadWords,
    &code::kForeignOwner,
    &code::kStampUnwritable,
    &code::kLogNameOpen,
    &code::kLogLockOpen,
};

// The declaration of the kind with that code, or null.
inline const WarningCode *FindWarningCode(const char *code) {
    for (const WarningCode *known : kWarningCodes) {
        if (strcmp(known->code, code) == 0) return known;
    }
    return nullptr;
}
