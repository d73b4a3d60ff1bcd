#pragma once

#include <records/Package.h>

#include <string>
#include <string_view>
#include <vector>

namespace marl::commands {

// The name reduced to its letters and digits, each lower-cased on its own (full mapping, no
// context rules), so "Visual Studio Code" and "visual-studio-code" fall together.
std::string group_key(std::string_view name);

// Groups packages (in arrival order) by `group_key` of their names: the group's name is the
// first package's, its publisher and description the first present ones, `installed` an OR.
// Variants are sorted by source and the groups by name, both stably.
std::vector<records::SearchGroup> group_search_results(std::vector<records::Package> packages);

}
