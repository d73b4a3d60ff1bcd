// Request paths mapped onto the embedded front-end: whatever is asked, the answer is a file of
// the table.
#include "FuzzInput.h"

#include <assets/FrontendPath.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto file = marl::assets::resolve_frontend_path(marl::fuzz::as_text(data, size));
    if (file)
        marl::fuzz::check(file->path.starts_with('/') && file->path.find("..") == std::string::npos,
            "an answered file lies inside the table");
    return 0;
}
