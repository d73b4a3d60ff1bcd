#pragma once

#include <records/Curated.h>

namespace marl::curated {

// The catalog the window shows: the file named by MARL_CURATED as it stands, when that reads;
// else the base catalog with the user's own apps from their curated.json laid over it. Never fails.
records::CuratedFile load_curated();

// Lays the apps of `user` marked custom over `base`. One that is the same app as a base app (by
// catalog key) takes the place of the first such app, in the base app's category; any other is
// appended, first occurrence only, to the first category whose id equals its category's, or to a
// new last category made from that category. Apps not marked custom have no effect.
records::CuratedFile overlay_user_apps(records::CuratedFile base, records::CuratedFile const& user);

}
