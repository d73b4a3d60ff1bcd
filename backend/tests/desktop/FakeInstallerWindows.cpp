// A stand-in for the update's installer: writes "installed {its own path}" to the file named by
// MARL_FAKE_INSTALLER_MARK, then ends with the exit code in MARL_FAKE_INSTALLER_EXIT (0 without).

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main()
{
    wchar_t mark[MAX_PATH];
    if (GetEnvironmentVariableW(L"MARL_FAKE_INSTALLER_MARK", mark, MAX_PATH) == 0)
        return 2;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto path = std::filesystem::path(self).u8string();
    std::ofstream(std::filesystem::path(mark), std::ios::binary)
        << "installed " << std::string(path.begin(), path.end());
    wchar_t code[16];
    if (GetEnvironmentVariableW(L"MARL_FAKE_INSTALLER_EXIT", code, 16) == 0)
        return 0;
    return static_cast<int>(std::wcstol(code, nullptr, 10));
}
