// The fake program of the Windows runner suite: it does what its arguments say, one step each,
// in order (see FakeProgramWindows.cpp, which writes them). Bytes travel as hexadecimal, so that
// any byte can be written; paths as UTF-16 arguments.

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The exit code when two parsers split the command line differently. Codes 91 to 96 mark a failed
// step or an unknown one.
constexpr int ARGUMENTS_DIFFER = 90;

std::string from_hex(std::wstring_view hex)
{
    std::string bytes;
    // Takes whole pairs only: "0d0a" gives two bytes, and an odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::wcstoul(std::wstring(hex.substr(i, 2)).c_str(), nullptr, 16)));
    return bytes;
}

std::string utf8(std::wstring_view text)
{
    // WideCharToMultiByte fails on a length of zero, so empty text is answered here. The first
    // call below measures, the second fills.
    if (text.empty())
        return {};
    auto size = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

void write_all(DWORD which, std::string_view bytes)
{
    auto handle = GetStdHandle(which);
    // WriteFile may take fewer bytes than it was given, so the rest is offered again. It also
    // writes the bytes as they are, without the newline translation of the C run time.
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            std::exit(91);
        bytes.remove_prefix(written);
    }
}

DWORD stream_of(std::wstring_view name)
{
    return name == L"err" ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
}

// "a:b:rest" -> "a", "b", "rest": the last part keeps its colons (a path's drive).
std::vector<std::wstring_view> parts(std::wstring_view step, std::size_t count)
{
    std::vector<std::wstring_view> result;
    // With a count of 2, "pid:C:\a" splits into "pid" and "C:\a". Too few colons give fewer parts,
    // and the callers index the result directly, so a step has to bring all its parts.
    while (result.size() + 1 < count) {
        auto colon = step.find(L':');
        if (colon == std::wstring_view::npos)
            break;
        result.push_back(step.substr(0, colon));
        step.remove_prefix(colon + 1);
    }
    result.push_back(step);
    return result;
}

void publish_pid(std::wstring const& file, DWORD pid)
{
    // The id is written to a second file that is then renamed, so whoever waits for the real name
    // never finds it half written.
    auto aside = file + L".tmp";
    auto text = std::to_string(pid);
    auto handle = CreateFileW(
        aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        std::exit(92);
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // Closed before the move, since the handle shares nothing and would block the rename.
    CloseHandle(handle);
    if (!MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
        std::exit(93);
}

// Starts this program again with `steps`, handing it our standard streams.
DWORD start_self(std::wstring const& steps)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted because it may hold blanks. The steps are not, so that each becomes an
    // argument of its own.
    std::wstring command_line = L"\"" + std::wstring(self) + L"\" " + steps;
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info {};
    // The command line is passed as a writable buffer because CreateProcessW may change it. TRUE
    // lets the child inherit the streams, so an output pipe stays open for as long as the child
    // lives.
    if (!CreateProcessW(
            self, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        std::exit(94);
    // Closing these handles doesn't end the child, which runs on by itself.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}

// Starts this program again outside our job, with no handle of ours, and answers its id; the
// program ends at once should the system refuse it.
DWORD start_self_outside_job(std::wstring const& steps)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command_line = L"\"" + std::wstring(self) + L"\" " + steps;
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info {};
    // The breakaway flag works only if the job allows it; otherwise the call fails. With FALSE the
    // child inherits no handle and can't keep an output pipe open.
    if (!CreateProcessW(self, command_line.data(), nullptr, nullptr, FALSE,
            CREATE_BREAKAWAY_FROM_JOB | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
        std::exit(96);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}

int print_arguments(int argc, wchar_t** argv, int first)
{
    // The system's own parser must read the same arguments as the C run time did.
    int count = 0;
    auto** system = CommandLineToArgvW(GetCommandLineW(), &count);
    bool same = system && count == argc;
    // Starts at 1: the program's own name is counted but not compared.
    for (int i = 1; same && i < argc; ++i)
        same = std::wcscmp(system[i], argv[i]) == 0;
    LocalFree(system);
    std::string printed;
    // Brackets make empty arguments and outer blanks visible: a and an empty one print as [a][].
    for (int i = first; i < argc; ++i)
        printed += "[" + utf8(argv[i]) + "]";
    write_all(STD_OUTPUT_HANDLE, printed);
    return same ? 0 : ARGUMENTS_DIFFER;
}

}

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::wstring_view step = argv[i];
        // Without a colon find answers npos, and substr then takes the whole step, as for "args"
        // or "env".
        auto name = step.substr(0, step.find(L':'));
        if (name == L"write") {
            auto p = parts(step, 3);
            write_all(stream_of(p[1]), from_hex(p[2]));
        } else if (name == L"fill" || name == L"repeat") {
            auto p = parts(step, 4);
            auto size = std::wcstoull(std::wstring(p[2]).c_str(), nullptr, 10);
            std::string unit = from_hex(p[3]);
            std::string bytes;
            bytes.reserve(size);
            // The last unit is cut to fit: size 10 with "abc" gives "abcabcabca". The unit needs
            // at least one byte, or the loop would not advance.
            while (bytes.size() < size)
                bytes.append(unit, 0, std::min<std::size_t>(unit.size(), size - bytes.size()));
            write_all(stream_of(p[1]), bytes);
        } else if (name == L"sleep") {
            Sleep(static_cast<DWORD>(std::wcstoul(std::wstring(parts(step, 2)[1]).c_str(), nullptr, 10)));
        } else if (name == L"exit") {
            // Read as 64 bits and then narrowed, so codes above 2147483647 keep their bits:
            // 4294967295 becomes -1. A 32-bit read would stop at the limit.
            return static_cast<int>(std::wcstoll(std::wstring(parts(step, 2)[1]).c_str(), nullptr, 10));
        } else if (name == L"pid") {
            publish_pid(std::wstring(parts(step, 2)[1]), GetCurrentProcessId());
        } else if (name == L"grandchild") {
            // The grandchild holds our streams for a minute, so they can stay open long after this
            // program has ended.
            auto pid = start_self(L"sleep:60000");
            publish_pid(std::wstring(parts(step, 2)[1]), pid);
        } else if (name == L"breakaway") {
            auto pid = start_self_outside_job(L"sleep:100");
            publish_pid(std::wstring(parts(step, 2)[1]), pid);
        } else if (name == L"later") {
            auto p = parts(step, 3);
            // Not waited for: "later:200:41" lets this program go on at once while the child
            // writes "A" 200 milliseconds later, perhaps after we have exited.
            start_self(L"sleep:" + std::wstring(p[1]) + L" write:out:" + std::wstring(p[2]));
        } else if (name == L"close-out") {
            CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
            // Without this the closed handle's number would still be handed out as standard
            // output.
            SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
        } else if (name == L"env") {
            auto* block = GetEnvironmentStringsW();
            // The block is a row of null-terminated strings that ends with an empty one, so each
            // step skips the text and its null.
            for (auto const* entry = block; *entry; entry += std::wcslen(entry) + 1)
                write_all(STD_OUTPUT_HANDLE, utf8(entry) + "\n");
            FreeEnvironmentStringsW(block);
        } else if (name == L"copy-input") {
            char buffer[4096];
            DWORD read = 0;
            // A closed pipe makes ReadFile fail and the end of a file reads 0 bytes; either ends
            // the copy.
            while (
                ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0)
                write_all(STD_OUTPUT_HANDLE, std::string_view(buffer, read));
        } else if (name == L"wait-file") {
            std::wstring file(parts(step, 2)[1]);
            // Waits about 20 seconds at most (400 times 50 ms), then goes on to the next step even
            // if the file never came.
            for (int tries = 0; tries < 400 && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES;
                 ++tries)
                Sleep(50);
        } else if (name == L"args") {
            // Returns at once, so what follows "args" is printed and never run as steps.
            return print_arguments(argc, argv, i + 1);
        } else {
            return 95;
        }
    }
    return 0;
}
