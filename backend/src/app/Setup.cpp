/*
 * Puts the shell together: one builder carries the plugins, the set-up hook, the second-launch
 * callback and the command handler. The hook registers the updater and then a tray icon whose
 * events lead back to the functions below. Those look the window up by name at each event and keep
 * nothing between calls, so a window that is gone simply makes them return.
 */
#include <app/Setup.h>

namespace marl::app {

shell::ShellBuilder shell_builder(shell::CommandHandler commands)
{
    shell::ShellBuilder builder;
    builder.plugins = {
        shell::Plugin::SingleInstance,
        shell::Plugin::Opener,
        shell::Plugin::Notifications,
        shell::Plugin::Dialogs,
        shell::Plugin::ProcessControl,
        shell::Plugin::WindowState,
    };
    builder.on_second_instance = [](shell::Application& app, desktop::Handover const& handover) {
        if (handover.elevated)
            make_way_for_elevated_launch(app);
        else
            on_second_instance(app, handover.arguments, handover.working_directory);
    };
    builder.setup = setup_hook;
    builder.commands = std::move(commands);
    return builder;
}

ErrorOr<void> setup_hook(shell::Application& app)
{
    TRY(app.register_updater());
    TRY(tray_setup(app));
    return {};
}

ErrorOr<void> tray_setup(shell::Application& app)
{
    shell::TrayOptions options;
    options.id = TRAY_ID;
    options.tooltip = "Marl";
    options.icon = app.default_window_icon();
    options.menu = {
        { "show", "Show Marl", true },
        { "quit", "Quit", true },
    };
    // The left click is taken by on_tray_icon_event, which shows the window; with the menu on that
    // button too, one click would do both.
    options.menu_on_left_click = false;
    options.on_menu_event
        = [](shell::Application& app, std::string_view item_id) { on_tray_menu_event(app, item_id); };
    options.on_icon_event
        = [](shell::Application& app, shell::TrayEvent const& event) { on_tray_icon_event(app, event); };
    return app.add_tray_icon(std::move(options));
}

// The ids are the ones tray_setup gives the menu entries. An id changed in only one of the two
// places leaves its entry doing nothing.
void on_tray_menu_event(AppHandle& app, std::string_view item_id)
{
    if (item_id == "show")
        show_main_window(app);
    else if (item_id == "quit")
        app.exit(0);
}

void on_tray_icon_event(AppHandle& app, shell::TrayEvent const& event)
{
    // Only the left button's release; the right one belongs to the menu.
    if (event.kind == shell::TrayEventKind::Click && event.button == shell::MouseButton::Left
        && event.state == shell::ButtonState::Up)
        show_main_window(app);
}

void show_main_window(AppHandle& app)
{
    auto* window = app.find_window(MAIN_WINDOW);
    if (!window)
        return;
    window->show();
    window->set_focus();
}

void make_way_for_elevated_launch(AppHandle& app)
{
    // Asked before exiting, since an exit here would cut off an operation that is still running.
    if (!app.running_operations().any()) {
        app.exit(0);
        return;
    }
    // Empty values are enough, as on_second_instance reads neither of them.
    on_second_instance(app, {}, {});
    app.show_notification("Marl is still running",
        "An operation is in progress. Once it has finished, start Marl as administrator again.");
}

void on_second_instance(AppHandle& app, std::vector<std::string> const&, std::string const&)
{
    auto* window = app.find_window(MAIN_WINDOW);
    if (!window)
        return;
    window->show();
    // Comes before the focus, so that the focus goes to a restored window and not to a minimized
    // one.
    window->unminimize();
    window->set_focus();
}

}
