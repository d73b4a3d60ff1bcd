#pragma once

#include <core/Error.h>
#include <json/Value.h>
#include <json/Writer.h>
#include <records/IconRecords.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marl::records {

// One element of the `items` argument, in the object or the array form. Errors carry no position.
ErrorOr<IconItem> icon_item_from_value(json::Value const& value);

// {"fetched":n,"failed":m}
std::string encode_refetch_result(std::uint32_t fetched, std::uint32_t failed);
std::string encode_refetch_result(RefetchResult const& result);

// {"current":n,"total":m}, the payload of one "icon-refetch-progress" event.
void icon_progress_to_json(IconProgress const& progress, json::Writer& writer);
std::string icon_progress_to_json(IconProgress const& progress);

}
