#pragma once

#include <core/Error.h>
#include <records/Curated.h>

namespace marl::curated {

// `submitted` with every app's `custom` set anew: false when the base catalog holds the same app
// (by catalog key; the last of a repeated key) equal in every field but `custom`, true otherwise.
records::CuratedFile mark_user_apps(records::CuratedFile submitted, records::CuratedFile const& base);

// Marks the submitted catalog against the base catalog and writes it, pretty-printed, as the
// user's curated.json, creating the roaming folder. The error is "unknown path" or the system's text.
ErrorOr<void> save_curated_file(records::CuratedFile const& submitted);

}
