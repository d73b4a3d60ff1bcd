// A second launch for the single-instance tests: takes the guard at the place given first, hands
// over the working directory given second and the arguments after it, and ends with the role it
// got: 0 running instance, 1 handed over, 2 unguarded, 3 failed.

#include <desktop/SingleInstance.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

int main()
{
    int count = 0;
    auto** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words || count < 3)
        return 3;
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        std::u16string word(words[i], words[i] + wcslen(words[i]));
        auto text = marl::platform::to_utf8(word);
        if (text.is_error())
            return 3;
        arguments.push_back(text.release_value());
    }
    LocalFree(words);
    std::filesystem::path place(std::u8string(arguments[0].begin(), arguments[0].end()));
    marl::desktop::Handover handover { arguments[1], { arguments.begin() + 2, arguments.end() } };
    auto guard = marl::desktop::SingleInstance::acquire(place, handover);
    if (guard.is_error())
        return 3;
    return static_cast<int>(guard.value()->role());
}
