#pragma once

#include <records/Package.h>

#include <string>
#include <string_view>
#include <vector>

namespace marl::records {

// The one case-insensitive order of names: both texts lower-cased by the Unicode default full
// mapping (root locale, so never Turkish or Lithuanian rules; a word-final capital sigma becomes ς),
// then compared as bytes, a proper prefix first. Equal texts give false.
bool name_less(std::string_view a, std::string_view b);

// The lower-cased form that name_less compares.
std::string lower_name(std::string_view name);

// Stable sorts in place; records are moved, never copied.
void sort_packages_by_name(std::vector<Package>& packages);
void sort_groups_by_name(std::vector<SearchGroup>& groups);
void sort_variants_by_source(std::vector<Package>& variants);
void sort_statuses_by_source(std::vector<ManagerStatus>& statuses);

}
