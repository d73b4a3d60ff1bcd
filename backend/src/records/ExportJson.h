#pragma once

#include <core/Error.h>
#include <json/Reader.h>
#include <records/ScoopExport.h>

#include <string_view>
#include <vector>

namespace marl::records {

// The whole output of `scoop export` as text. Errors end with " at line {L} column {C}".
ErrorOr<ExportFile> export_file_from_json(std::string_view text);

// One app at the reader's place.
ErrorOr<ExportApp> export_app_from_json(json::Reader& reader);

// The elements of an `apps` array at the reader's place, appended in order; the first failing
// element ends the reading.
ErrorOr<void> read_export_apps(json::Reader& reader, std::vector<ExportApp>& apps);

}
