#include <platform/Registry.h>

#include <platform/OsError.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace marl::platform {

namespace {

// Key names are at most 255 units; the first buffer fits every name the registry allows.
constexpr DWORD NAME_UNITS = 2048;
constexpr DWORD FIRST_VALUE_BYTES = 2048;

HKEY key_of(std::uintptr_t handle)
{
    return reinterpret_cast<HKEY>(handle);
}

std::uintptr_t handle_of(HKEY key)
{
    return reinterpret_cast<std::uintptr_t>(key);
}

// The Win32 calls want wide strings ending in a NUL.
std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

std::string status_text(LSTATUS status)
{
    return os_error_text(std::error_code(static_cast<int>(status), std::system_category()));
}

// The texts of RegistryFile's, so that callers see one registry whatever stands behind it.
Error failed(std::string_view what, std::u16string_view name, LSTATUS status)
{
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return Error::formatted(
            ErrorKind::NotFound, "registry {} `{}` not found", what, to_utf8_replacing(name));
    return Error::formatted(ErrorKind::Io, "cannot read registry {} `{}`: {}", what, to_utf8_replacing(name),
        status_text(status));
}

// The machine's registry. Keys open with KEY_READ and no view flag: this is a 64-bit program, so
// a path names the key it spells and the 32-bit view is its WOW6432Node path. Values come as
// stored; REG_EXPAND_SZ texts are left unexpanded.
class WindowsRegistry final : public Registry {
protected:
    ErrorOr<Handle> open_key_impl(Hive hive, std::u16string_view path) const override
    {
        HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        return open(root, path);
    }

    ErrorOr<Handle> open_subkey_impl(Handle parent, std::u16string_view name) const override
    {
        if (name.empty())
            return Error::from_string("empty registry key name", ErrorKind::InvalidArgument);
        // A name is one key: a backslash would make it a path.
        if (name.find(u'\\') != std::u16string_view::npos)
            return failed("key", name, ERROR_FILE_NOT_FOUND);
        return open(key_of(parent), name);
    }

    ErrorOr<std::optional<std::u16string>> subkey_name_impl(Handle key, std::uint32_t index) const override
    {
        std::wstring name(NAME_UNITS, L'\0');
        for (;;) {
            auto size = static_cast<DWORD>(name.size());
            auto status
                = RegEnumKeyExW(key_of(key), index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                return std::optional<std::u16string> {};
            if (status == ERROR_MORE_DATA) {
                name.resize(name.size() * 2);
                continue;
            }
            if (status != ERROR_SUCCESS)
                return Error::formatted(
                    ErrorKind::Io, "cannot read registry subkey {}: {}", index, status_text(status));
            return std::optional<std::u16string> { std::u16string(name.begin(), name.begin() + size) };
        }
    }

    ErrorOr<std::optional<RegistryValue>> query_value_impl(
        Handle key, std::u16string_view name) const override
    {
        // A NUL would end the name early and so read another value.
        if (name.find(u'\0') != std::u16string_view::npos)
            return std::optional<RegistryValue> {};
        auto wide_name = wide(name);
        std::vector<std::uint8_t> data(FIRST_VALUE_BYTES);
        // The value may grow between the calls: ask again with the size the last call gave.
        for (;;) {
            DWORD type = REG_NONE;
            auto size = static_cast<DWORD>(data.size());
            auto status
                = RegQueryValueExW(key_of(key), wide_name.c_str(), nullptr, &type, data.data(), &size);
            if (status == ERROR_MORE_DATA) {
                data.resize(size > data.size() ? size : data.size() * 2);
                continue;
            }
            if (status == ERROR_FILE_NOT_FOUND)
                return std::optional<RegistryValue> {};
            if (status != ERROR_SUCCESS)
                return failed("value", name, status);
            data.resize(size);
            return std::optional<RegistryValue> { RegistryValue {
                static_cast<ValueType>(type), std::move(data) } };
        }
    }

    void close_key_impl(Handle key) const override { RegCloseKey(key_of(key)); }

private:
    static ErrorOr<Handle> open(HKEY parent, std::u16string_view path)
    {
        // A NUL would end the path early and so open another key.
        if (path.find(u'\0') != std::u16string_view::npos)
            return failed("key", path, ERROR_FILE_NOT_FOUND);
        HKEY opened = nullptr;
        auto status = RegOpenKeyExW(parent, wide(path).c_str(), 0, KEY_READ, &opened);
        if (status != ERROR_SUCCESS)
            return failed("key", path, status);
        return handle_of(opened);
    }
};

}

ErrorOr<std::unique_ptr<Registry>> system_registry()
{
    return std::unique_ptr<Registry>(std::make_unique<WindowsRegistry>());
}

}
