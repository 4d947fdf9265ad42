// Every kind of warning quillmet-check gives has a stable code: the report
// shows it, JSON carries it as "code", a comment line
// "; quillmet-check: ignore Q105" silences it, and the proof of an edit
// compares warnings by it. quillmet-check(1) lists each with an example and
// its fix; a test keeps that list and this one the same.
#pragma once

struct WarningCode {
    const char *code;
    const char *about;  // what it warns about, in a few words
    // About who may change what runs: a comment in a file that others than
    // root and the monitor may write cannot silence it, as those others
    // could switch it off.
    bool whoMayChange = false;
};

namespace code {
// The file's lines.
inline constexpr WarningCode kSectionAgain{"Q101", "a section name again"};
inline constexpr WarningCode kNoEvent{"Q102", "a section that names no event"};
inline constexpr WarningCode kHashComment{"Q103", "a line that begins with #"};
inline constexpr WarningCode kKeyBeforeHeader{"Q104", "a key before the first header"};
inline constexpr WarningCode kUnclosedHeader{"Q105", "a header without ]"};
inline constexpr WarningCode kBracketAfterHeader{"Q106", "another ] after a header's"};
inline constexpr WarningCode kUnknownSetting{"Q107", "a key of [Quillmet] that is never read"};
inline constexpr WarningCode kSettingAgain{"Q108", "LOG again"};
inline constexpr WarningCode kUnknownKey{"Q109", "a key of an event that is never read"};
inline constexpr WarningCode kKeyAgain{"Q110", "a key again"};
inline constexpr WarningCode kValueTooLong{"Q111", "a value over 259 characters"};
inline constexpr WarningCode kNulByte{"Q112", "a NUL byte"};
inline constexpr WarningCode kNoEquals{"Q113", "a key without ="};
inline constexpr WarningCode kLongLine{"Q114", "a line over 64 KiB"};
inline constexpr WarningCode kByteOrderMark{"Q115", "a UTF-8 byte-order mark"};
inline constexpr WarningCode kUtf16{"Q116", "a UTF-16 file on Linux"};
inline constexpr WarningCode kEmptyFile{"Q117", "an empty file"};
inline constexpr WarningCode kNoEventSection{"Q118", "no section names an event"};
inline constexpr WarningCode kUnknownNotifyType{"Q119", "an adapter's key that names no type of its monitor"};
inline constexpr WarningCode kAdapterWordsSetNothing{"Q120", "an adapter's words that set no event"};
inline constexpr WarningCode kAdapterEventUnconfigured{"Q121", "an adapter's entry for an event with no action"};
// An event's values.
inline constexpr WarningCode kCommentInValue{"Q201", "a comment written after a value"};
inline constexpr WarningCode kOuterQuotes{"Q202", "outer quotes the reader removes"};
inline constexpr WarningCode kUnquotedBlank{"Q203", "a blank outside quotes in PROCESS"};
inline constexpr WarningCode kEnvironmentSetting{"Q204", "an environment setting in PROCESS"};
inline constexpr WarningCode kArgumentsInProcess{"Q205", "arguments written in PROCESS"};
inline constexpr WarningCode kWindowsPath{"Q206", "a Windows path on Linux"};
inline constexpr WarningCode kLinuxPath{"Q207", "a Linux path on Windows"};
inline constexpr WarningCode kBareName{"Q208", "a program without its folder"};
inline constexpr WarningCode kTrailingBlank{"Q209", "a quoted program name that ends in a blank"};
inline constexpr WarningCode kRelativeProgram{"Q210", "a relative PROCESS"};
inline constexpr WarningCode kCmdCutsPath{"Q211", "cmd.exe /c with a path with blanks"};
inline constexpr WarningCode kSingleQuotes{"Q212", "single quotes in ARGS"};
inline constexpr WarningCode kNoShell{"Q213", "shell syntax with no shell"};
inline constexpr WarningCode kRelativeFolder{"Q214", "a relative WORKFOLDER"};
inline constexpr WarningCode kQuotedFolder{"Q215", "quotes in WORKFOLDER"};
inline constexpr WarningCode kTypographicQuotes{"Q216", "typographic quotes"};
inline constexpr WarningCode kNoBreakSpace{"Q217", "a no-break space around a value or between arguments"};
// The files and what would start.
inline constexpr WarningCode kPathTooLong{"Q301", "a configuration path over 259 characters"};
inline constexpr WarningCode kMissingFile{"Q302", "no configuration file"};
inline constexpr WarningCode kNotAFile{"Q303", "a configuration that is no regular file"};
inline constexpr WarningCode kUnreadable{"Q304", "a configuration the account may not read"};
inline constexpr WarningCode kOpenConfiguration{"Q305", "a configuration others may write", true};
inline constexpr WarningCode kSilentSystemLog{"Q306", "LOG=syslog with no system log"};
inline constexpr WarningCode kLogUnwritable{"Q307", "a LOG file that cannot be written"};
inline constexpr WarningCode kOpenLog{"Q308", "a LOG others may write", true};
inline constexpr WarningCode kNoStampFolder{"Q309", "no folder for once-per's stamp"};
inline constexpr WarningCode kOpenStampFolder{"Q310", "a stamp folder others may write", true};
inline constexpr WarningCode kWouldNotStart{"Q311", "an action that would not start"};
inline constexpr WarningCode kUnquotedScript{"Q312", "a script path with a blank, unquoted"};
inline constexpr WarningCode kOpenProgram{"Q313", "a program others may write", true};
inline constexpr WarningCode kUnreadWords{"Q314", "status words the launcher cannot read"};
inline constexpr WarningCode kForeignOwner{"Q315", "a file or folder the action depends on that another account owns", true};
inline constexpr WarningCode kStampUnwritable{"Q316", "a stamp folder the account may not write"};
inline constexpr WarningCode kLogNameOpen{"Q317", "a LOG in a folder where anyone may make names", true};
inline constexpr WarningCode kLogLockOpen{"Q318", "a record lock others may open", true};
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
