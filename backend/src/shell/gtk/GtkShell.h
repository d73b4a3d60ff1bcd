#pragma once

#include <shell/NativeShell.h>
#include <shell/gtk/MainWindow.h>

#include <memory>
#include <string>
#include <vector>

namespace marl::shell {

// The application on GTK: the main window with its WebKit page, the tray and the GTK main loop.
// Made and run by run_shell on the main thread.
class GtkShell final : public NativeShell {
public:
    GtkShell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments);
    ~GtkShell() override;

private:
    ErrorOr<void> open_impl() override;
    ErrorOr<void> watch_impl() override;
    void loop_impl(std::function<void()> start) override;
    void quit_impl(int code) override;
    ErrorOr<void> create_window_impl() override;
    void abandon_start_impl() override;
    void evaluate_impl(std::string const& script) override;
    ErrorOr<std::unique_ptr<NativeTray>> create_tray_impl(TrayOptions options) override;
    void open_file_dialog_impl(FileFilter filter, std::function<void(FileDialogAnswer)> done) override;
    void close_impl() override;

    std::unique_ptr<MainWindow> m_window;
};

}
