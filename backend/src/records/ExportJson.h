#pragma once

#include <core/Error.h>
#include <json/Reader.h>
#include <records/ScoopExport.h>

#include <string_view>
#include <vector>

namespace marl::records {

// The whole output of `scoop export` as text. Errors end with " at line {L} column {C}".
ErrorOr<ExportFile> export_file_from_json(std::string_view text);

}
