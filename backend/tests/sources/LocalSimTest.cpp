/*
 * Runs the local source's command lines against simulated installers, instead of only comparing
 * their text. Each test sets up a simulated machine, writes an installer file into its folder, and
 * then checks exit codes and printed messages.
 */
#include <sources/LocalSource.h>

#include "SourceTestSupport.h"
#include <platform/Files.h>

#include <gtest/gtest.h>

namespace marl::sources {
namespace {

LocalSource const LOCAL {};

void make_installer(std::filesystem::path const& path, std::string const& name)
{
    // The version is fixed because no check here looks at it.
    testing::make_simulated_installer(path, name, "1.2.0");
}

TEST(LocalSim, WindowsInstallerPackageGoesThroughMsiexec)
{
    test::SimMachine machine;
    auto const package = machine.dir() / "Tool.msi";
    make_installer(package, "Tool");

    auto install = test::run_command(LOCAL.install_command(platform::path_text(package)));
    EXPECT_EQ(install.exit_code, 0) << install.stderr_bytes;
    EXPECT_NE(install.stdout_bytes.find("Installation completed successfully"), std::string::npos);
    // Needs the install above to have run. The removal is then repeated and must fail with 1605
    // cut to one byte, as a POSIX exit status is: 1605 - 6 * 256 = 69.
    auto uninstall = test::run_command(LOCAL.uninstall_command(platform::path_text(package)));
    EXPECT_EQ(uninstall.exit_code, 0) << uninstall.stderr_bytes;
    EXPECT_NE(uninstall.stdout_bytes.find("Removal completed successfully"), std::string::npos);
    // Nothing is left to remove.
    EXPECT_EQ(
        test::run_command(LOCAL.uninstall_command(platform::path_text(package))).exit_code, 1605 & 0xff);
}

TEST(LocalSim, SetupProgramIsStartedItself)
{
    test::SimMachine machine;
    auto const setup = machine.dir() / "setup.exe";
    make_installer(setup, "Setup Tool");

    // Both commands run in turn on the same machine, so the upgrade meets a tool already installed
    // and must still report success.
    for (auto command : { LOCAL.install_command(platform::path_text(setup)),
             LOCAL.upgrade_command(platform::path_text(setup)) }) {
        auto output = test::run_command(std::move(command));
        EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
        EXPECT_NE(output.stdout_bytes.find("Setup has finished installing Setup Tool"), std::string::npos);
    }
}

}
}
