// quillon-host: a small module host. Loads Quillon.dll and the sandbox bus
// Pellicor.dll from its own folder and drives the module through its
// function table, printing every step and its status. "quillon-host help"
// lists the commands.
//
// Exit code 0 when every step succeeded, 1 otherwise, 2 for a bad command
// line (and for help).

#include "BlockCommands.h"
#include "Commands.h"
#include "HostCommands.h"
#include "LinkCommands.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kBadCommandLine = 2;

// One command of the host. run gets the arguments after the command's name,
// already checked against the bounds.
struct Command {
    const wchar_t* name;
    const char* arguments;  // as the help shows them; "" for none
    int minArguments;
    int maxArguments;  // -1: no bound
    const char* help;  // one line
    int (*run)(int argc, wchar_t** argv);
};

int Help(int, wchar_t**);
int Usage(const wchar_t* name);

using SandboxHost::Binding;

// Takes "--load-bus" off the front of the arguments.
Binding TakeBinding(int& argc, wchar_t**& argv)
{
    if (argc > 0 && std::wcscmp(argv[0], L"--load-bus") == 0) {
        --argc;
        ++argv;
        return Binding::ModuleLoadsBus;
    }
    return Binding::HostHandle;
}

int Run(int argc, wchar_t** argv)
{
    const Binding binding = TakeBinding(argc, argv);
    if (argc > 1) {
        return Usage(L"run");
    }
    return SandboxHost::RunCommand(argc > 0 ? argv[0] : SandboxHost::DefaultModulePath(), binding);
}

int Send(int argc, wchar_t** argv)
{
    const Binding binding = TakeBinding(argc, argv);
    if (argc != 2) {
        return Usage(L"send");
    }
    return SandboxHost::SendCommand(argv[0], argv[1], binding);
}

int Tour(int argc, wchar_t** argv)
{
    const Binding binding = TakeBinding(argc, argv);
    if (argc != 0) {
        return Usage(L"tour");
    }
    return SandboxHost::TourCommand(binding);
}

int Block(int, wchar_t** argv)
{
    return RunBlockCommand(argv[0], argv[1]);
}

int Unblock(int, wchar_t** argv)
{
    return RunUnblockCommand(argv[0]);
}

int Setup(int, wchar_t**)
{
    return RunSetup();
}

int Expand(int, wchar_t** argv)
{
    return RunExpandCommand(argv[0]);
}

int Screens(int argc, wchar_t** argv)
{
    return RunScreensCommand(argc > 0 ? argv[0] : nullptr);
}

// Without a command the host runs the first one.
const Command kCommands[] = {
    {L"run", "[--load-bus] [MODULE.dll]", 0, 2,
     "the module's lifecycle over the sandbox bus (the default; --load-bus: the module loads it)", &Run},
    {L"send", "[--load-bus] NAME PAYLOAD", 2, 3, "the lifecycle with one message published as the host in between",
     &Send},
    {L"tour", "[--load-bus]", 0, 1, "the lifecycle with every UI request sent once, and two bad ones", &Tour},
    {L"setup", "", 0, 0, "registers and trusts the sandbox suite in this Wine prefix", &Setup},
    {L"block", "FILE VERSION", 2, 2, "puts VERSION of the library FILE on the platform's block list", &Block},
    {L"unblock", "FILE", 1, 1, "takes every version of the library FILE off the block list", &Unblock},
    {L"ui", "OPERATION ARGUMENTS...", 0, -1, "one UI operation of the module, without the bus", &RunUiCommand},
    {L"expand", "URL", 1, 1, "the module's expansion of one product link, or the error and its meaning", &Expand},
    {L"screens", "[MODULE.dll]", 0, 1, "the screen names the module maps and the page each opens", &Screens},
    {L"logs", "[--app NAME] [--process NAME] [--follow [SECONDS]]", 0, 6,
     "the module's current log file, and with --follow the records that follow", &RunLogsCommand},
    {L"help", "", 0, 0, "this list", &Help},
};

// "name arguments", as the help and the usage lines show a command.
std::string Synopsis(const Command& command)
{
    std::string text;
    for (const wchar_t* c = command.name; *c != L'\0'; ++c) {
        text += static_cast<char>(*c);
    }
    if (command.arguments[0] != '\0') {
        text += ' ';
        text += command.arguments;
    }
    return text;
}

int Help(int, wchar_t**)
{
    std::printf("usage: quillon-host [COMMAND [ARGUMENTS]]\n");
    for (const Command& command : kCommands) {
        std::printf("  %-30s %s\n", Synopsis(command).c_str(), command.help);
    }
    return kBadCommandLine;
}

const Command* Find(const std::wstring& name)
{
    const std::wstring wanted = name == L"--help" || name == L"-h" || name == L"/?" ? L"help" : name;
    for (const Command& command : kCommands) {
        if (wanted == command.name) {
            return &command;
        }
    }
    return nullptr;
}

int Usage(const wchar_t* name)
{
    std::printf("usage: quillon-host %s\n", Synopsis(*Find(name)).c_str());
    return kBadCommandLine;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const Command* command = argc > 1 ? Find(argv[1]) : &kCommands[0];
    if (command == nullptr) {
        std::printf("quillon-host: unknown command \"%ls\"\n", argv[1]);
        return Help(0, nullptr);
    }
    const int count = argc > 1 ? argc - 2 : 0;
    if (count < command->minArguments || (command->maxArguments >= 0 && count > command->maxArguments)) {
        return Usage(command->name);
    }
    return command->run(count, argv + (argc > 1 ? 2 : 1));
}
