#pragma once

#include "CommandTestSupport.h"

#include <commands/SecretCommands.h>
#include <platform/SecretStore.h>

namespace marl::test {

// The key commands through the real dispatcher, over the system's store: on Linux the file store,
// as no session bus is reachable (nor started through X11).
class SecretCommands : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        marl::testing::set_variable("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        marl::testing::set_variable("DISPLAY", std::nullopt);
        marl::testing::set_variable("XDG_RUNTIME_DIR", (folder() / "run").string());
    }

    // Each case leaves no key behind: Windows keeps it for the whole user, not in the case's folder.
    void TearDown() override
    {
        (void)marl::platform::clear_secret(marl::commands::STEAMGRID_KEY);
        CommandTest::TearDown();
    }

    std::filesystem::path key_file() const
    {
        return folder() / "config" / "marl" / "secrets" / "steamgrid-key";
    }

    marl::commands::Answer set_key(std::string_view key_json)
    {
        return call("set_steamgrid_key", std::string(R"({"key":)") + std::string(key_json) + "}");
    }
};

}
