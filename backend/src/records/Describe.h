#pragma once

#include <json/Writer.h>

namespace marl::records {

// Every record's table as a JSON array, one
// {"name","fields":[{"key","presence","type","read","written"}]} for each: what the page's types are
// held against. "presence" is "required", "optional" (may be left out of an object) or "defaulted"
// (may be left out anywhere); "type" is the value's type as the page writes it; "read" and
// "written" say whether the back-end reads the field and writes it.
void describe_records(json::Writer& writer);

}
