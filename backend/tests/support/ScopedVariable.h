#pragma once

#include <platform/Environment.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace marl::testing {

// Sets the variable, or given nothing removes it; a refusal fails the test.
inline void set_variable(std::string const& name, std::optional<std::string> const& value)
{
    auto result = value ? platform::set_environment_variable(name, *value)
                        : platform::remove_environment_variable(name);
    if (result.is_error())
        ADD_FAILURE() << "cannot change " << name << ": " << result.error().message;
}

// Sets (or, given nothing, removes) an environment variable for the scope and puts back what was
// there before.
class ScopedVariable {
public:
    ScopedVariable(std::string name, std::optional<std::string> const& value)
        : m_name(std::move(name))
        , m_old(platform::environment_variable(m_name))
    {
        set_variable(m_name, value);
    }
    ~ScopedVariable() { set_variable(m_name, m_old); }
    ScopedVariable(ScopedVariable const&) = delete;
    ScopedVariable& operator=(ScopedVariable const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}
