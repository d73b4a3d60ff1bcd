#pragma once

#include <commands/Context.h>
#include <records/Package.h>

#include <string>
#include <vector>

namespace marl::commands {

inline constexpr std::string_view LIST_INSTALLED_FAILED
    = "Couldn't read installed apps (a package manager timed out or failed).";
inline constexpr std::string_view LIST_UPDATES_FAILED
    = "Couldn't check for updates (a package manager timed out or failed).";

// Every package that came back, and whether any source failed.
struct JoinedLists {
    std::vector<records::Package> packages;
    bool failed { false };
};

// Appends the lists in the order given (the order their tasks finished); an error or a task
// failure only sets `failed`. The result is sorted by name, stably.
JoinedLists join_source_lists(std::vector<std::optional<ErrorOr<std::vector<records::Package>>>> results);

runtime::Task<ErrorOr<std::string>> detect_managers(Context context);
runtime::Task<ErrorOr<std::string>> list_installed(Context context);
runtime::Task<ErrorOr<std::string>> list_updates(Context context);
runtime::Task<ErrorOr<std::string>> list_installed_fast(Context context);
runtime::Task<ErrorOr<std::string>> app_info(Context context);
runtime::Task<ErrorOr<std::string>> search(Context context);

}
