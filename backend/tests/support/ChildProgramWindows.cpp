/*
 * Starts a program under test with CreateProcessW, reads its output through two pipes and asks it
 * to end through its windows. The constructor hands the process handle and the read ends to the
 * state, which the line readers, stop and wait use. An open process handle means the exit has not
 * been collected yet; wait closes it after reading the code, and the destructor terminates the
 * program only while it is open.
 */
#include <support/ChildProgram.h>

#include <platform/OsError.h>
#include <platform/UniqueHandleWindows.h>
#include <platform/Utf16.h>
#include <runner/CommandLineQuoting.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace marl::testing {

namespace {

using platform::UniqueHandle;

std::string last_error_text()
{
    return platform::os_error_text(platform::last_os_error());
}

// Text that is not UTF-8 fails the test and comes back empty.
std::wstring wide(std::string const& text)
{
    auto converted = platform::to_utf16(text);
    if (converted.is_error()) {
        ADD_FAILURE() << "not UTF-8: " << text;
        return {};
    }
    return { converted.value().begin(), converted.value().end() };
}

// A pipe whose write end only the child inherits: a program that another case starts meanwhile
// cannot take it and hold the stream open.
struct Pipe {
    UniqueHandle ours;
    UniqueHandle child;
};

// CreatePipe without security attributes gives two handles no child inherits. The write end is
// then duplicated as inheritable, and the original closes when ours_write goes out of scope, so
// pipe.child is the one write end left here.
bool make_pipe(Pipe& pipe)
{
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 1 << 16))
        return false;
    pipe.ours.reset(read);
    UniqueHandle ours_write(write);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(
            GetCurrentProcess(), write, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return false;
    pipe.child.reset(copy);
    return true;
}

struct ProcessWindows {
    DWORD process { 0 };
    std::vector<HWND> windows;
};

BOOL CALLBACK add_window(HWND window, LPARAM data)
{
    auto* found = reinterpret_cast<ProcessWindows*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == found->process)
        found->windows.push_back(window);
    return TRUE;
}

}

struct ChildProgram::State {
    UniqueHandle process;
    DWORD id { 0 };
    UniqueHandle out;
    UniqueHandle err;
    // Bytes already read from the pipe but not yet returned as a line.
    std::string out_buffer;
    std::string err_buffer;
};

ChildProgram::ChildProgram(std::filesystem::path const& program, std::vector<std::string> const& arguments)
    : m_state(std::make_unique<State>())
{
    auto path = program.u8string();
    auto command_line = wide(runner::command_line_text(std::string(path.begin(), path.end()), arguments));

    Pipe out, err;
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    // A handle in the inherit list must itself be inheritable, hence the attributes.
    UniqueHandle nothing(CreateFileW(
        L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!make_pipe(out) || !make_pipe(err) || !nothing.is_open()) {
        ADD_FAILURE() << "no pipe for " << program << ": " << last_error_text();
        return;
    }

    // The attribute list keeps a pointer to this array, so it has to live until CreateProcessW has
    // returned.
    std::array<HANDLE, 3> inherited { nothing.get(), out.child.get(), err.child.get() };
    SIZE_T size = 0;
    // This call is expected to fail; it only reports in size the bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto storage = std::make_unique<char[]>(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        ADD_FAILURE() << "no attribute list: " << last_error_text();
        return;
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
            sizeof inherited, nullptr, nullptr)) {
        ADD_FAILURE() << "no handle list: " << last_error_text();
        DeleteProcThreadAttributeList(attributes);
        return;
    }

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nothing.get();
    startup.StartupInfo.hStdOutput = out.child.get();
    startup.StartupInfo.hStdError = err.child.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info {};
    // CreateProcessW may write into the command line, so it gets the mutable buffer. Handle
    // inheritance must be on (TRUE) for the handle list to work, and EXTENDED_STARTUPINFO_PRESENT
    // makes the call read the attribute list.
    auto started = CreateProcessW(wide(std::string(path.begin(), path.end())).c_str(), command_line.data(),
        nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info);
    // Read before the cleanup below can change the last error.
    auto start_error = last_error_text();
    DeleteProcThreadAttributeList(attributes);
    if (!started) {
        ADD_FAILURE() << "cannot start " << program << ": " << start_error;
        return;
    }
    CloseHandle(info.hThread);
    m_state->process.reset(info.hProcess);
    m_state->id = info.dwProcessId;
    // Only the read ends are kept: the child ends close with the two Pipe objects on return, so
    // the stream can end once the program's own handles are gone.
    m_state->out = std::move(out.ours);
    m_state->err = std::move(err.ours);
}

ChildProgram::~ChildProgram()
{
    if (m_state->process.is_open()) {
        TerminateProcess(m_state->process.get(), 1);
        WaitForSingleObject(m_state->process.get(), INFINITE);
    }
}

namespace {

std::string read_line(HANDLE stream, std::string& buffer)
{
    for (;;) {
        // A chunk may hold several lines or part of one. With "a\nb" buffered, this returns "a\n"
        // and leaves "b" for the next call.
        if (auto end = buffer.find('\n'); end != std::string::npos) {
            auto line = buffer.substr(0, end + 1);
            buffer.erase(0, end + 1);
            return line;
        }
        char chunk[4096];
        DWORD read = 0;
        // A broken pipe makes ReadFile fail; the unfinished rest is handed out once, and later
        // calls return an empty string.
        if (!stream || !ReadFile(stream, chunk, sizeof chunk, &read, nullptr) || read == 0)
            return std::exchange(buffer, {});
        buffer.append(chunk, read);
    }
}

}

std::string ChildProgram::output_line()
{
    return read_line(m_state->out.get(), m_state->out_buffer);
}

std::string ChildProgram::error_line()
{
    return read_line(m_state->err.get(), m_state->err_buffer);
}

void ChildProgram::stop(StopRequest)
{
    if (!m_state->process.is_open())
        return;
    // As `taskkill /PID N` without /F asks: WM_CLOSE to each of the process's top-level windows,
    // once it has one (a safeguard for a program still starting, not a measurement).
    ProcessWindows found { m_state->id, {} };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        EnumWindows(add_window, reinterpret_cast<LPARAM>(&found));
        // The list is still empty whenever the loop repeats, so no window is collected twice.
        if (!found.windows.empty() || std::chrono::steady_clock::now() > deadline
            || WaitForSingleObject(m_state->process.get(), 0) == WAIT_OBJECT_0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (found.windows.empty())
        ADD_FAILURE() << "process " << m_state->id << " has no top-level window to ask to close";
    for (HWND window : found.windows)
        PostMessageW(window, WM_CLOSE, 0, 0);
}

int ChildProgram::wait(std::chrono::seconds limit)
{
    if (!m_state->process.is_open())
        return -1;
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    if (WaitForSingleObject(m_state->process.get(), static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_state->process.get(), &code);
    // With the handle closed, the destructor has nothing to terminate, and a second wait returns
    // -1.
    m_state->process.reset();
    return static_cast<int>(code);
}

}
