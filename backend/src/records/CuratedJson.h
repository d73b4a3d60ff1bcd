#pragma once

#include <core/Error.h>
#include <json/Reader.h>
#include <json/Value.h>
#include <json/Writer.h>
#include <records/Curated.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace marl::records {

// A whole catalog document, in the object or the array form, with only whitespace around it. Text
// input is trusted to be UTF-8; byte input (a download, a file read as bytes) has every string read
// checked. Errors end with " at line {L} column {C}".
ErrorOr<CuratedFile> curated_file_from_json(std::string_view document, json::Input input = json::Input::Text);
ErrorOr<CuratedFile> curated_file_from_json(std::span<std::uint8_t const> bytes);

// One record at the reader's place, as part of a larger reading.
ErrorOr<CuratedFile> curated_file_from_json(json::Reader& reader);
ErrorOr<CuratedCategory> curated_category_from_json(json::Reader& reader);
ErrorOr<CuratedApp> curated_app_from_json(json::Reader& reader);
ErrorOr<CuratedVariant> curated_variant_from_json(json::Reader& reader);

// The CuratedApp fields in declaration order, as object keys name them.
enum class CuratedAppField : std::uint8_t {
    Id,
    Source,
    Name,
    Description,
    Homepage,
    Icon,
    Alternates,
    Tags,
    Donate,
    ReleaseNotes,
    Custom,
    Unknown,
};
// The field an (unescaped) key names, compared byte for byte and case-sensitively.
CuratedAppField curated_app_key_field(std::string_view key);

// From a parsed value (a command argument): no positions, members in key order, the last of a
// repeated key already chosen, and a surplus array element reported as such.
ErrorOr<CuratedApp> curated_app_from_value(json::Value const& value);
ErrorOr<CuratedVariant> curated_variant_from_value(json::Value const& value);

// Writers: every key in declaration order, absent texts as null. Through a writer, a record nested in
// a pretty document is indented by its place in it.
void curated_file_to_json(CuratedFile const& file, json::Writer& writer);
void curated_category_to_json(CuratedCategory const& category, json::Writer& writer);
void curated_app_to_json(CuratedApp const& app, json::Writer& writer);
void curated_variant_to_json(CuratedVariant const& variant, json::Writer& writer);

// Append the record as a whole document in the given form.
void curated_file_to_json(CuratedFile const& file, json::Form form, std::string& out);
void curated_category_to_json(CuratedCategory const& category, json::Form form, std::string& out);
void curated_app_to_json(CuratedApp const& app, json::Form form, std::string& out);
void curated_variant_to_json(CuratedVariant const& variant, json::Form form, std::string& out);

std::string curated_file_to_json(CuratedFile const& file, json::Form form = json::Form::Compact);

}
