// Scoop's tables, `scoop info`, `scoop export` and the bucket queries.
#include "FuzzInput.h"

#include <core/Utf8.h>
#include <sources/ScoopBuckets.h>
#include <sources/ScoopParse.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace marl;
    // The readers below all share this one decoded text, whichever command's output each expects.
    auto const text = decode_utf8_lossy(fuzz::as_text(data, size));
    for (auto const& row : sources::parse_scoop_table(text)) {
        // Checked before the row goes to the two converters, so an empty row stops the run here
        // and not inside them.
        fuzz::check(!row.empty(), "a table row has a word");
        (void)sources::scoop_update_from_row(row);
        (void)sources::scoop_search_hit_from_row(row);
    }
    (void)sources::parse_scoop_info(text, "fuzz");
    (void)sources::parse_scoop_export(text);
    (void)sources::parse_scoop_bucket_list(text);
    (void)sources::parse_scoop_known_buckets(text);
    return 0;
}
