#pragma once

#include <assets/EmbeddedFile.h>
#include <core/Error.h>
#include <shell/AppContext.h>

#include <span>

namespace marl::app {

// The product icon, 32 x 32 RGBA, as the PNG file built into the program.
std::span<unsigned char const> product_icon();

// The application's configuration, with the window served from `embedded_assets`.
ErrorOr<shell::AppContext> build_app_context(std::span<assets::EmbeddedFile const> embedded_assets);

}
