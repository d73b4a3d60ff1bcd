/*
 * Creates each entry as a real key below Uninstall when the object is built, and deletes it when
 * the object goes. The destructor finds the keys again through m_entries, with the same root and
 * subkey. Both sides ask for the 64-bit view, so they reach the same keys whatever the bitness of
 * the test program.
 */
#include "UninstallEntries.h"

#include <platform/Utf16.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace marl::test {

namespace {

constexpr wchar_t const* UNINSTALL = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring wide(std::string_view text)
{
    auto units = platform::to_utf16(text).value();
    return std::wstring(units.begin(), units.end());
}

HKEY root_of(UninstallEntry const& entry)
{
    return entry.per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

void set_text(HKEY key, wchar_t const* name, std::string_view text)
{
    auto value = wide(text);
    // The size is in bytes and includes the terminating null: "Git" gives (3 + 1) * 2 = 8.
    auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<BYTE const*>(value.c_str()), bytes),
        ERROR_SUCCESS);
}

}

UninstallEntries::UninstallEntries(std::vector<UninstallEntry> entries)
    : m_entries(std::move(entries))
{
    for (auto const& entry : m_entries) {
        auto path = std::wstring(UNINSTALL) + L"\\" + wide(entry.subkey);
        HKEY key = nullptr;
        auto status = RegCreateKeyExW(root_of(entry), path.c_str(), 0, nullptr, 0,
            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot make the Uninstall entry " << entry.subkey << ": " << status;
            // No key was opened, so there is nothing to fill or close; the remaining entries are
            // still made.
            continue;
        }
        set_text(key, L"DisplayName", entry.display_name);
        if (!entry.display_version.empty())
            set_text(key, L"DisplayVersion", entry.display_version);
        RegCloseKey(key);
    }
}

UninstallEntries::~UninstallEntries()
{
    for (auto const& entry : m_entries) {
        HKEY parent = nullptr;
        if (RegOpenKeyExW(root_of(entry), UNINSTALL, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &parent)
            == ERROR_SUCCESS) {
            RegDeleteTreeW(parent, wide(entry.subkey).c_str());
            RegCloseKey(parent);
        }
    }
}

}
