#pragma once

#include <shell/Grants.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marl::shell {

// The one window, as the configuration creates it.
struct WindowConfig {
    std::string label { "main" };
    std::string title { "Marl" };
    // The application's own origin and the start page under it.
    std::string origin { "marl://localhost" };
    std::string start_page { "marl://localhost/" };
    std::uint32_t width { 1120 };
    std::uint32_t height { 760 };
    std::uint32_t min_width { 880 };
    std::uint32_t min_height { 600 };
    bool decorated { false };
};

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;
};

// A file of the embedded front-end, as the window's scheme serves it.
struct AssetFile {
    std::string content_type;
    std::string bytes;
};

// Answers a request path as sent (still percent-encoded), or none.
using AssetProvider = std::function<std::optional<AssetFile>(std::string_view raw_path)>;

// Everything about the host around the page that is fixed when the program is built.
struct AppContext {
    std::string product_name;
    std::string version;
    WindowConfig window;
    Grants grants;
    UpdaterSettings updater;
    // The product icon as a PNG image (32 x 32, RGBA); empty when there is none.
    std::span<unsigned char const> default_window_icon;
    AssetProvider assets;
};

}
