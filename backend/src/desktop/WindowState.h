#pragma once

#include <core/Error.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace marl::desktop {

// One window's saved state. width and height are the window's size when neither maximized nor
// full screen; prev_x and prev_y keep the position it had before it was maximized.
struct WindowStateRecord {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::int32_t prev_x { 0 };
    std::int32_t prev_y { 0 };
    bool maximized { false };
    bool visible { true };
    bool decorated { false };
    bool fullscreen { false };

    bool operator==(WindowStateRecord const&) const = default;
};

// The file's name in the roaming folder. It holds one JSON object keyed by window label.
constexpr std::string_view WINDOW_STATE_FILE = ".window-state.json";

// The saved state of the window `label`; none when the file is missing or unreadable, or has no
// entry for the label with every field of its kind (so the window opens as on a first start).
std::optional<WindowStateRecord> read_window_state(std::filesystem::path const& file, std::string_view label);

// The state with its size raised to at least the minimum.
WindowStateRecord clamp_to_minimum(
    WindowStateRecord state, std::uint32_t min_width, std::uint32_t min_height);

// Saves the state of `label`, keeping the other windows' entries. The file is replaced at once
// (a temporary file beside it, then a rename), so a crash leaves the old file or the new one.
// The folder is created when missing.
ErrorOr<void> write_window_state(
    std::filesystem::path const& file, std::string_view label, WindowStateRecord const& state);

}
