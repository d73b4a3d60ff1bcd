#pragma once

#include <core/AppHandle.h>
#include <core/Error.h>
#include <shell/Application.h>
#include <shell/RunState.h>
#include <shell/UiThread.h>

#include <memory>
#include <optional>
#include <string>

namespace marl::shell {

// The tray icon: a notification-area icon with its tooltip, image and menu, and its clicks
// handed to the options' handlers. It lives on a hidden window of its own, which the notifier's
// balloons find (platform/NotifyIconWindows.h). While the notification area is not there (the
// taskbar not started yet, or restarting) the icon stays unseen and is put back when it comes.
class Tray final : public NativeTray {
public:
    // Main thread.
    static ErrorOr<std::unique_ptr<Tray>> create(TrayOptions options, Application& app, UiThread ui);
    // Main thread: takes the icon off the notification area.
    ~Tray() override;

    std::string const& id() const override;
    // Main thread. Takes the icon off the notification area; the object stays.
    void hide() override;
    // Any thread; carried to the main thread.
    void set_tooltip(std::string tooltip) override;
    // Main thread: the tooltip as the notification area was last given it.
    std::wstring tooltip() const;

    struct Impl;

private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The tray event that a notification-area message stands for (the icon's callback message, in
// the form of NOTIFYICON_VERSION_4); none for those that are not one.
std::optional<TrayEvent> tray_event_of(unsigned message);

// The message that the notification area sends the icon's window for the icon's events.
constexpr unsigned TRAY_ICON_MESSAGE = 0x8000 + 1;

// A menu item's text as a menu shows it: "&" is a mnemonic there, so it is doubled.
std::wstring menu_text(std::string_view text);

}
