#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marl::records {

// One app of what `scoop export` prints. Keys are capitalised as Scoop writes them.
struct ExportApp {
    std::string name;
    std::optional<std::string> source;
    std::optional<std::string> version;

    bool operator==(ExportApp const&) const = default;
};

struct ExportFile {
    std::vector<ExportApp> apps;

    bool operator==(ExportFile const&) const = default;
};

}
