/*
 * Gives the Windows tests a PATH that finds the simulator's proxies first, and writes installer
 * files for the simulator to read. The proxies are located by climbing from the running suite's
 * own path, so no build path is compiled in. Hiding one manager means copying the other proxies
 * into a separate folder. Problems found here are recorded as test failures and do not throw,
 * though the filesystem calls may.
 */
#include <support/SimulatedManagers.h>

#include <core/Text.h>
#include <json/Writer.h>
#include <platform/Environment.h>
#include <platform/Files.h>
#include <platform/KnownFolders.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace marl::testing {

namespace {

// The proxies lie in sim-bin/ at the top of the build tree, above every suite.
std::filesystem::path proxy_folder()
{
    auto program = platform::program_path();
    if (program.is_error()) {
        ADD_FAILURE() << "the suite's own path is unknown: " << program.error().message;
        return {};
    }
    // The climb ends at the drive's root, which has no relative part and is not searched itself.
    for (auto folder = program->parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder / "sim-bin" / "winget.exe"))
            return folder / "sim-bin";
    }
    ADD_FAILURE() << "no sim-bin/ with the simulated managers' proxies above "
                  << platform::path_text(*program);
    return {};
}

// Begins with the separator, so it can directly follow a folder.
std::string system_path()
{
    auto root = platform::environment_variable("SystemRoot").value_or("C:\\windows");
    return ";" + root + "\\system32;" + root;
}

}

std::string simulated_managers_path()
{
    return platform::path_text(proxy_folder()) + system_path();
}

std::string simulated_managers_path_without(std::filesystem::path const& folder, std::string_view tool)
{
    std::filesystem::create_directories(folder);
    // Callers name the tool bare, "choco", while the folder holds "choco.exe".
    auto hidden = std::string(tool) + ".exe";
    for (auto const& entry : std::filesystem::directory_iterator(proxy_folder())) {
        if (entry.path().filename() != hidden)
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    }
    return platform::path_text(folder) + system_path();
}

void make_simulated_installer(
    std::filesystem::path const& path, std::string_view name, std::string_view version)
{
    // Doubled braces are fmt's escape for single ones. The quotes around both values have to come
    // from to_json_string, as the pattern has none.
    auto const description = fmt::format(
        R"({{"name": {}, "version": {}}})", json::to_json_string(name), json::to_json_string(version));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A package is the bare description, and "Setup.MSI" counts as one too.
    if (equals_ignoring_ascii_case(path.extension().string(), ".msi")) {
        out << description;
    } else {
        // The simulator reads the description after its mark; Windows runs the program before it.
        std::ifstream proxy(proxy_folder() / "marl-sim-proxy.exe", std::ios::binary);
        out << std::string(std::istreambuf_iterator<char>(proxy), std::istreambuf_iterator<char>())
            << "\n#marl-sim-setup\n"
            << description << "\n";
    }
    // One check is enough, since a stream stays failed after a write that failed.
    if (!out)
        ADD_FAILURE() << "cannot write the installer " << platform::path_text(path);
}

}
