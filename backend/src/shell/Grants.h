#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marl::shell {

// The shell operations the page may ask for, each granted to one window by label. Anything not
// in the table is refused; the program's own commands need no grant.
class Grants {
public:
    struct Grant {
        std::string window;
        std::string operation;
    };

    Grants() = default;
    explicit Grants(std::vector<Grant> grants)
        : m_grants(std::move(grants))
    {
    }

    // Exactly the operations the page uses, for the window "main".
    static Grants for_main_window();

    bool allows(std::string_view window, std::string_view operation) const;
    std::vector<Grant> const& grants() const { return m_grants; }

private:
    std::vector<Grant> m_grants;
};

// The prefix that marks a call as a shell operation rather than a command.
constexpr std::string_view SHELL_OPERATION_PREFIX = "shell:";

}
