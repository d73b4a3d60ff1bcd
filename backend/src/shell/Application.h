#pragma once

#include <core/AppHandle.h>
#include <core/Error.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marl::shell {

class Application;

enum class MouseButton {
    Left,
    Right,
    Middle,
};

enum class ButtonState {
    Down,
    Up,
};

enum class TrayEventKind {
    Click,
    DoubleClick,
    Enter,
    Move,
    Leave,
};

struct TrayEvent {
    TrayEventKind kind { TrayEventKind::Click };
    MouseButton button { MouseButton::Left };
    ButtonState state { ButtonState::Up };
};

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled { true };
};

struct TrayOptions {
    std::string id;
    std::string tooltip;
    // A PNG image; empty sets no image.
    std::span<unsigned char const> icon;
    std::vector<TrayMenuItem> menu;
    // Off: the menu opens on the right button only.
    bool menu_on_left_click { false };
    // Both are called on the main thread.
    std::function<void(Application&, std::string_view item_id)> on_menu_event;
    std::function<void(Application&, TrayEvent const&)> on_icon_event;
};

// The running application as its set-up sees it: the handle the commands use, plus what only
// start-up does.
class Application : public AppHandle {
public:
    // The configuration's product icon as PNG bytes; empty when it has none.
    virtual std::span<unsigned char const> default_window_icon() const = 0;

    // Builds the self-updater from the configuration's settings and registers it.
    virtual ErrorOr<void> register_updater() = 0;

    // Builds a tray icon and registers it; it stays for the life of the process.
    virtual ErrorOr<void> add_tray_icon(TrayOptions options) = 0;
};

}
