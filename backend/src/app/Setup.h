#pragma once

#include <core/AppHandle.h>
#include <core/Error.h>
#include <shell/Application.h>
#include <shell/Shell.h>

#include <string>
#include <string_view>
#include <vector>

namespace marl::app {

constexpr std::string_view TRAY_ID = "marl-tray";
constexpr std::string_view MAIN_WINDOW = "main";

// The shell as the program puts it together: its facilities in the order they are initialised
// (single instance, opener, notifications, dialogs, process control, window state), the set-up
// hook, the second-launch callback and the command handler.
shell::ShellBuilder shell_builder(shell::CommandHandler commands);

// Once the window exists: registers the self-updater, then builds the tray icon. The first
// failure is answered, and nothing after it is built.
ErrorOr<void> setup_hook(shell::Application& app);

// The tray icon "marl-tray": tooltip "Marl", the product icon, and the menu "Show Marl" / "Quit"
// on the right button.
ErrorOr<void> tray_setup(shell::Application& app);

void on_tray_menu_event(AppHandle& app, std::string_view item_id);
void on_tray_icon_event(AppHandle& app, shell::TrayEvent const& event);
// Show, then focus: a minimized window stays minimized.
void show_main_window(AppHandle& app);
// Show, unminimize, focus. The second launch's arguments and folder change nothing.
void on_second_instance(
    AppHandle& app, std::vector<std::string> const& arguments, std::string const& working_directory);
// A launch with administrator rights this run lacks: this run ends as "Quit" ends it, so that the
// launch takes its place; while an operation runs it stays, comes forward and says why.
void make_way_for_elevated_launch(AppHandle& app);

}
