#pragma once

#include <core/Error.h>
#include <records/Curated.h>

namespace marl::curated {

// `submitted` with every app's `custom` set anew: false when the base catalog holds the same app
// (by catalog key; the last of a repeated key) equal in every field but `custom`, true otherwise.
records::CuratedFile mark_user_apps(records::CuratedFile submitted, records::CuratedFile const& base);

// Marks the submitted catalog against the base catalog and writes it, pretty-printed, as the
// user's curated.json, creating the roaming folder. The error is "unknown path", the system's text,
// or the refusal of a file too large to be read back (nothing is then written).
ErrorOr<void> save_curated_file(records::CuratedFile const& submitted);

}
