#include <platform/ConsoleText.h>

#include <platform/ConsoleTextWindows.h>
#include <platform/Utf16.h>

#include <core/Utf8.h>

#include <windows.h>

#include <climits>

namespace marl::platform {

namespace {

std::string from_code_page(std::string_view line, unsigned code_page)
{
    if (line.size() > static_cast<std::size_t>(INT_MAX))
        return decode_utf8_lossy(line);
    auto size = static_cast<int>(line.size());
    auto units = MultiByteToWideChar(code_page, 0, line.data(), size, nullptr, 0);
    if (units <= 0)
        return decode_utf8_lossy(line);
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(code_page, 0, line.data(), size, reinterpret_cast<wchar_t*>(wide.data()), units);
    return to_utf8_replacing(wide);
}

}

std::string decode_console_output(std::string_view bytes, unsigned code_page)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    // Line by line: a program's own UTF-8 lines stay whole beside the ones in the code page. No
    // code page a console uses has 0x0A inside a character.
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        auto line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
        text += is_valid_utf8(line) ? std::string(line) : from_code_page(line, code_page);
        bytes.remove_prefix(line.size());
    }
    return text;
}

std::string decode_console_output(std::string_view bytes)
{
    return decode_console_output(bytes, GetOEMCP());
}

}
