/*
 * Trims the id before lower-casing it, so ids that differ only in case or outer white space give
 * equal keys within one source.
 */
#include <curated/CatalogKey.h>

#include <core/Text.h>
#include <records/NameOrder.h>

namespace marl::curated {

CatalogKey catalog_key(records::Source source, std::string_view id)
{
    return CatalogKey { source, records::lower_name(trim_white_space(id)) };
}

CatalogKey catalog_key(records::CuratedApp const& app)
{
    return catalog_key(app.source, app.id);
}

}
