#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marl::platform {

// Takes PATH afresh from where the system keeps it, so that a program a set-up put on the
// machine's or the user's path since this process started is found, by us and by the programs we
// start (and theirs, who inherit our environment). Every entry this process has stays, in its
// place; the system's entries it lacks come after them. On Windows the system's entries are the
// machine's and then the user's `Path` in the registry, expanded; a value that cannot be read adds
// nothing. On Linux a login's PATH comes from shell start-up files that no process can read
// again, so PATH stays as it is.
void refresh_search_path();

// `current` with each entry of the `additions` it lacks appended in order; all are lists of folders
// separated by ";", as Windows writes PATH. Entries compare as Windows folders do: without regard
// to ASCII case, surrounding quotes or a trailing backslash. Empty entries are never added.
std::string merged_search_path(std::string_view current, std::vector<std::string> const& additions);

}
