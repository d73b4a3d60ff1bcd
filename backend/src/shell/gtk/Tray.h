#pragma once

#include <core/AppHandle.h>
#include <core/Error.h>
#include <shell/Application.h>
#include <shell/RunState.h>
#include <shell/UiThread.h>

#include <memory>
#include <string>

namespace marl::shell {

// A tray icon (a status icon in the system tray): its tooltip, image and menu, and its clicks
// handed to the options' handlers. Without a tray host on the desktop it simply stays unseen.
class Tray final : public NativeTray {
public:
    // Main thread.
    static ErrorOr<std::unique_ptr<Tray>> create(TrayOptions options, Application& app, UiThread ui);
    ~Tray() override;

    std::string const& id() const override;
    void hide() override;
    // Any thread; carried to the main thread.
    void set_tooltip(std::string tooltip) override;

private:
    struct Impl;
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
