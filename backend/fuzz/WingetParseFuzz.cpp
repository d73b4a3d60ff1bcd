// Winget's console tables, `winget show` and the PowerShell module's JSON, as the runner hands
// them over (decoded to UTF-8 with replacements).
#include "FuzzInput.h"

#include <core/Utf8.h>
#include <sources/WingetParse.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace marl;
    auto const text = decode_utf8_lossy(fuzz::as_text(data, size));
    for (auto const& row : sources::parse_winget_table(text))
        fuzz::check(!row.id.empty(), "a winget row has an id");
    (void)sources::winget_table_packages(text, sources::Installed::Yes);
    (void)sources::packages_from_json(text, sources::Installed::No);
    (void)sources::parse_winget_show(text, "Fuzz.Id");
    return 0;
}
