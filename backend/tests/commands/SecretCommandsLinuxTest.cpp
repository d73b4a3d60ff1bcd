#include "SecretCommandsTest.h"

using marl::test::ok;
using marl::test::SecretCommands;

// Without a session bus the key is a file, which only its owner may read.
TEST_F(SecretCommands, TheKeyFileIsTheOwnersAlone)
{
    EXPECT_EQ(set_key(R"("0123abcd")"), ok("null"));
    std::error_code error;
    auto permissions = std::filesystem::status(key_file(), error).permissions();
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(permissions & std::filesystem::perms::mask,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SecretCommands, AFailedStoreSaysSoWithoutTheKey)
{
    // A file where the program's roaming folder should be.
    marl::test::write_file(folder() / "config" / "marl", "not a folder");
    auto answer = set_key(R"("0123abcd-secret")");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body.find("0123abcd-secret"), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.rfind("could not create ", 0), 0u) << answer.body;
}
