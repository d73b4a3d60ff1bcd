#pragma once

#include <core/Error.h>
#include <records/CatalogAnswers.h>

namespace marl::curated {

// Fetches the maker's published catalog and then its signature, verifies the signature with the
// maker's public key, and compares the catalog's version with the base catalog's and with the
// stored download's, which a custom catalog in force may hide from the base catalog. A catalog
// newer than both is reported, or stored as the downloaded catalog when `apply`. On any failure
// nothing is written and the answer is the failure's message.
ErrorOr<records::CatalogUpdate> update_curated_catalog(bool apply);

}
