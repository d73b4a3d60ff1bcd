/*
 * Checks that `system_registry` on Linux gives access to the file named by the environment
 * variable. Three states are tried in turn: a good file whose key opens, no variable and thus no
 * keys, and a malformed file. The variable has to be set before each call, so the first two cases
 * sit in blocks of their own.
 */
#include <platform/Registry.h>
#include <platform/RegistryFile.h>

#include <support/ScopedVariable.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>

namespace marl::platform {
namespace {

// Linux has no registry of its own: the system's is the file that MARL_REGISTRY names.
TEST(RegistryLinux, TheSystemRegistryIsTheNamedFile)
{
    marl::testing::TempFolder folder;
    auto good = folder / "good.reg";
    std::ofstream(good, std::ios::binary) << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n";
    auto bad = folder / "bad.reg";
    std::ofstream(bad, std::ios::binary) << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K\n";

    {
        marl::testing::ScopedVariable variable(std::string(REGISTRY_FILE_VARIABLE), good.string());
        auto system = system_registry();
        ASSERT_FALSE(system.is_error()) << system.error().message;
        EXPECT_FALSE(system.value()->open_key(Hive::CurrentUser, "K").is_error());
    }
    {
        marl::testing::ScopedVariable variable(std::string(REGISTRY_FILE_VARIABLE), std::nullopt);
        auto system = system_registry();
        ASSERT_FALSE(system.is_error()) << system.error().message;
        EXPECT_TRUE(system.value()->open_key(Hive::CurrentUser, "K").is_error());
    }
    marl::testing::ScopedVariable variable(std::string(REGISTRY_FILE_VARIABLE), bad.string());
    // A malformed file already fails here, with the parser's message, and not later when a key is
    // opened.
    auto system = system_registry();
    ASSERT_TRUE(system.is_error());
    EXPECT_EQ(system.error().message,
        "malformed registry file `" + bad.string() + "`: line 2: unterminated key name");
}

}
}
