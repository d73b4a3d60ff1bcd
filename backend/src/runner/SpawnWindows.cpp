#include <runner/SpawnWindows.h>

#include <core/Text.h>
#include <platform/Environment.h>
#include <platform/OsError.h>
#include <platform/Utf16.h>
#include <runner/ChildEnvironment.h>
#include <runner/CommandLineQuoting.h>
#include <runner/NulCheck.h>

#include <objbase.h>
#include <shellapi.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace marl::runner::detail {

namespace {

using platform::UniqueHandle;

// No console window for a console program; output is ours to read, not a window's.
constexpr DWORD NO_WINDOW = 0x08000000;

constexpr std::string_view DEFAULT_PATHEXT = ".COM;.EXE;.BAT;.CMD";

Error system_error(DWORD code)
{
    return Error::from_string(
        platform::os_error_text(std::error_code(static_cast<int>(code), std::system_category())),
        ErrorKind::Io);
}

Error last_error()
{
    return system_error(GetLastError());
}

wchar_t const* wide(std::u16string const& text)
{
    return reinterpret_cast<wchar_t const*>(text.c_str());
}

std::vector<std::string_view> split_list(std::string_view list)
{
    std::vector<std::string_view> parts;
    while (!list.empty()) {
        auto end = list.find(';');
        auto part = list.substr(0, end);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return parts;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size()
        && equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

bool is_file(std::string const& path)
{
    auto wide_path = platform::to_utf16(path);
    if (wide_path.is_error())
        return false;
    auto attributes = GetFileAttributesW(wide(wide_path.value()));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Only a folder named in full: "." or a relative entry would reach into the current folder.
bool is_absolute_folder(std::string_view folder)
{
    bool drive = folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
    bool share = folder.starts_with("\\\\");
    return drive || share;
}

// A bare name on PATH, trying each of PATHEXT's extensions (and the name as given when it already
// ends in one of them); unlike SearchPathW and CreateProcessW's own search, never the current
// folder nor our own program's folder, where a file dropped beside us would run in place of the
// real program.
std::optional<std::string> find_on_path(std::string const& name)
{
    auto path = platform::environment_variable("PATH").value_or("");
    auto pathext = platform::environment_variable("PATHEXT").value_or(std::string(DEFAULT_PATHEXT));
    auto extensions = split_list(pathext);
    bool has_extension = false;
    for (auto extension : extensions)
        has_extension = has_extension || ends_with_ignoring_case(name, extension);

    for (auto entry : split_list(path)) {
        std::string folder(entry);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        if (!is_absolute_folder(folder))
            continue;
        if (folder.back() != '\\' && folder.back() != '/')
            folder.push_back('\\');
        if (has_extension && is_file(folder + name))
            return folder + name;
        for (auto extension : extensions) {
            auto candidate = folder + name + std::string(extension);
            if (is_file(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

ErrorOr<std::string> resolve_program(std::string const& program)
{
    if (program.find_first_of("\\/:") != std::string::npos)
        return program;
    if (auto found = find_on_path(program))
        return *found;
    return system_error(ERROR_FILE_NOT_FOUND);
}

// Our environment block without the withheld variables, in the layout CreateProcessW takes:
// "NAME=value" entries, each ended by a null, and one more null at the end.
ErrorOr<std::u16string> child_environment_block()
{
    auto* block = GetEnvironmentStringsW();
    if (!block)
        return last_error();
    std::u16string result;
    for (auto const* entry = reinterpret_cast<char16_t const*>(block); *entry;) {
        std::u16string_view text(entry);
        if (!is_withheld_variable(platform::to_utf8_replacing(text))) {
            result.append(text);
            result.push_back(u'\0');
        }
        entry += text.size() + 1;
    }
    FreeEnvironmentStringsW(block);
    if (result.empty())
        result.push_back(u'\0');
    result.push_back(u'\0');
    return result;
}

// An inheritable handle for the child only: ours stay uninheritable, so that a child started by
// another thread at the same moment cannot take one and hold a run's pipe open.
ErrorOr<UniqueHandle> inheritable_copy(HANDLE handle)
{
    HANDLE copy = nullptr;
    auto self = GetCurrentProcess();
    if (!DuplicateHandle(self, handle, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return last_error();
    return UniqueHandle(copy);
}

ErrorOr<UniqueHandle> open_nul(DWORD access)
{
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    UniqueHandle nul(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul.is_open())
        return last_error();
    return nul;
}

ErrorOr<UniqueHandle> child_end(HANDLE given)
{
    if (given)
        return inheritable_copy(given);
    return open_nul(GENERIC_WRITE);
}

// The list of the only handles the child inherits.
class HandleList {
public:
    ErrorOr<void> set(std::array<HANDLE, 3>& handles)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return last_error();
        m_list = list;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                handles.size() * sizeof(HANDLE), nullptr, nullptr))
            return last_error();
        return {};
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

    HandleList() = default;
    HandleList(HandleList const&) = delete;
    HandleList& operator=(HandleList const&) = delete;
    ~HandleList()
    {
        if (m_list)
            DeleteProcThreadAttributeList(m_list);
    }

private:
    std::unique_ptr<char[]> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list { nullptr };
};

// COM for the shell's call on this thread (it may hand the start to a shell extension), unless
// the thread has it already.
class ComScope {
public:
    ComScope()
        : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    {
    }
    ComScope(ComScope const&) = delete;
    ComScope& operator=(ComScope const&) = delete;
    ~ComScope()
    {
        if (m_initialised)
            CoUninitialize();
    }

private:
    bool m_initialised;
};

// What CreateProcessW refuses for want of administrator rights the shell starts, having asked the
// user for them in front of `owner`. The child runs elevated, so its standard handles cannot be
// ours: it writes to none of them.
ErrorOr<Spawned> start_through_shell(
    std::string const& path, std::vector<std::string> const& args, NativeWindow owner)
{
    auto file = TRY(platform::to_utf16(path));
    std::string parameters;
    for (auto const& arg : args) {
        if (!parameters.empty())
            parameters.push_back(' ');
        parameters += quote_argument(arg);
    }
    auto wide_parameters = TRY(platform::to_utf16(parameters));
    ComScope com;
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    // The process's handle to wait on; no error box of the shell's (the op-log says it); done
    // when the call returns, as this thread runs no message loop.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = reinterpret_cast<HWND>(owner);
    info.lpVerb = L"open";
    info.lpFile = wide(file);
    info.lpParameters = wide(wide_parameters);
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return last_error();
    // A start handed to a program that was running already has no process of its own to wait for.
    if (!info.hProcess)
        return system_error(ELEVATION_REQUIRED);
    return Spawned { UniqueHandle(info.hProcess), UniqueHandle(), true };
}

}

ErrorOr<Spawned> spawn_process(SpawnOptions const& options)
{
    // The environment block's entries are read up to their NULs, so none can hold one.
    TRY(refuse_nul(options.program, options.args, {}));
    auto path = TRY(resolve_program(options.program));
    // cmd.exe reads a batch file's command line again by rules of its own, which no quoting
    // satisfies: an argument could run commands of its own.
    if (!options.args.empty()
        && (ends_with_ignoring_case(path, ".bat") || ends_with_ignoring_case(path, ".cmd")))
        return Error::from_string("a batch file is never given arguments: cmd.exe would read them again",
            ErrorKind::InvalidArgument);

    auto application = TRY(platform::to_utf16(path));
    auto command_line = TRY(platform::to_utf16(command_line_text(path, options.args)));
    auto environment = TRY(child_environment_block());

    auto input = TRY(open_nul(GENERIC_READ));
    auto output = TRY(child_end(options.stdout_handle));
    auto error = TRY(child_end(options.stderr_handle));
    std::array<HANDLE, 3> inherited { input.get(), output.get(), error.get() };
    HandleList handle_list;
    TRY(handle_list.set(inherited));

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error.get();
    startup.lpAttributeList = handle_list.get();

    DWORD flags = NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (options.suspended)
        flags |= CREATE_SUSPENDED;
    if (options.own_process_group)
        flags |= CREATE_NEW_PROCESS_GROUP;

    PROCESS_INFORMATION info {};
    if (!create_process(wide(application), reinterpret_cast<wchar_t*>(command_line.data()), flags,
            environment.data(), &startup.StartupInfo, &info)) {
        auto error = GetLastError();
        if (error == ELEVATION_REQUIRED && options.elevation_owner)
            return start_through_shell(path, options.args, *options.elevation_owner);
        return system_error(error);
    }
    return Spawned { UniqueHandle(info.hProcess), UniqueHandle(info.hThread) };
}

}
