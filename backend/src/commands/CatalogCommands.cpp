/*
 * Coroutines that answer the catalog commands. Those that take arguments read them first, and a
 * bad one ends the call before any work is queued. The catalog work then runs on the runtime's
 * blocking pool, and its result becomes JSON text or its error is handed on. The file picker
 * queues no work of its own and awaits pick_file instead.
 */
#include <commands/CatalogCommands.h>

#include <commands/DesktopCommands.h>
#include <commands/Requests.h>
#include <curated/CustomCatalog.h>
#include <curated/Overlay.h>
#include <curated/Save.h>
#include <curated/SignedUpdate.h>
#include <records/CatalogJson.h>
#include <records/CuratedJson.h>
#include <runtime/Runtime.h>

// The work of each command is a named local before it is handed to the blocking pool: g++ 12
// destroys a closure that is a temporary of a co_await expression twice.

namespace marl::commands {

runtime::Task<ErrorOr<std::string>> get_curated(Context context)
{
    // Loading and encoding both happen inside the job, so the coroutine only passes the finished
    // text on.
    auto work = [] { return records::curated_file_to_json(curated::load_curated(), json::Form::Compact); };
    co_return co_await context.runtime.run_blocking(std::move(work));
}

runtime::Task<ErrorOr<std::string>> save_curated(Context context)
{
    auto request = read_save_curated_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    // The file is moved into the closure, which owns it while the job runs; request->file must not
    // be read after this.
    auto work = [file = std::move(request->file)] { return curated::save_curated_file(file); };
    auto saved = co_await context.runtime.run_blocking(std::move(work));
    if (saved.is_error())
        co_return saved.release_error();
    // Success with nothing to report is the JSON text null, since an empty string would not be
    // valid JSON.
    co_return std::string("null");
}

runtime::Task<ErrorOr<std::string>> update_curated_catalog(Context context)
{
    auto request = read_catalog_update_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    // Only the flag is copied in, so the job holds no reference to the request.
    auto work = [apply = request->apply] { return curated::update_curated_catalog(apply); };
    auto update = co_await context.runtime.run_blocking(std::move(work));
    if (update.is_error())
        co_return update.release_error();
    co_return records::encode_catalog_update_result(update.value());
}

runtime::Task<ErrorOr<std::string>> custom_catalog_info(Context context)
{
    auto work = [] {
        // Without a stored catalog this stays empty, and that is encoded as an ordinary answer,
        // not as an error.
        std::optional<records::CatalogInfo> info;
        if (auto stored = curated::load_custom_catalog())
            info = records::catalog_info_of(*stored);
        return records::encode_catalog_info_result(info);
    };
    co_return co_await context.runtime.run_blocking(std::move(work));
}

runtime::Task<ErrorOr<std::string>> set_custom_catalog(Context context)
{
    auto request = read_custom_catalog_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    // Inside the closure, request is its own copy of the value; the outer one has been released
    // and must not be read again.
    auto work = [request = request.release_value()] {
        return curated::set_custom_catalog(request.source, request.is_url);
    };
    auto info = co_await context.runtime.run_blocking(std::move(work));
    if (info.is_error())
        co_return info.release_error();
    co_return records::encode_catalog_info_result(info.value());
}

runtime::Task<ErrorOr<std::string>> clear_custom_catalog(Context context)
{
    auto work = [] { return curated::remove_custom_catalog(); };
    auto removed = co_await context.runtime.run_blocking(std::move(work));
    if (removed.is_error())
        co_return removed.release_error();
    co_return std::string("null");
}

runtime::Task<ErrorOr<std::string>> pick_catalog_file(Context context)
{
    // The extension is given without its dot. Nothing here checks what the chosen file holds, and
    // the answer is pick_file's own.
    FileFilter filter;
    filter.name = "Catalog";
    filter.extensions = { "json" };
    co_return co_await pick_file(context.app, std::move(filter));
}

}
