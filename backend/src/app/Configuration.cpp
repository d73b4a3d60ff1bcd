/*
 * Fills the shell's context with the program's name, version, window, grants, updater settings and
 * icon, and gives it a lookup that answers asset requests from the embedded table.
 */
#include <app/Configuration.h>

#include <assets/FrontendPath.h>
#include <core/Settings.h>

namespace marl::app {

ErrorOr<shell::AppContext> build_app_context(std::span<assets::EmbeddedFile const> embedded_assets)
{
    shell::AppContext context;
    context.product_name = "Marl";
    context.version = MARL_VERSION;
    context.window = shell::WindowConfig {};
    context.grants = shell::Grants::for_main_window();
    context.updater = { setting_value(Setting::UpdateEndpoint), setting_value(Setting::UpdatePublicKey) };
    context.default_window_icon = product_icon();
    // The span is copied into the closure but the table behind it is not, so that table must
    // outlive every call of this lookup.
    context.assets = [embedded_assets](std::string_view path) -> std::optional<shell::AssetFile> {
        auto file = assets::resolve_frontend_path(embedded_assets, path);
        if (!file)
            return std::nullopt;
        return shell::AssetFile { std::move(file->content_type), std::move(file->bytes) };
    };
    return context;
}

}
