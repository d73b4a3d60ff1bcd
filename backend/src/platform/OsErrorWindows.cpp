#include <platform/OsError.h>

#include <core/Text.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <optional>
#include <string_view>

namespace marl::platform {

namespace {

// The system's message for a Win32 code in the user's language. Inserts stay as written ("%1"):
// the caller has no arguments for them, and without FORMAT_MESSAGE_IGNORE_INSERTS the call fails
// on such a message or reads arguments that were never passed.
std::optional<std::string> system_message(DWORD code)
{
    LPWSTR buffer = nullptr;
    auto length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return std::nullopt;
    auto text = to_utf8_replacing(std::u16string_view(reinterpret_cast<char16_t const*>(buffer), length));
    LocalFree(buffer);
    // Messages end in "\r\n", some in a space before it.
    auto trimmed = trim_white_space(text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

}

std::string os_error_message(std::error_code error)
{
    if (error.category() != std::system_category())
        return error.message();
    if (auto text = system_message(static_cast<DWORD>(error.value())))
        return *text;
    return "unknown error";
}

std::error_code last_os_error()
{
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}
