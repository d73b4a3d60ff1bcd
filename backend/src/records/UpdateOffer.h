#pragma once

#include <optional>
#include <string>

namespace marl::records {

// A newer version of the program that the update endpoint offers.
struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;

    bool operator==(UpdateOffer const&) const = default;
};

// The offer as the page reads it: {"version","currentVersion","date","body"}, absent texts null.
std::string update_offer_to_json(UpdateOffer const& offer);

}
