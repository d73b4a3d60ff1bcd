/*
 * Writes a shell script that runs `env` and lets its owner execute it, so it starts directly.
 */
#include "Installers.h"

#include "CommandTestSupport.h"

namespace marl::test {

std::filesystem::path write_environment_printer(std::filesystem::path const& folder)
{
    auto installer = folder / "setup.sh";
    write_file(installer, "#!/bin/sh\nenv\n");
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
    return installer;
}

}
