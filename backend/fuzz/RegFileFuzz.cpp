// The regedit export reader that stands in for the registry.
#include "FuzzInput.h"

#include <platform/RegFileParser.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    (void)marl::platform::parse_reg_file(marl::fuzz::as_text(data, size));
    return 0;
}
