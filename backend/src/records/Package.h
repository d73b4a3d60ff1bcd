#pragma once

#include <records/Source.h>

#include <optional>
#include <string>
#include <vector>

namespace marl::records {

// One app from one source. Field order is the written key order.
struct Package {
    std::string id;
    std::string name;
    Source source { Source::Winget };
    std::optional<std::string> version;
    std::optional<std::string> available_version;
    std::optional<std::string> publisher;
    std::optional<std::string> install_location;
    std::optional<std::string> homepage;
    std::optional<std::string> description;
    bool installed { false };

    bool operator==(Package const&) const = default;
};

// A package with only its id, name and source; every optional text absent, not installed.
Package new_package(std::string id, std::string name, Source source);

// One search hit gathered across sources.
struct SearchGroup {
    std::string name;
    std::optional<std::string> publisher;
    std::optional<std::string> description;
    bool installed { false };
    std::vector<Package> variants;

    bool operator==(SearchGroup const&) const = default;
};

// The state of one package manager.
struct ManagerStatus {
    Source source { Source::Winget };
    bool available { false };
    bool needs_setup { false };
    std::optional<std::string> detail;

    bool operator==(ManagerStatus const&) const = default;
};

enum class OutputStream {
    Stdout,
    Stderr,
};

// The payload of one "op-log" event: one line of a running operation's output. A frame is not a
// line of the output but what a console shows of the unfinished one that is being redrawn with CR
// (a progress bar): it stands in place of the stream's frame before it, until the line is sent.
struct OpLogLine {
    std::string op_id;
    OutputStream stream { OutputStream::Stdout };
    std::string line;
    bool frame { false };

    bool operator==(OpLogLine const&) const = default;
};

}
