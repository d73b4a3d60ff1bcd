/*
 * Reads and stores the artwork key on behalf of the page, answering with JSON text. Both commands
 * hand the secret store call to run_blocking and resume with its result. Errors are passed on by
 * hand, since TRY's plain return is not allowed in a coroutine.
 */
#include <commands/SecretCommands.h>

#include <commands/Requests.h>
#include <core/Text.h>
#include <json/Writer.h>
#include <runtime/Runtime.h>

#include <utility>

namespace marl::commands {

runtime::Task<ErrorOr<std::string>> get_steamgrid_key(Context context)
{
    // The Secret Service may block on D-Bus or on an unlock prompt.
    auto read = [] { return platform::read_secret(STEAMGRID_KEY); };
    auto stored = co_await context.runtime.run_blocking(std::move(read));
    if (stored.is_error())
        co_return stored.release_error();
    if (!stored.value())
        co_return std::string("null");
    std::string out;
    json::append_string(out, *stored.value());
    co_return out;
}

runtime::Task<ErrorOr<std::string>> set_steamgrid_key(Context context)
{
    auto request = read_secret_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    // The lambda owns the key, as it is handed over to run elsewhere.
    auto write = [key = std::move(request->key)] {
        // Trimming only decides between clearing and writing; " ab " is stored with its spaces.
        if (trim_white_space(key).empty())
            return platform::clear_secret(STEAMGRID_KEY);
        return platform::write_secret(STEAMGRID_KEY, key);
    };
    auto written = co_await context.runtime.run_blocking(std::move(write));
    if (written.is_error())
        co_return written.release_error();
    co_return std::string("null");
}

}
