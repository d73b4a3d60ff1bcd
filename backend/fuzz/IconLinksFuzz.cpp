// The icon link scan of a page's head.
#include "FuzzInput.h"

#include <icons/IconLinks.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using marl::url::Url;
    // Parsed once, on the first input, and reused by later ones; the literal must stay a valid URL
    // for release_value.
    static Url const base = Url::parse("https://apps.example/app/home").release_value();
    auto link = marl::icons::best_icon_link(marl::fuzz::as_text(data, size), base);
    // Finding no link is a valid outcome.
    if (link)
        marl::fuzz::check(link->scheme() == "http" || link->scheme() == "https", "an icon link is http(s)");
    return 0;
}
