#pragma once

#include <string>
#include <string_view>

namespace marl::url::detail {

// The percent-encode sets of the URL standard. Every set holds the C0 controls and all bytes
// above 0x7E; the others add the ASCII characters each URL component must not carry raw.
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    // The component set: Userinfo plus "$", "%", "&", "+" and ",", so a query value can never
    // end itself or add a parameter (what encodeURIComponent leaves alone, less "!'()*").
    Component,
    // One literal path segment: Path plus "/", "\" and "%", so the text can never become
    // more than one segment or read as an escape.
    PathSegment,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends bytes to out, each byte of the set as "%XX" (upper-case hex). The input is UTF-8,
// so every non-ASCII byte is encoded.
void percent_encode(std::string& out, std::string_view bytes, EncodeSet set);

std::string percent_decode(std::string_view text);

}
