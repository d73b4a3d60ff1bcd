#pragma once

#include <json/Writer.h>
#include <records/Package.h>

#include <optional>
#include <span>
#include <string>

namespace marl::records {

// Each writes one compact JSON object with every key in field order, absent texts as null.
void package_to_json(Package const& package, json::Writer& writer);
void search_group_to_json(SearchGroup const& group, json::Writer& writer);
void manager_status_to_json(ManagerStatus const& status, json::Writer& writer);
void oplog_payload(OpLogLine const& line, json::Writer& writer);

// The "op-log" event payload as text. Runs once per output line, so it writes straight into one
// buffer sized up front.
std::string oplog_payload(OpLogLine const& line);

// Command answers: a record as its object, a list as "[" objects separated by "," "]".
std::string package_to_json(Package const& package);
std::string optional_package_to_json(std::optional<Package> const& package);
std::string packages_to_json(std::span<Package const> packages);
std::string search_groups_to_json(std::span<SearchGroup const> groups);
std::string manager_statuses_to_json(std::span<ManagerStatus const> statuses);

}
