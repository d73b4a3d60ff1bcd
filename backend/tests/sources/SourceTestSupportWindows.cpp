#include "SourceTestSupport.h"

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

}
