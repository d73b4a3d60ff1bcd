#include "SourceTestSupport.h"

#include <platform/RegFileParser.h>
#include <platform/Utf16.h>

#include <windows.h>

namespace marl::test {

void install_fake_tool(std::filesystem::path const& folder, std::string const& name)
{
    // The program is built beside the suite; its name comes from the build.
    wchar_t self[MAX_PATH];
    auto length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto const program
        = std::filesystem::path(std::wstring(self, length)).parent_path() / MARL_FAKE_TOOL_NAME;
    std::filesystem::copy_file(program, folder / (name + ".exe"));
}

namespace {

std::wstring wide(std::u16string_view text)
{
    return { text.begin(), text.end() };
}

HKEY root_of(bool per_user)
{
    return per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}

// Writes `key` at `path` below the root, then its subkeys; notes the keys it makes.
void MachineRegistry::write_key(bool per_user, std::u16string const& path, platform::RegFileKey const& key)
{
    if (!path.empty()) {
        HKEY handle = nullptr;
        DWORD disposition = 0;
        auto status = RegCreateKeyExW(root_of(per_user), wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
            nullptr, &handle, &disposition);
        if (status != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot make the key " << platform::to_utf8_replacing(path) << ": " << status;
            return;
        }
        if (disposition == REG_CREATED_NEW_KEY)
            m_made.push_back({ per_user, path });
        // Value names are kept folded; the registry compares them without regard to case.
        for (auto const& value : key.values) {
            auto name = wide(value.folded_name);
            status = RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0,
                static_cast<DWORD>(value.type), value.data.data(), static_cast<DWORD>(value.data.size()));
            EXPECT_EQ(status, ERROR_SUCCESS) << "a value of " << platform::to_utf8_replacing(path);
        }
        RegCloseKey(handle);
    }
    for (auto const* child : key.ordered_children) {
        std::u16string name(child->name);
        write_key(per_user, path.empty() ? name : path + u"\\" + name, *child);
    }
}

void MachineRegistry::add(std::string_view reg_file)
{
    auto contents = platform::parse_reg_file(reg_file);
    if (contents.is_error()) {
        ADD_FAILURE() << "unreadable registry file: " << contents.error().message;
        return;
    }
    write_key(false, {}, contents.value().local_machine);
    write_key(true, {}, contents.value().current_user);
}

MachineRegistry::~MachineRegistry()
{
    // The last made first, so that each key's subkeys are gone before it; a key that another case
    // filled meanwhile stays with what it holds (the deletion is refused while it has subkeys).
    for (auto made = m_made.rbegin(); made != m_made.rend(); ++made)
        RegDeleteKeyW(root_of(made->per_user), wide(made->path).c_str());
}

}
