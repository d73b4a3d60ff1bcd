#pragma once

#include <array>
#include <string_view>

namespace marl {

// The events the back-end sends the page. Every sender spells a name from here, and the page's
// event map is held against PAGE_EVENTS.
inline constexpr std::string_view OP_LOG_EVENT = "op-log";
// The bulk icon refetch sends one before each item and once after the last.
inline constexpr std::string_view ICON_REFETCH_PROGRESS_EVENT = "icon-refetch-progress";
inline constexpr std::string_view RESIZED_EVENT = "marl://resized";
// Sent instead of closing while the page listens for it.
inline constexpr std::string_view CLOSE_REQUESTED_EVENT = "marl://close-requested";

inline constexpr std::array PAGE_EVENTS { OP_LOG_EVENT, ICON_REFETCH_PROGRESS_EVENT, RESIZED_EVENT,
    CLOSE_REQUESTED_EVENT };

}
