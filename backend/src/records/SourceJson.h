#pragma once

#include <core/Error.h>
#include <json/Reader.h>
#include <json/Value.h>
#include <json/Writer.h>
#include <records/Source.h>

#include <string_view>
#include <vector>

namespace marl::records {

// Writes the source's name as a JSON string; the same in both forms.
void source_to_json(Source source, json::Writer& writer);

// The source whose name equals `text` byte for byte, else
// "unknown variant `{text}`, expected one of `winget`, `scoop`, `choco`, `msstore`, `local`".
ErrorOr<Source> parse_source_name(std::string_view text);

// Reads a source at the reader's place: a name string, or {"name": null}. Errors carry the position.
ErrorOr<Source> source_from_json(json::Reader& reader);

// Reads a source from a parsed value: a name string, or an object whose one member is {"name": null}.
ErrorOr<Source> source_from_value(json::Value const& value);

}
