// The JSON reader: a document parsed into a value, and the same bytes read as a catalog file
// (byte input, where unknown members are skipped). A value that parses must write back to text
// that parses to the same value.
#include "FuzzInput.h"

#include <core/Utf8.h>
#include <json/Value.h>
#include <records/CuratedJson.h>

#include <span>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace marl;
    auto const text = fuzz::as_text(data, size);
    (void)records::curated_file_from_json(std::span<std::uint8_t const>(data, size));
    // Text input is valid UTF-8 by contract.
    if (!is_valid_utf8(text))
        return 0;
    auto value = json::parse_value(text);
    if (value.is_error())
        return 0;
    auto const written = value->to_json();
    auto again = json::parse_value(written);
    fuzz::check(!again.is_error(), "written JSON parses again");
    // NaN cannot be written, and every number read is finite, so the values compare equal.
    fuzz::check(again.value() == value.value(), "written JSON reads back as the same value");
    (void)records::curated_file_from_value(value.value());
    return 0;
}
