#pragma once

#include <commands/Context.h>
#include <core/PageEvents.h>

#include <string>

namespace marl::commands {

// One app's icon as a data: address, or null.
runtime::Task<ErrorOr<std::string>> app_icon(Context context);
// Looks up, one after another, the items whose cached image is missing or empty.
runtime::Task<ErrorOr<std::string>> refetch_missing_icons(Context context);
// Removes the icon cache folder; fails with the system's error text.
runtime::Task<ErrorOr<std::string>> clear_icon_cache(Context context);

}
