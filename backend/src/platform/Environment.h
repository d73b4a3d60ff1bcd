#pragma once

#include <core/Error.h>

#include <string>

namespace marl::platform {

// Removes the variable from this process's environment, so that neither a later lookup nor a
// program started afterwards sees it. A variable that is not set is no error; a name the system
// refuses (empty, or holding "=") fails with the system's text.
ErrorOr<void> remove_environment_variable(std::string const& name);

}
