/*
 * Carries out the page's requests that reach the desktop: the tray tooltip, a notification and the
 * file dialog. A command with arguments reads them first and gives back the reader's error before
 * anything is shown. Calls that answer through a callback go through await_once, so the coroutine
 * sleeps until the callback is called and then carries on with its value. The answers are JSON
 * text, so a command with nothing to tell answers the word null.
 */
#include <commands/DesktopCommands.h>

#include <commands/Requests.h>
#include <core/Utf8.h>
#include <json/Writer.h>
#include <runtime/OneShot.h>

#include <fmt/format.h>

namespace marl::commands {

namespace {

constexpr std::string_view TRAY_ID = "marl-tray";

}

std::string update_count_tooltip(std::uint32_t count)
{
    if (count == 0)
        return "Marl";
    if (count == 1)
        return "Marl - 1 update available";
    return fmt::format("Marl - {} updates available", count);
}

std::optional<std::string> chosen_path_text(std::optional<std::string> const& chosen)
{
    // No choice and an empty path come out the same, so pick_file has a single case to turn into
    // null.
    if (!chosen || chosen->empty() || !is_valid_utf8(*chosen))
        return std::nullopt;
    return chosen;
}

runtime::Task<ErrorOr<std::string>> set_update_count(Context context)
{
    auto request = read_update_count_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    auto tooltip = update_count_tooltip(request->count);
    auto app = context.app;
    // The tray lives on the main thread: the answer comes once it has taken the new text, and
    // no worker waits for that meanwhile.
    auto hand_over = [app, tooltip = std::move(tooltip)](std::function<void(bool)> done) mutable {
        app->run_on_main_thread([app, tooltip = std::move(tooltip), done = std::move(done)]() mutable {
            if (auto* tray = app->find_tray_icon(TRAY_ID))
                tray->set_tooltip(std::move(tooltip));
            // Called even when there is no tray icon, or the waiting command would never resume.
            done(true);
        });
    };
    co_await runtime::await_once<bool>(std::move(hand_over));
    co_return std::string("null");
}

runtime::Task<ErrorOr<std::string>> notify(Context context)
{
    auto request = read_notification_request(context.args);
    if (request.is_error())
        co_return request.release_error();
    context.app->show_notification(std::move(request->title), std::move(request->body));
    co_return std::string("null");
}

runtime::Task<std::string> pick_file(std::shared_ptr<AppHandle> app, FileFilter filter)
{
    auto open = [app, filter = std::move(filter)](std::function<void(FileDialogAnswer)> done) mutable {
        app->open_file_dialog(std::move(filter), std::move(done));
    };
    auto chosen = co_await runtime::await_once<FileDialogAnswer>(std::move(open));
    auto text = chosen_path_text(chosen);
    // JSON doubles the backslashes: C:\a.exe is answered as "C:\\a.exe", quotes included.
    co_return text ? json::to_json_string(*text) : std::string("null");
}

runtime::Task<ErrorOr<std::string>> pick_installer(Context context)
{
    FileFilter filter;
    filter.name = "Installer";
    filter.extensions = { "exe", "msi" };
    co_return co_await pick_file(context.app, std::move(filter));
}

}
