/*
 * Declares the commands that run package managers. Those that change something answer the exit
 * code as a JSON number, so a nonzero code is still an answer.
 */
#pragma once

#include <commands/Context.h>

namespace marl::commands {

runtime::Task<ErrorOr<std::string>> install(Context context);
runtime::Task<ErrorOr<std::string>> uninstall(Context context);
runtime::Task<ErrorOr<std::string>> upgrade(Context context);

runtime::Task<ErrorOr<std::string>> winget_update_sources(Context context);
runtime::Task<ErrorOr<std::string>> scoop_update(Context context);
runtime::Task<ErrorOr<std::string>> scoop_cleanup(Context context);
runtime::Task<ErrorOr<std::string>> add_scoop_bucket(Context context);
runtime::Task<ErrorOr<std::string>> remove_scoop_bucket(Context context);

/* The two lists do not report a failed run as an error. */
runtime::Task<ErrorOr<std::string>> scoop_buckets(Context context);
runtime::Task<ErrorOr<std::string>> scoop_known_buckets(Context context);
runtime::Task<ErrorOr<std::string>> scoop_needed_bucket(Context context);

/* Refuses the Microsoft Store and Local sources. */
runtime::Task<ErrorOr<std::string>> bootstrap_manager(Context context);

}
