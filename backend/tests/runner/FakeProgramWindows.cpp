/*
 * Turns fake steps into arguments for a small helper program that stands beside the test binary,
 * one argument for each step and in the same order, and checks or ends processes through Win32
 * handles. Output bytes are sent as hex, so neither command line quoting nor the colons between
 * fields can change them. The process helpers open a handle for one call and leave closing it to
 * UniqueHandle.
 */
#include "RunnerTestSupport.h"

#include <platform/Files.h>
#include <platform/OsError.h>
#include <platform/UniqueHandleWindows.h>

#include <fmt/format.h>

#include <windows.h>

namespace marl::runner::test {

namespace {

using fake::Step;
using Kind = Step::Kind;

// Two digits for each byte, so the text can be split again without separators: "a\n" becomes
// "610a". The unsigned char keeps bytes above 0x7F from turning negative.
std::string hex(std::string_view bytes)
{
    std::string text;
    for (unsigned char c : bytes)
        text += fmt::format("{:02x}", c);
    return text;
}

std::string stream_name(fake::Stream stream)
{
    return stream == fake::Stream::Err ? "err" : "out";
}

std::string argument_of(Step const& step)
{
    switch (step.kind) {
    case Kind::Write:
        return "write:" + stream_name(step.stream) + ":" + hex(step.text);
    case Kind::Fill:
        return fmt::format("fill:{}:{}:{}", stream_name(step.stream), step.count, hex(step.text));
    case Kind::RepeatLine:
        // The line feed is added here because the step's text holds the line alone; on Linux the
        // yes command adds it.
        return fmt::format("repeat:{}:{}:{}", stream_name(step.stream), step.count, hex(step.text + "\n"));
    case Kind::Sleep:
        return fmt::format("sleep:{}", step.count);
    case Kind::Exit:
        return "exit:" + step.text;
    case Kind::PublishPid:
        return "pid:" + platform::path_text(step.file);
    case Kind::Grandchild:
        return "grandchild:" + platform::path_text(step.file);
    case Kind::WriteLater:
        return fmt::format("later:{}:{}", step.count, hex(step.text));
    case Kind::CloseOut:
        return "close-out";
    case Kind::Environment:
        return "env";
    case Kind::CopyInput:
        return "copy-input";
    case Kind::WaitForFile:
        return "wait-file:" + platform::path_text(step.file);
    }
    return {};
}

// The fake is built beside the suite; its name comes from the build.
std::string fake_path()
{
    wchar_t self[MAX_PATH];
    auto length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return platform::path_text(
        std::filesystem::path(std::wstring(self, length)).parent_path() / MARL_FAKE_CHILD_NAME);
}

}

fake::Command fake::program(std::vector<Step> const& steps)
{
    Command command { fake_path(), {} };
    for (auto const& step : steps)
        command.args.push_back(argument_of(step));
    return command;
}

fake::Command fake::printing_arguments(std::vector<std::string> const& args)
{
    // The leading "args" takes the place of a step and tells the helper to print what follows.
    Command command { fake_path(), { "args" } };
    command.args.insert(command.args.end(), args.begin(), args.end());
    return command;
}

// Windows has no zombies to tell apart from ended processes, so both questions have one answer.
bool child_is_gone(ProcessId pid)
{
    return process_has_ended(pid);
}

bool process_has_ended(ProcessId pid)
{
    // SYNCHRONIZE is the one right that waiting needs.
    platform::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // No such process any more.
    if (!process.is_open())
        return GetLastError() == ERROR_INVALID_PARAMETER;
    // An ended process can still be opened while someone holds a handle to it, so the wait
    // decides, for at most 10 s.
    return WaitForSingleObject(process.get(), 10'000) == WAIT_OBJECT_0;
}

void end_process(ProcessId pid)
{
    platform::UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (process.is_open())
        TerminateProcess(process.get(), 1);
}

std::string missing_program_text()
{
    // The code is a Win32 error, not an errno value, so it needs the system category.
    return platform::os_error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
}

NotUtf8 not_utf8_block()
{
    // Code page 437 has the full block at 0xDB, and that character is expected here instead of the
    // replacement character.
    return { "\xDB", "\u2588" };
}

NotUtf8 not_utf8_square()
{
    // Code page 437 has the black square at 0xFE.
    return { "\xFE", "\u25A0" };
}

}
