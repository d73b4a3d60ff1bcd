#pragma once

#include <curated/CatalogPlaces.h>
#include <records/Curated.h>

namespace marl::curated {

// The catalog before the user's own apps are laid over it, read afresh on every call:
//  1. the stored custom catalog, when there is one; nothing else is read then;
//  2. else the first catalog that reads of the source tree's, the resource folder's and the
//     built-in one;
//  3. replaced by the downloaded catalog when that reads and its version is not lower.
// The winner is taken whole. Never fails.
records::CuratedFile load_base_catalog();
records::CuratedFile load_base_catalog(CandidatePlaces const& places);

// The catalog built into the program. It always parses (the build checks it); should it not, that
// is a fault of the build, thrown as an exception that ends the command asking for it.
records::CuratedFile builtin_catalog();

}
