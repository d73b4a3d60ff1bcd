/*
 * Builds PATH values that put the simulator's programs before the system's, and makes installers
 * by running the simulator's own tool. One manager is hidden by filling a folder with links to all
 * the others, which leaves the simulator's folder untouched.
 */
#include <support/SimulatedManagers.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace marl::testing {

namespace {

// Begins with the separator, so it can directly follow a folder.
constexpr std::string_view SYSTEM_PATH = ":/usr/bin:/bin";

}

std::string simulated_managers_path()
{
    return std::string(MARL_SIM_BIN) + std::string(SYSTEM_PATH);
}

std::string simulated_managers_path_without(std::filesystem::path const& folder, std::string_view tool)
{
    std::filesystem::create_directories(folder);
    // A link whose name is already taken throws, so `folder` should not hold these names yet.
    for (auto const& entry : std::filesystem::directory_iterator(MARL_SIM_BIN)) {
        if (entry.path().filename() != tool)
            std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    }
    return folder.string() + std::string(SYSTEM_PATH);
}

void make_simulated_installer(
    std::filesystem::path const& path, std::string_view name, std::string_view version)
{
    auto const tool = std::filesystem::path(MARL_SIM_BIN).parent_path() / "make-installer";
    auto const command = "'" + tool.string() + "' '" + path.string() + "' --name '" + std::string(name)
        + "' --version '" + std::string(version) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}
