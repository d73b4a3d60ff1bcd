#pragma once

#include <core/Error.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marl::desktop {

// What a second launch hands to the running instance.
struct Handover {
    std::string working_directory;
    // The program's own path first.
    std::vector<std::string> arguments;
    // The launch runs with administrator rights, which the running instance lacks: it is not
    // taken over as an equal launch is (the running instance clears this when it runs so too).
    bool elevated { false };

    bool operator==(Handover const&) const = default;
};

// The wire form: "MARL", the payload's length as 4 bytes little-endian, then the payload: one
// byte, 1 for an elevated launch and 0 otherwise, then the working directory and each argument,
// every one followed by a NUL byte (none of them can hold one). The running instance reads at most
// MAX_HANDOVER_BYTES of payload, within HANDOVER_TIMEOUT.
constexpr std::size_t HANDOVER_HEADER_SIZE = 8;
constexpr std::size_t MAX_HANDOVER_BYTES = 256 * 1024;
constexpr auto HANDOVER_TIMEOUT = std::chrono::milliseconds(2000);

std::string encode_handover(Handover const& handover);

// The payload's length from the message's first HANDOVER_HEADER_SIZE bytes. Fails with "not a
// handover message" or "handover message too large" (over `limit`).
ErrorOr<std::uint32_t> decode_handover_header(std::string_view header, std::size_t limit);

// The fields of a whole payload. Fails with "malformed handover message".
ErrorOr<Handover> decode_handover_payload(std::string_view payload);

}
