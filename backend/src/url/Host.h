#pragma once

#include <core/Error.h>

#include <string>
#include <string_view>

namespace marl::url::detail {

enum class HostKind {
    // Hosts of http, https and the other special schemes: domains (through IDNA), IPv4, IPv6.
    Special,
    // Hosts of other schemes: IPv6 or an opaque, percent-encoded text.
    Opaque,
};

// Parses a host as the URL standard does and answers its serialized form: an ASCII domain,
// a dotted IPv4 address, an IPv6 address in brackets, or an opaque host.
ErrorOr<std::string> parse_host(std::string_view input, HostKind kind);

}
