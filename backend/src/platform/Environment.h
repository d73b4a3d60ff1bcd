#pragma once

#include <core/Error.h>

#include <optional>
#include <string>

namespace marl::platform {

// The variable's value in UTF-8, or nothing when it is not set. On Windows the value is read as
// UTF-16, so non-ASCII paths survive; a value that is not valid text there counts as unset.
std::optional<std::string> environment_variable(std::string const& name);

// Sets the variable in this process's environment, for later lookups and for programs started
// afterwards. A name the system refuses (empty, or holding "=") fails with the system's text.
ErrorOr<void> set_environment_variable(std::string const& name, std::string const& value);

// Removes the variable from this process's environment, so that neither a later lookup nor a
// program started afterwards sees it. A variable that is not set is no error; a name the system
// refuses (empty, or holding "=") fails with the system's text.
ErrorOr<void> remove_environment_variable(std::string const& name);

}
