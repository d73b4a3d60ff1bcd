// Chocolatey's "name|version" and "name|current|available|pinned" lines.
#include "FuzzInput.h"

#include <core/Text.h>
#include <core/Utf8.h>
#include <sources/ChocoSource.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace marl;
    // Arbitrary bytes become valid UTF-8 here, with replacements, before either reader sees them.
    auto const text = decode_utf8_lossy(fuzz::as_text(data, size));
    (void)sources::choco_lines(text, records::Source::Choco);
    // This reader takes one line at a time, unlike choco_lines, which gets the whole text.
    for (auto line : split_lines(text))
        (void)sources::choco_outdated_line(line);
    return 0;
}
