#pragma once

#include <core/Error.h>
#include <json/Value.h>
#include <records/Curated.h>
#include <records/IconRecords.h>
#include <records/Source.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marl::records {

// One value of a kind the page hands over (an argument of a command or a shell operation), read from
// a parsed value by the records' own field readers. A failure is the reason alone ("invalid type:
// integer `5`, expected a string"); the caller says which value it was. An optional text reads null
// as none.
template<class T> ErrorOr<T> from_value(json::Value const& value);

extern template ErrorOr<std::string> from_value(json::Value const&);
extern template ErrorOr<std::optional<std::string>> from_value(json::Value const&);
extern template ErrorOr<bool> from_value(json::Value const&);
extern template ErrorOr<std::uint32_t> from_value(json::Value const&);
extern template ErrorOr<Source> from_value(json::Value const&);
extern template ErrorOr<std::vector<Source>> from_value(json::Value const&);
extern template ErrorOr<CuratedFile> from_value(json::Value const&);
extern template ErrorOr<std::vector<IconItem>> from_value(json::Value const&);

// The page's name for the type of such a value, as the records' tables name it (e.g. "string | null",
// "Source[]").
template<class T> std::string page_type_name();

extern template std::string page_type_name<std::string>();
extern template std::string page_type_name<std::optional<std::string>>();
extern template std::string page_type_name<bool>();
extern template std::string page_type_name<std::uint32_t>();
extern template std::string page_type_name<Source>();
extern template std::string page_type_name<std::vector<Source>>();
extern template std::string page_type_name<CuratedFile>();
extern template std::string page_type_name<std::vector<IconItem>>();

}
