#include <app/App.h>
#include <platform/Utf16.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

// The program's entry on Windows (-municode): the arguments come as the system keeps them, in
// UTF-16, and go on as UTF-8 like every other text of the program.
int wmain(int argc, wchar_t** argv)
{
    // Before any library is loaded, delay-loaded imports included: from the system's folder only,
    // never from the program's folder or the current one, where another user may have put a file.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::u16string unit_text(argv[i], argv[i] + std::wcslen(argv[i]));
        arguments.push_back(marl::platform::to_utf8_replacing(unit_text));
    }
    std::vector<char*> pointers;
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return marl::app::run_app(argc, pointers.data());
}
