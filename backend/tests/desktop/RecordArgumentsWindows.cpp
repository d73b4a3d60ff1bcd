// A stand-in for a program that the shell starts (an address's handler): writes each argument it
// was given, one a line in UTF-8, to the file named by MARL_RECORD_FILE.

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

int main()
{
    wchar_t file[MAX_PATH];
    if (GetEnvironmentVariableW(L"MARL_RECORD_FILE", file, MAX_PATH) == 0)
        return 2;
    int count = 0;
    auto** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return 2;
    std::string lines;
    for (int i = 1; i < count; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(size > 0 ? size - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, words[i], -1, word.data(), size, nullptr, nullptr);
        lines += word + "\n";
    }
    LocalFree(words);
    // Written whole under another name first, so the test never reads half of it.
    std::wstring part = std::wstring(file) + L".part";
    std::ofstream(std::filesystem::path(part), std::ios::binary) << lines;
    return MoveFileExW(part.c_str(), file, MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}
