// The stand-in manager of the Windows source suite, copied under the manager's name into a folder
// of its own: it records its arguments there (UTF-8, each ended by a NUL) in "args", touches
// "ran", prints the bytes of "output" and exits with the code in "exit-code".

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string utf8(wchar_t const* text)
{
    auto size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

std::string read_all(std::wstring const& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

}

int wmain(int argc, wchar_t** argv)
{
    wchar_t self[MAX_PATH];
    std::wstring folder(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    folder.erase(folder.find_last_of(L'\\') + 1);

    std::ofstream(std::filesystem::path(folder + L"ran"), std::ios::binary);
    std::ofstream args(std::filesystem::path(folder + L"args"), std::ios::binary);
    for (int i = 1; i < argc; ++i)
        args << utf8(argv[i]) << '\0';
    args.close();

    auto output = read_all(folder + L"output");
    DWORD written = 0;
    WriteFile(
        GetStdHandle(STD_OUTPUT_HANDLE), output.data(), static_cast<DWORD>(output.size()), &written, nullptr);
    auto code = read_all(folder + L"exit-code");
    return code.empty() ? 0 : std::stoi(code);
}
