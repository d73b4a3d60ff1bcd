#pragma once

#include <commands/Context.h>

namespace marl::commands {

// The catalog commands. Their file and network work runs on the blocking pool.
runtime::Task<ErrorOr<std::string>> get_curated(Context context);
runtime::Task<ErrorOr<std::string>> save_curated(Context context);
runtime::Task<ErrorOr<std::string>> update_curated_catalog(Context context);
runtime::Task<ErrorOr<std::string>> custom_catalog_info(Context context);
runtime::Task<ErrorOr<std::string>> set_custom_catalog(Context context);
runtime::Task<ErrorOr<std::string>> clear_custom_catalog(Context context);
runtime::Task<ErrorOr<std::string>> pick_catalog_file(Context context);

}
