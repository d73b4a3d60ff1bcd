#pragma once

#include <core/Error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::url {

namespace detail {
class Parser;
}

// A URL parsed, joined and serialized by the WHATWG URL rules, so that addresses taken from
// pages, headers and settings mean here what they mean in a browser: hosts lower-cased and
// put through IDNA, default ports dropped, dot segments removed, "\" read as "/" in special
// schemes, and each component percent-encoded with its own set.
class Url {
public:
    // Parses an absolute URL. Fails with "invalid URL: {reason}".
    static ErrorOr<Url> parse(std::string_view input);
    // Parses input as a reference relative to base: "//host/x", "/x", "x", "../x", "?q", "#f",
    // or an absolute URL, which ignores the base.
    static ErrorOr<Url> parse(std::string_view input, Url const& base);

    // The scheme in lower case, without the ":".
    std::string const& scheme() const { return m_scheme; }
    // http, https, ws, wss, ftp and file.
    bool is_special() const;

    std::string const& username() const { return m_username; }
    std::string const& password() const { return m_password; }

    // The serialized host: an ASCII domain, a dotted IPv4 address, an IPv6 address in square
    // brackets, or an opaque host; never with a port. Empty when the URL has no host, or an
    // empty one (as "file:///x" has).
    std::string const& host() const;
    bool has_host() const { return m_host.has_value(); }

    // Absent when the URL names no port or its scheme's default one.
    std::optional<std::uint16_t> port() const { return m_port; }
    // The port a connection goes to: the explicit one, else the scheme's default, if any.
    std::optional<std::uint16_t> port_or_default() const;

    // The serialized path ("/a/b", or the opaque text of "mailto:x").
    std::string path() const;
    bool has_opaque_path() const { return m_opaque_path.has_value(); }
    // Without the leading "?" or "#"; absent and empty are different.
    std::optional<std::string> const& query() const { return m_query; }
    std::optional<std::string> const& fragment() const { return m_fragment; }

    // Appends text as one more path segment, percent-encoded so that it stays one segment
    // ("a/b" becomes "a%2Fb", " " "%20", "%" "%25"). A path of just "/" takes the segment in
    // place of its empty one. Fails for URLs with an opaque path and for the texts "." and
    // "..", which could not stay literal segments.
    ErrorOr<void> append_path_segment(std::string_view text);

    // Appends "name=value" to the query ("&" between parameters), each percent-encoded with the
    // component set, so a value holding "&", "=" or "#" stays one value of one parameter.
    void append_query_parameter(std::string_view name, std::string_view value);

    enum class Fragment {
        Include,
        Exclude,
    };
    // The URL's text (its href).
    std::string serialize(Fragment fragment = Fragment::Include) const;

    bool operator==(Url const&) const = default;

private:
    friend class detail::Parser;
    Url() = default;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;
    std::optional<std::uint16_t> m_port;
    std::vector<std::string> m_path;
    std::optional<std::string> m_opaque_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

}
