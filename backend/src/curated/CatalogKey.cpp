#include <curated/CatalogKey.h>

#include <core/Text.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace marl::curated {

namespace {

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower_case(std::string_view text)
{
    if (is_ascii(text)) {
        std::string lower(text);
        for (auto& c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
    auto unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale: the default mapping, without the Turkish or Lithuanian special cases.
    unicode.toLower(icu::Locale::getRoot());
    std::string lower;
    unicode.toUTF8String(lower);
    return lower;
}

}

CatalogKey catalog_key(records::Source source, std::string_view id)
{
    return CatalogKey { source, lower_case(trim_white_space(id)) };
}

CatalogKey catalog_key(records::CuratedApp const& app)
{
    return catalog_key(app.source, app.id);
}

}
