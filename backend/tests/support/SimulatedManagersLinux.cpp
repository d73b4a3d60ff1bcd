#include <support/SimulatedManagers.h>

namespace marl::testing {

namespace {

constexpr std::string_view SYSTEM_PATH = ":/usr/bin:/bin";

}

std::string simulated_managers_path()
{
    return std::string(MARL_SIM_BIN) + std::string(SYSTEM_PATH);
}

std::string simulated_managers_path_without(std::filesystem::path const& folder, std::string_view tool)
{
    std::filesystem::create_directories(folder);
    for (auto const& entry : std::filesystem::directory_iterator(MARL_SIM_BIN)) {
        if (entry.path().filename() != tool)
            std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    }
    return folder.string() + std::string(SYSTEM_PATH);
}

}
