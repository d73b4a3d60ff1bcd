/*
 * Brings folders that the registry lists into this process's PATH. Each stored value is decoded
 * from its bytes, expanded when its type asks for that and turned into UTF-8; a failure on the way
 * drops that value alone. The values that remain are merged behind the current PATH, machine
 * before user, and the result is written back only when it differs.
 */
#include <platform/SearchPath.h>

#include <platform/Environment.h>
#include <platform/Registry.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <array>
#include <optional>

namespace marl::platform {

namespace {

struct PathValue {
    Hive hive;
    std::string_view key;
};

// Where Windows keeps PATH for new logins: the machine's part first, then the user's.
constexpr std::array<PathValue, 2> PATH_VALUES { {
    { Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment" },
    { Hive::CurrentUser, "Environment" },
} };

std::optional<std::u16string> stored_text(RegistryValue const& value)
{
    if (value.type != ValueType::String && value.type != ValueType::ExpandString)
        return std::nullopt;
    // The data is UTF-16 with the low byte first: 0x43 0x00 becomes "C". The division drops an odd
    // last byte, so the loop never reads past the end.
    std::u16string text(value.data.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    // A stored string may end in one NUL, several or none, and one left in would become part of
    // the last folder's name.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

// "%USERPROFILE%\scoop\shims" as this process's environment spells it out.
std::optional<std::u16string> expanded(std::u16string const& text)
{
    auto const* source = reinterpret_cast<wchar_t const*>(text.c_str());
    std::u16string result(text.size() + 1, u'\0');
    for (;;) {
        auto size = ExpandEnvironmentStringsW(
            source, reinterpret_cast<wchar_t*>(result.data()), static_cast<DWORD>(result.size()));
        if (size == 0)
            return std::nullopt;
        // A size beyond the buffer is the room the call needs, so the loop grows to it and asks
        // again.
        if (size <= result.size()) {
            // The size counts the terminating NUL.
            result.resize(size - 1);
            return result;
        }
        result.resize(size);
    }
}

std::optional<std::string> system_path_value(Registry const& registry, PathValue const& where)
{
    auto key = registry.open_key(where.hive, where.key);
    if (key.is_error())
        return std::nullopt;
    auto value = key->query_value("Path");
    if (value.is_error() || !value.value())
        return std::nullopt;
    auto text = stored_text(**value);
    if (text && (*value)->type == ValueType::ExpandString)
        text = expanded(*text);
    if (!text)
        return std::nullopt;
    auto utf8 = to_utf8(*text);
    if (utf8.is_error())
        return std::nullopt;
    return utf8.release_value();
}

}

void refresh_search_path()
{
    auto registry = system_registry();
    if (registry.is_error())
        return;
    std::vector<std::string> values;
    for (auto const& where : PATH_VALUES) {
        if (auto value = system_path_value(**registry, where))
            values.push_back(std::move(*value));
    }
    // A missing PATH counts as empty, so the merge then holds the registry's entries alone.
    auto current = environment_variable("PATH").value_or("");
    auto merged = merged_search_path(current, values);
    if (merged != current)
        (void)set_environment_variable("PATH", merged);
}

}
