#include "Installers.h"

#include "CommandTestSupport.h"

namespace marl::test {

// Started without arguments, as the runner starts a command script.
std::filesystem::path write_environment_printer(std::filesystem::path const& folder)
{
    auto installer = folder / "setup.cmd";
    write_file(installer, "@set\r\n");
    return installer;
}

}
