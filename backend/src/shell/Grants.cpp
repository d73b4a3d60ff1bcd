#include <shell/Grants.h>

#include <algorithm>
#include <array>

namespace marl::shell {

Grants Grants::for_main_window()
{
    // The page's window controls, title-bar drags, self-update, restart after an update, links
    // to the browser, the version shown in settings, and its event registrations. Nothing more:
    // the page picks files and shows notifications through the program's own commands.
    static constexpr std::array operations {
        "shell:window.is_maximized",
        "shell:window.minimize",
        "shell:window.toggle_maximize",
        "shell:window.close",
        "shell:window.hide",
        "shell:window.destroy",
        "shell:window.start_dragging",
        "shell:window.start_resize_dragging",
        "shell:updater.check",
        "shell:updater.download_and_install",
        "shell:process.restart",
        "shell:opener.open_url",
        "shell:app.version",
        "shell:event.listen",
        "shell:event.unlisten",
    };
    std::vector<Grant> grants;
    for (auto const* operation : operations)
        grants.push_back({ "main", operation });
    return Grants(std::move(grants));
}

bool Grants::allows(std::string_view window, std::string_view operation) const
{
    return std::any_of(m_grants.begin(), m_grants.end(),
        [&](Grant const& grant) { return grant.window == window && grant.operation == operation; });
}

}
