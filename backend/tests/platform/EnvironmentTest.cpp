/*
 * Checks setting, reading and removing environment variables, and the scoped helper that restores
 * them. The tests change the real environment of the process under one shared name, so each that
 * sets it removes it at the end.
 */
#include <platform/Environment.h>

#include <support/ScopedVariable.h>

#include <gtest/gtest.h>

namespace marl::platform {
namespace {

TEST(Environment, SetValuesReadBackAsUtf8)
{
    for (std::string value : { "plain", "", "C:\\Users\\Zoë\\scoop", "日本語 and spaces" }) {
        ASSERT_FALSE(set_environment_variable("MARL_ENVIRONMENT_TEST", value).is_error()) << value;
        // An empty value removes the variable on Windows; anywhere else it stays, empty.
        auto read = environment_variable("MARL_ENVIRONMENT_TEST");
        if (!value.empty())
            EXPECT_EQ(read, value);
        else
            EXPECT_TRUE(!read || read->empty());
    }
    ASSERT_FALSE(remove_environment_variable("MARL_ENVIRONMENT_TEST").is_error());
    EXPECT_EQ(environment_variable("MARL_ENVIRONMENT_TEST"), std::nullopt);
    // Removing what is not there is no error.
    EXPECT_FALSE(remove_environment_variable("MARL_ENVIRONMENT_TEST").is_error());
}

TEST(Environment, NamesTheSystemRefusesAreErrors)
{
    // The equals sign separates name and value in the environment, so a name cannot contain it.
    for (std::string name : { "", "A=B" }) {
        EXPECT_TRUE(set_environment_variable(name, "x").is_error()) << name;
        EXPECT_TRUE(remove_environment_variable(name).is_error()) << name;
    }
}

TEST(Environment, ScopedVariablePutsBackWhatWasThere)
{
    ASSERT_FALSE(set_environment_variable("MARL_ENVIRONMENT_TEST", "before").is_error());
    {
        testing::ScopedVariable changed("MARL_ENVIRONMENT_TEST", "during");
        EXPECT_EQ(environment_variable("MARL_ENVIRONMENT_TEST"), "during");
        // The two scopes nest on one name and end in reverse order: this one puts back "during",
        // then the first puts back "before".
        testing::ScopedVariable removed("MARL_ENVIRONMENT_TEST", std::nullopt);
        EXPECT_EQ(environment_variable("MARL_ENVIRONMENT_TEST"), std::nullopt);
    }
    EXPECT_EQ(environment_variable("MARL_ENVIRONMENT_TEST"), "before");
    ASSERT_FALSE(remove_environment_variable("MARL_ENVIRONMENT_TEST").is_error());
}

}
}
