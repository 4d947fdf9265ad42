// Every configuration an administrator may copy from the README, the man
// pages and the example files, checked as it stands: quillmet-check finds
// nothing to warn about in any of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter_table.h"
#include "config_lint.h"
#include "event_dispatch.h"
#include "event_list.h"
#include "warning_codes.h"
#include "launcher_types.h"
#include "test_support.h"

#include <regex>
#include <set>

namespace {

struct Snippet {
    std::string where;
    std::string text;
};

std::vector<std::string> LinesOf(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

std::string Unescape(std::string line) {
    const std::pair<const char *, const char *> escapes[] = {{"\\-", "-"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}};
    for (const auto &[from, to] : escapes) {
        for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, strlen(from), to);
    }
    return line;
}

// The blocks of a file between a line open and a line close; in a man page
// (roff) the escapes undone, and only the blocks that hold INI lines.
std::vector<Snippet> Blocks(const std::string &path, const std::string &open, const std::string &close, bool roff) {
    std::vector<Snippet> snippets;
    const std::vector<std::string> lines = LinesOf(ReadFileText(path));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != open) continue;
        Snippet s{path + ":" + std::to_string(i + 1), ""};
        bool ini = !roff;
        while (++i < lines.size() && lines[i] != close) {
            const std::string line = roff ? Unescape(lines[i]) : lines[i];
            ini = ini || line[0] == '[' || line.rfind("PROCESS=", 0) == 0 || line.rfind("ARGS=", 0) == 0;
            s.text += line + "\n";
        }
        if (ini) snippets.push_back(s);
    }
    return snippets;
}

std::vector<Snippet> AllSnippets() {
    const std::string source = QUILLMET_SOURCE_DIR;
    std::vector<Snippet> all = Blocks(source + "/README.md", "```ini", "```", false);
    for (const char *page : {"/man/quillmet.8", "/man/quillmet-check.1", "/man/Quillmet.INI.5", "/man/once-per.1", "/man/nut-notify.8"}) {
        for (const Snippet &s : Blocks(source + page, ".EX", ".EE", true)) all.push_back(s);
    }
    for (const char *file : {"/examples/Quillmet.INI", "/examples/Quillmet-windows.INI", "/packaging/debian/Quillmet.INI",
                             "/examples/monitors/Quillmet.INI.monit", "/examples/monitors/Quillmet.INI.machine"}) {
        all.push_back({source + file, ReadFileText(source + file)});
    }
    return all;
}

// Written for Windows: a drive letter outside comments.
bool ForWindows(const std::string &text) {
    for (const std::string &line : LinesOf(text)) {
        if (line.find("C:\\") != std::string::npos && line.find_first_not_of(" \t") != line.find(';')) return true;
    }
    return false;
}

// A snippet of keys alone stands in a section; one of settings alone
// names no event, which is no fault of the snippet.
// Whether this machine runs a system log, or has the programs the examples
// name, is no matter of the docs either.
bool Ignored(const std::string &message) {
    // A snippet of keys alone, such as an ARGS line, has no PROCESS either.
    for (const char *machine : {"no section of the file names an event", "nothing accepts messages at /dev/log",
                                ": program not found: ", "once-per would find no program", ": PROCESS is empty"}) {
        if (message.find(machine) != std::string::npos) return true;
    }
    return false;
}

TEST(Docs, EveryConfigurationShownChecksWithoutAWarning) {
    TempDir dir;
    const std::string ini = dir.path() + "/Quillmet.INI";
    const std::vector<Snippet> snippets = AllSnippets();
    EXPECT_GE(snippets.size(), 10u) << "the snippets were not found";
    for (const Snippet &s : snippets) {
        SCOPED_TRACE(s.where + "\n" + s.text);
        std::string text = s.text;
        if (text.find('[') == std::string::npos) text = "[ALARM_BAT]\n" + text;
        // The installed programs, the folders the README has the
        // administrator make and the programs it has them write are this
        // machine's own: the snippet names folders of the test's that do not
        // exist, as on a machine without them, whatever this one holds.
        for (const char *host : {"/usr/lib/quillmet/", "/var/lib/quillmet", "/usr/local/"}) {
            const std::string stand = dir.path() + "/absent" + host;
            for (size_t at = 0; (at = text.find(host, at)) != std::string::npos; at += stand.size()) text.replace(at, strlen(host), stand);
        }
        std::vector<std::string> messages;
        if (ForWindows(text)) {
            for (const Warning &w : LintConfiguration(text, Target::kWindows).warnings) messages.push_back(w.message);
        } else {
            WriteFile(ini, text);
            std::string json;
            CommandOutput(std::string(QUILLMET_CHECK_BINARY) + " --json --config " + ini, json);
            const nlohmann::json report = nlohmann::json::parse(json);
            for (const auto &w : report.at("warnings")) messages.push_back(w.at("message"));
        }
        for (const std::string &message : messages) {
            if (!Ignored(message)) ADD_FAILURE() << message;
        }
    }
}

// Every file that lists the events names each event of the launcher's
// table and none it lacks: an event added to the table fails here, once for
// every file that must learn of it.
TEST(Docs, EveryListOfEventsIsTheLaunchersTable) {
    std::set<std::string> table;
    for (const EventRow &row : kEventTable) table.insert(row.section);
    for (const char *file : {"/README.md", "/man/quillmet.8", "/man/Quillmet.INI.5", "/packaging/windows/README.txt",
                             "/examples/Quillmet.INI", "/examples/Quillmet-windows.INI", "/packaging/debian/Quillmet.INI"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadFileText(std::string(QUILLMET_SOURCE_DIR) + file);
        std::set<std::string> named;
        const std::regex name("\\b(ALARM|WARNING)_[A-Z_]+");
        for (auto m = std::sregex_iterator(text.begin(), text.end(), name); m != std::sregex_iterator(); ++m) named.insert(m->str());
        EXPECT_EQ(named, table);
    }
}

// One row of an event table as a document writes it.
struct DocRow {
    std::string section, word;
    int order = 0, bit = -1;
    unsigned mask = 0;
    size_t column = 0, line = 0;
};

// The event tables' rows of a text: a section with its word and mask on the
// same line, before it (README: order, word, bit, mask, section) or after it
// (the man page and the Windows README: section, word, mask). Rows are
// ordered as a reader reads them, column by column.
std::vector<DocRow> EventRowsOf(const std::string &text) {
    const std::regex before(
        R"(\|\s*([0-9]+)\s*\|\s*(alarm|warning)\s*\|\s*([0-9]+)\s*\|\s*(0x[0-9A-Fa-f]+)\s*\|\s*`((ALARM|WARNING)_[A-Z_]+)`)");
    const std::regex after(R"(\b((ALARM|WARNING)_[A-Z_]+)\s+(alarm|warning)( word)?\s+(0x[0-9A-Fa-f]+))");
    std::vector<DocRow> rows;
    const std::vector<std::string> lines = LinesOf(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        for (auto m = std::sregex_iterator(line.begin(), line.end(), before); m != std::sregex_iterator(); ++m) {
            rows.push_back(
                {(*m)[5], (*m)[2], std::stoi((*m)[1]), std::stoi((*m)[3]), static_cast<unsigned>(std::stoul((*m)[4], nullptr, 16)), 0, i});
        }
        for (auto m = std::sregex_iterator(line.begin(), line.end(), after); m != std::sregex_iterator(); ++m) {
            rows.push_back(
                {(*m)[1], (*m)[3], 0, -1, static_cast<unsigned>(std::stoul((*m)[5], nullptr, 16)), static_cast<size_t>(m->position()), i});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DocRow &a, const DocRow &b) { return a.column != b.column ? a.column < b.column : a.line < b.line; });
    return rows;
}

// Every event table in the docs is the tests' list of events row by row: its
// order, word, bit, mask and section, not only its names.
TEST(Docs, EveryEventTableIsTheListRowByRow) {
    const std::vector<TestEvent> &events = TestEvents();
    for (const char *file : {"/README.md", "/man/quillmet.8", "/packaging/windows/README.txt"}) {
        SCOPED_TRACE(file);
        const std::vector<DocRow> rows = EventRowsOf(Unescape(ReadFileText(std::string(QUILLMET_SOURCE_DIR) + file)));
        ASSERT_EQ(rows.size(), events.size()) << "the rows of the event table were not all found";
        for (size_t i = 0; i < rows.size(); ++i) {
            const DocRow &row = rows[i];
            const TestEvent &event = events[i];
            SCOPED_TRACE(row.section);
            EXPECT_EQ(row.section, event.section) << "row " << i + 1;
            EXPECT_EQ(row.word, event.inWarningWord ? "warning" : "alarm");
            EXPECT_EQ(row.mask, event.mask);
            if (row.order != 0) {
                EXPECT_EQ(row.order, static_cast<int>(i + 1));
            }
            if (row.bit >= 0) {
                EXPECT_EQ(1u << row.bit, event.mask) << "bit " << row.bit;
            }
        }
    }
}

// The example files hold the events' sections in the launcher's order.
TEST(Docs, EveryExampleListsTheSectionsInOrder) {
    std::vector<std::string> expected = EventSections();
    for (const char *file : {"/examples/Quillmet.INI", "/examples/Quillmet-windows.INI", "/packaging/debian/Quillmet.INI"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> sections;
        for (const std::string &line : LinesOf(ReadFileText(std::string(QUILLMET_SOURCE_DIR) + file))) {
            if (line.empty() || line[0] != '[') continue;
            const std::string name = line.substr(1, line.find(']') - 1);
            if ((name.rfind("ALARM_", 0) == 0 || name.rfind("WARNING_", 0) == 0)) sections.push_back(name);
        }
        EXPECT_EQ(sections, expected);
    }
}

// Every list of the reasons a start failed is the launcher's table of them.
TEST(Docs, EveryListOfReasonsIsTheLaunchersTable) {
    for (const char *file : {"/README.md", "/man/quillmet.8"}) {
        SCOPED_TRACE(file);
        const std::string text = Unescape(ReadFileText(std::string(QUILLMET_SOURCE_DIR) + file));
        for (const char *reason : kStartReasons) EXPECT_NE(text.find(reason), std::string::npos) << reason;
    }
}

// Every warning code is documented in quillmet-check(1), and the page
// documents no code the checker lacks.
TEST(Docs, EveryWarningCodeIsDocumented) {
    const std::string page = ReadFileText(std::string(QUILLMET_SOURCE_DIR) + "/man/quillmet-check.1");
    std::set<std::string> documented, known;
    const std::regex entry("\\n\\.B (Q[0-9]{3})\\n");
    for (auto m = std::sregex_iterator(page.begin(), page.end(), entry); m != std::sregex_iterator(); ++m) documented.insert((*m)[1]);
    for (const WarningCode &code : kWarningCodes) EXPECT_TRUE(known.insert(code.code).second) << code.code << " twice";
    EXPECT_EQ(documented, known);
}

// What quillmet-check(1) says of a kind's fix, as the kind's row declares it.
const char *RepairWords(Repair repair) {
    switch (repair) {
        case Repair::kAdvice:
            return "advice";
        case Repair::kCommand:
            return "a command";
        case Repair::kKeepingEdit:
            return "an edit";
        case Repair::kChangingEdit:
            return "an edit (unsafe)";
    }
    return "";
}

// The fix each entry of quillmet-check(1) names, and the list of kinds no
// comment silences where others write, are those the registry declares.
TEST(Docs, EveryWarningEntrySaysTheFixItsKindDeclares) {
    const std::string page = Unescape(ReadFileText(std::string(QUILLMET_SOURCE_DIR) + "/man/quillmet-check.1"));
    for (const WarningCode &kind : kWarningCodes) {
        SCOPED_TRACE(kind.code);
        const size_t at = page.find(std::string("\n.B ") + kind.code + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::string entry = page.substr(at, std::min(page.find("\n.TP", at), page.find("\n.SH", at)) - at);
        const size_t fix = entry.find("Fix:");
        ASSERT_NE(fix, std::string::npos) << entry;
        const std::string said = entry.substr(entry.find_first_not_of(" \n", fix + 4));
        std::string words = said.rfind("advice", 0) == 0 ? "advice" : said.rfind("a command", 0) == 0 ? "a command" : "";
        if (said.rfind("an edit", 0) == 0) words = said.find("unsafe") != std::string::npos ? "an edit (unsafe)" : "an edit";
        EXPECT_EQ(words, RepairWords(kind.repair)) << entry;
    }
    const std::regex list("who may change what runs \\(([Q0-9, \n]+)\\) cannot be silenced");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, list)) << "the list of kinds no comment silences was not found";
    std::set<std::string> listed, declared;
    const std::string codes = m[1];
    const std::regex one("Q[0-9]{3}");
    for (auto c = std::sregex_iterator(codes.begin(), codes.end(), one); c != std::sregex_iterator(); ++c) listed.insert(c->str());
    for (const WarningCode &kind : kWarningCodes) {
        if (kind.whoMayChange) declared.insert(kind.code);
    }
    EXPECT_EQ(listed, declared);
}

}  // namespace

namespace {

// Every statement about all the events agrees with the launcher's table: a
// count in words ("all seven", "the seven events") and the words that set
// them all ("`quillmet 3D 34` runs all"), in the docs, the example files and
// quillmet-check's own help.
TEST(Docs, EveryStatementOfAllEventsIsTheLaunchersTable) {
    const char *const numbers[] = {"zero",  "one",   "two",  "three", "four",   "five",  "six",
                                   "seven", "eight", "nine", "ten",   "eleven", "twelve"};
    ASSERT_LT(static_cast<size_t>(kEventCount), sizeof numbers / sizeof numbers[0]);
    std::vector<std::pair<std::string, std::string>> texts;
    const std::string source = QUILLMET_SOURCE_DIR;
    for (const char *file : {"/README.md", "/man/quillmet.8", "/man/quillmet-check.1", "/man/Quillmet.INI.5", "/man/once-per.1",
                             "/man/nut-notify.8", "/packaging/windows/README.txt", "/packaging/debian/Quillmet.INI",
                             "/examples/Quillmet.INI", "/examples/Quillmet-windows.INI", "/docs/WINDOWS.md"}) {
        texts.emplace_back(file, Unescape(ReadFileText(source + file)));
    }
    std::string help, scripted;
    CommandOutput(std::string(QUILLMET_CHECK_BINARY) + " --help", help);
    texts.emplace_back("quillmet-check --help", help);
    // run-example and bench/run take their words from scripts/event-words.
    CommandOutput("bash '" + source + "/scripts/event-words'", scripted);
    texts.emplace_back("scripts/event-words", "quillmet " + scripted.substr(0, scripted.find('\n')) + " sets all");
    const std::string number = "(zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve)";
    const std::regex count("\\ball " + number + "\\b|\\bthe " + number + " events\\b", std::regex::icase);
    const std::regex runsAll("quillmet(\\.exe)?`? ([0-9A-Fa-f]+ [0-9A-Fa-f]+)`? (runs|starts|sets) all");
    for (const auto &[where, text] : texts) {
        SCOPED_TRACE(where);
        for (auto m = std::sregex_iterator(text.begin(), text.end(), count); m != std::sregex_iterator(); ++m) {
            EXPECT_EQ((*m)[1].matched ? (*m)[1].str() : (*m)[2].str(), numbers[kEventCount]) << m->str();
        }
        for (auto m = std::sregex_iterator(text.begin(), text.end(), runsAll); m != std::sregex_iterator(); ++m) {
            const StatusWords words = DecodeStatusWords((*m)[2].str().c_str());
            for (const EventRow &row : kEventTable) EXPECT_TRUE(IsEventSet(row, words)) << m->str() << " leaves out " << row.section;
        }
    }
}

}  // namespace

namespace {

// Whether list, words separated by blanks, holds word.
bool ListHolds(const std::string &list, const std::string &word) { return (" " + list + " ").find(" " + word + " ") != std::string::npos; }

// What an adapter's row needs beside it, each named when it is missing: the
// program built and installed, its man page installed and naming it, its
// --help pointing there, its row in README's table of monitors, and the
// checker's option for it in quillmet-check's help and man page.
std::vector<std::string> MissingFor(const NotifyAdapter &adapter, const std::string &help) {
    const std::string source = QUILLMET_SOURCE_DIR, name = adapter.name, page = adapter.manPage;
    const std::string pageName = page.substr(0, page.rfind('.')) + "(" + page.substr(page.rfind('.') + 1) + ")";
    const std::string readme = ReadFileText(source + "/README.md");
    const std::string manual = Unescape(ReadFileText(source + "/man/" + page));
    const std::string checkManual = Unescape(ReadFileText(source + "/man/quillmet-check.1"));
    bool inMonitorTable = false;
    for (const std::string &line : LinesOf(readme)) {
        inMonitorTable = inMonitorTable || (line.rfind("| ", 0) == 0 && line.find("/usr/lib/quillmet/" + name + "`") != std::string::npos);
    }
    std::string said;  // the program's own --help, as built from its row
    const std::string build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    CommandOutput("'" + build + "/" + name + "' --help", said);
    const std::pair<bool, std::string> needs[] = {
        {ListHolds(QUILLMET_ADAPTER_PROGRAMS, name), "a program built and installed (CMake finds no row of that form)"},
        {ListHolds(QUILLMET_MAN_PAGES, "man/" + page), "its man page man/" + page + " installed"},
        {manual.find("\n.B /usr/lib/quillmet/" + name + "\n") != std::string::npos, "its synopsis in man/" + page},
        {said.rfind("usage: " + name, 0) == 0 && said.find("See " + pageName + ".\n") != std::string::npos,
         "--help that begins \"usage: " + name + "\" and says \"See " + pageName + "\""},
        {inMonitorTable, "a row of README's table of monitors that runs /usr/lib/quillmet/" + name},
        {help.find("  " + std::string(adapter.option) + " TYPE") != std::string::npos,
         "quillmet-check --help for " + std::string(adapter.option)},
        {checkManual.find(".BI " + std::string(adapter.option) + " \"") != std::string::npos,
         std::string(adapter.option) + " in quillmet-check(1)"},
    };
    std::vector<std::string> missing;
    for (const auto &[there, what] : needs) {
        if (!there) missing.push_back(what);
    }
    return missing;
}

// An adapter is its row: a row without its program, install rule, man page,
// README row or checker option fails here, and says which it lacks.
TEST(Docs, EveryAdapterRowHasItsProgramPagesAndOption) {
    std::string help;
    CommandOutput(std::string(QUILLMET_CHECK_BINARY) + " --help", help);
    std::set<std::string> names, options;
    for (const NotifyAdapter *adapter : kNotifyAdapters) {
        EXPECT_TRUE(names.insert(adapter->name).second && options.insert(adapter->option).second) << adapter->name << " twice";
        for (const std::string &what : MissingFor(*adapter, help)) ADD_FAILURE() << adapter->name << " lacks " << what;
    }
    // And the build makes no adapter without a row.
    for (const std::string &program : LinesOf(std::regex_replace(std::string(QUILLMET_ADAPTER_PROGRAMS), std::regex(" "), "\n"))) {
        EXPECT_TRUE(names.count(program)) << "the build makes " << program << ", which has no row";
    }
}

}  // namespace

namespace {

// The value of an XPath over a file, as xmllint gives it, without the line
// end it adds; the exit status in status.
std::string XmlValue(const std::string &file, const std::string &xpath, int *status = nullptr) {
    std::string out;
    const int code = CommandOutput("xmllint --xpath \"" + xpath + "\" '" + file + "' 2>&1", out);
    if (status != nullptr) *status = code;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The path of an element below the root, by local names.
std::string Below(std::initializer_list<const char *> names) {
    std::string path;
    for (const char *name : names) path += std::string("/*[local-name()='") + name + "']";
    return path;
}

// Each Task Scheduler example is a task of its schema that starts the
// installed launcher, as SYSTEM, on an event-log query, with the words of
// the events its row names: words that set another event, a launcher path
// Windows would cut at its first blank or a query that does not parse fail.
TEST(Docs, EveryWindowsTaskStartsTheInstalledLauncherWithItsEventsWords) {
    if (system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "xmllint is missing (libxml2-utils): scripts/install-deps";
    const std::string folder = std::string(QUILLMET_SOURCE_DIR) + "/examples/windows-tasks/";
    const std::map<std::string, std::set<std::string>> expected = {
        {"on-battery.xml", {"WARNING_POWER"}},
        {"disk-predicts-failure.xml", {"ALARM_SMART"}},
        {"thermal.xml", {"WARNING_TEMP"}},
    };
    std::string listing;
    CommandOutput("ls " + folder + " | grep '\\.xml$'", listing);
    std::set<std::string> files;
    for (const std::string &line : LinesOf(listing)) {
        if (!line.empty()) files.insert(line);
    }
    std::set<std::string> named;
    for (const auto &[file, sections] : expected) named.insert(file);
    EXPECT_EQ(files, named) << "every task example has a row here, and every row a file";
    for (const auto &[name, sections] : expected) {
        SCOPED_TRACE(name);
        const std::string file = folder + name;
        ASSERT_EQ(system(("xmllint --noout " + file).c_str()), 0) << "not well-formed";
        EXPECT_EQ(XmlValue(file, "namespace-uri(/*)"), "http://schemas.microsoft.com/windows/2004/02/mit/task");
        EXPECT_EQ(XmlValue(file, "local-name(/*)"), "Task");
        EXPECT_EQ(XmlValue(file, "string(/*/@version)"), "1.2");
        EXPECT_EQ(XmlValue(file, "string(" + Below({"Task", "Principals", "Principal", "UserId"}) + ")"), "S-1-5-18");
        EXPECT_EQ(XmlValue(file, "string(" + Below({"Task", "Actions", "Exec", "Command"}) + ")"),
                  "\"C:\\Program Files (x86)\\Quillmet\\quillmet.exe\"");
        // The subscription is a query of its own, written as text.
        const std::string query = XmlValue(file, "string(" + Below({"Task", "Triggers", "EventTrigger", "Subscription"}) + ")");
        TempDir dir;
        WriteFile(dir.path() + "/query.xml", query);
        int status = 0;
        const std::string select = XmlValue(dir.path() + "/query.xml", "string(/QueryList/Query/Select)", &status);
        EXPECT_EQ(status, 0) << query;
        EXPECT_NE(select.find("EventID="), std::string::npos) << select;
        const std::string words = XmlValue(file, "string(" + Below({"Task", "Actions", "Exec", "Arguments"}) + ")");
        std::set<std::string> started;
        DispatchEvents(
            DecodeStatusWords(words.c_str()),
            [](const char *section, void *context) { static_cast<std::set<std::string> *>(context)->insert(section); }, &started);
        EXPECT_EQ(started, sections) << "arguments " << words;
    }
}

}  // namespace
