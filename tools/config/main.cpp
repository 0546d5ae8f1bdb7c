// quillon-config: reads and writes the suite's scrambled registry values and
// INI values, which cannot be edited by hand, and switches the logger.
#include "Commands.h"
#include "Console.h"
#include "Logging/LogContext.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace {

using QuillonConfig::Arguments;

// One row of the dispatch table; run receives only the words after the command name and its return
// value becomes the process exit code.
struct Command {
    const wchar_t* name;
    // The bounds are inclusive and count only the words after the command name; every row sets
    // them equal, so each command takes an exact count.
    size_t minArguments;
    size_t maxArguments;
    int (*run)(const Arguments&);
    const wchar_t* usage;
};

// Rows are matched by exact, case-sensitive comparison with argv[1]; a row's usage text is shown
// after "usage: quillon-config " when its argument count is out of range.
const Command kCommands[] = {
    {L"reg-get", 2, 2, QuillonConfig::RegGet, L"reg-get <key> <value>"},
    {L"reg-set", 4, 4, QuillonConfig::RegSet, L"reg-set <key> <value> dword|qword|string <data>"},
    {L"reg-list", 1, 1, QuillonConfig::RegList, L"reg-list <key>"},
    {L"ini-get", 3, 3, QuillonConfig::IniGet, L"ini-get <file> <section> <key>"},
    {L"ini-set", 5, 5, QuillonConfig::IniSet, L"ini-set <file> <section> <key> number|string <data>"},
    {L"ini-list", 1, 1, QuillonConfig::IniList, L"ini-list <file>"},
    {L"logging", 1, 1, QuillonConfig::Logging, L"logging file|etw|show"},
};

// Printed one line per entry for --help; the exit codes listed here are the ones wmain and the
// commands return.
constexpr const wchar_t* kHelp[] = {
    L"quillon-config: reads and writes the suite's scrambled settings.",
    L"",
    L"  reg-get <key> <value>            shows a scrambled registry value",
    L"  reg-set <key> <value> dword|qword|string <data>",
    L"                                   stores a registry value scrambled (creates the key)",
    L"  reg-list <key>                   shows every value of a key, decoded where scrambled",
    L"  ini-get <file> <section> <key>   shows a scrambled INI value",
    L"  ini-set <file> <section> <key> number|string <data>",
    L"                                   stores an INI value scrambled (creates the file)",
    L"  ini-list <file>                  shows every value of an INI file, decoded where scrambled",
    L"  logging file|etw|show            chooses the file logger (1) or event tracing (0) in",
    L"                                   HKLM\\SOFTWARE\\Zelvora\\Logging \"Logging Mechanism\", or shows",
    L"                                   the mechanism the module reads",
    L"  --help                           this text",
    L"",
    L"Keys are below HKEY_LOCAL_MACHINE (64-bit view) unless they start with a hive",
    L"(HKLM, HKCU, HKCR, HKCC, HKU or the full names), e.g. HKLM\\SOFTWARE\\Zelvora\\Logging.",
    L"Numbers are decimal or 0x-hexadecimal; INI numbers may be negative.",
    L"",
    L"Exit codes: 0 success; 2 a command line that cannot be understood; otherwise the",
    L"system's error code, e.g. 2 a missing key or value, 5 access denied, 13 a value",
    L"stored in plain form or a corrupted scrambled value, 1168 a missing INI entry.",
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Records of the utility classes name this program.
    ETWLogging::LogContext& context = ETWLogging::CurrentLogContext();
    // Set before any command runs, so every record written while a command works carries this
    // name; the component and module fields are cleared.
    context.applicationName = L"QuillonConfig";
    context.componentName = nullptr;
    context.moduleHandle = nullptr;

    // argc counts the program name, so below 2 no command word was given.
    if (argc < 2) {
        return QuillonConfig::UsageError(L"no command given");
    }
    const std::wstring name = argv[1];
    // The help forms are checked before the table and so never count as an unknown command.
    if (name == L"--help" || name == L"-h" || name == L"/?") {
        for (const wchar_t* line : kHelp) {
            QuillonConfig::PrintLine(line);
        }
        return 0;
    }
    for (const Command& command : kCommands) {
        if (name != command.name) {
            continue;
        }
        // Skips the program name and command word; e.g. "quillon-config reg-get K V" gives argc 4
        // and two arguments, within reg-get's 2..2.
        const Arguments arguments(argv + 2, argv + argc);
        if (arguments.size() < command.minArguments || arguments.size() > command.maxArguments) {
            return QuillonConfig::UsageError(std::wstring(L"usage: quillon-config ") + command.usage);
        }
        // Any exception derived from std::exception that a command lets through becomes a failure
        // with ERROR_OUTOFMEMORY as the exit code.
        try {
            return command.run(arguments);
        } catch (const std::exception&) {
            return QuillonConfig::Failure(name, ERROR_OUTOFMEMORY);
        }
    }
    // Reached only when no row's name matched the command word.
    return QuillonConfig::UsageError(L"unknown command \"" + name + L"\"");
}
