/*
 * Parses URL text into the fields of Url, resolves references against a base and builds text from
 * the fields again. Both parse overloads clean the input with preprocess() and give it to a
 * one-shot Parser, whose run() feeds step() one byte at a time; the current state decides what the
 * byte means, and finished pieces move into the Url. User info, path, query and fragment are
 * percent-encoded as they are stored, so path() and serialize() only join text, and the append
 * methods must encode what they add.
 */
#include <url/Url.h>

#include <core/Utf8.h>
#include <url/Host.h>
#include <url/PercentEncoding.h>

#include <cstddef>
#include <utility>

namespace marl::url {

namespace {

// Lies outside 0 to 255, so no input byte, not even a NUL, is mistaken for the end of the input.
constexpr int END = -1;

Error url_error(std::string_view what)
{
    return Error::formatted(ErrorKind::InvalidArgument, "invalid URL: {}", what);
}

// Takes an int so that END can be tested like a byte: -1 is in neither range. The plain ASCII
// comparison does not depend on the locale.
bool is_alpha(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}
char to_lower(int c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Compares exactly, so the scheme must already be in lower case; the parser lowers it while
// collecting it.
bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// "file" is special but has no default port, so it ends at nullopt like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// Accepts both "C:" and "C|". The Path state rewrites the second form to the first, which is why
// stored segments are tested with the stricter check below.
bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_alpha(text[0]) && text[1] == ':';
}

// The letter counts only when the segment ends right after it: "C:/x" and "C|" match, "C:x" does
// not.
bool starts_with_windows_drive_letter(std::string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    return text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i]))
            return false;
    }
    return true;
}

// The Path set leaves "%" alone, so an escape written in the input reaches this check unchanged,
// and "%2E" counts as a dot.
bool is_single_dot_segment(std::string_view segment)
{
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment)
{
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e")
        || equals_ignoring_ascii_case(segment, "%2e.") || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and so does every tab and line break inside.
std::string preprocess(std::string_view input)
{
    // Without the cast, a platform with signed char would see the bytes of "é" as negative and
    // trim them too.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back()))
        input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    }
    // Decoding comes last, so the parser and the host parser get valid UTF-8 whatever bytes came
    // in.
    return decode_utf8_lossy(out);
}

}

namespace detail {

// The URL standard's basic URL parser (without state override), run over UTF-8 bytes: every
// decision it makes is about ASCII code points, and every non-ASCII byte is percent-encoded or
// handed to the host parser, so bytes and code points give the same result.
class Parser {
public:
    // The base is kept as a pointer and not copied, so it must outlive run(). Null means there is
    // no base, and a reference without a scheme then fails.
    Parser(std::string input, Url const* base)
        : m_input(std::move(input))
        , m_base(base)
    {
    }

    // Gives step() each byte and then END, so that the last state can finish its piece. A state
    // that wants the same byte read by the next state lowers m_pointer, which the loop's increment
    // makes up for. The result is moved out at the end, so a Parser serves one call.
    ErrorOr<Url> run()
    {
        auto size = static_cast<std::ptrdiff_t>(m_input.size());
        for (m_pointer = 0;; ++m_pointer) {
            int c = m_pointer < size
                ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)])
                : END;
            TRY(step(c));
            if (m_pointer >= size)
                break;
        }
        return std::move(m_url);
    }

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    // The text after the current byte. At END the start would lie past the input, so the check
    // answers an empty view instead of letting substr() throw.
    std::string_view remaining() const
    {
        auto next = static_cast<std::size_t>(m_pointer + 1);
        return next <= m_input.size() ? std::string_view(m_input).substr(next) : std::string_view {};
    }

    std::string_view from_pointer() const
    {
        auto here = static_cast<std::size_t>(m_pointer);
        return here <= m_input.size() ? std::string_view(m_input).substr(here) : std::string_view {};
    }

    // Reads the scheme stored so far, so the answer is false until a state has set m_scheme.
    bool special() const { return is_special_scheme(m_url.m_scheme); }

    // Drops the last segment, as ".." asks. A file URL keeps its drive: ["C:", "a"] becomes
    // ["C:"], which then stays. On an empty path nothing happens, so surplus ".." segments have no
    // effect.
    void shorten_path()
    {
        auto& path = m_url.m_path;
        if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
            return;
        if (!path.empty())
            path.pop_back();
    }

    // Needs a base. Relative and RelativeSlash, which call it, are entered only when there is one.
    void copy_authority_from_base()
    {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    // Makes one transition. Leaving the switch consumes the byte, "--m_pointer" hands it to the
    // new state as well, and "++m_pointer" skips a byte that was already checked ahead. An error
    // ends run() at once, so a half-filled Url is never returned.
    ErrorOr<void> step(int c)
    {
        switch (m_state) {
        case State::SchemeStart:
            if (is_alpha(c)) {
                m_buffer += to_lower(c);
                m_state = State::Scheme;
            } else {
                m_state = State::NoScheme;
                --m_pointer;
            }
            break;

        case State::Scheme:
            if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                m_buffer += to_lower(c);
            } else if (c == ':') {
                m_url.m_scheme = std::move(m_buffer);
                // A moved-from string has no guaranteed content, and the next states count on an
                // empty buffer.
                m_buffer.clear();
                // "file" is special as well, so it must be tested before the special() branches,
                // which lead to states that insist on a host.
                if (m_url.m_scheme == "file") {
                    m_state = State::File;
                } else if (special() && m_base && m_base->m_scheme == m_url.m_scheme) {
                    m_state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    m_state = State::SpecialAuthoritySlashes;
                } else if (remaining().starts_with('/')) {
                    m_state = State::PathOrAuthority;
                    // Skips the "/" just seen ahead, so the next state looks at the byte after it:
                    // a second "/" starts an authority, anything else a path.
                    ++m_pointer;
                } else {
                    // Set before any text arrives, because OpaquePath writes through the optional,
                    // and so that a URL ending here, such as "mailto:", still counts as opaque.
                    m_url.m_opaque_path = std::string {};
                    m_state = State::OpaquePath;
                }
            } else {
                // There was no scheme after all, as in "a/b". What was collected is dropped, and
                // -1 plus the loop's increment starts over at the first byte.
                m_buffer.clear();
                m_state = State::NoScheme;
                m_pointer = -1;
            }
            break;

        case State::NoScheme:
            // An opaque base such as "mailto:x" has no segments to resolve against, so only a
            // reference starting with "#" works on it; an empty one fails too.
            if (!m_base || (m_base->m_opaque_path && c != '#'))
                return url_error("relative URL without a base");
            if (m_base->m_opaque_path && c == '#') {
                m_url.m_scheme = m_base->m_scheme;
                m_url.m_opaque_path = m_base->m_opaque_path;
                m_url.m_query = m_base->m_query;
                m_url.m_fragment = std::string {};
                m_state = State::Fragment;
            } else if (m_base->m_scheme != "file") {
                m_state = State::Relative;
                --m_pointer;
            } else {
                m_state = State::File;
                --m_pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && remaining().starts_with('/')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                m_state = State::Relative;
                --m_pointer;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::Relative:
            // Must come first, since special() on the next line reads this field.
            m_url.m_scheme = m_base->m_scheme;
            if (c == '/' || (special() && c == '\\')) {
                m_state = State::RelativeSlash;
            } else {
                copy_authority_from_base();
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                if (c == '?') {
                    m_url.m_query = std::string {};
                    m_state = State::Query;
                } else if (c == '#') {
                    m_url.m_fragment = std::string {};
                    m_state = State::Fragment;
                } else if (c != END) {
                    m_url.m_query.reset();
                    shorten_path();
                    m_state = State::Path;
                    --m_pointer;
                }
            }
            break;

        case State::RelativeSlash:
            if (special() && (c == '/' || c == '\\')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                m_state = State::Authority;
            } else {
                copy_authority_from_base();
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining().starts_with('/'))
                ++m_pointer;
            else
                --m_pointer;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                m_state = State::Authority;
                --m_pointer;
            }
            break;

        case State::Authority:
            if (c == '@') {
                // Only the last "@" ends the user info, so an earlier one was part of it: "a@b@h"
                // stores "a", then adds "%40b", and the host is "h". The Userinfo set does not
                // hold "%", so this escape is not encoded a second time.
                if (m_at_sign_seen)
                    m_buffer.insert(0, "%40");
                m_at_sign_seen = true;
                for (char code_point : m_buffer) {
                    // Only the first ":" separates name and password; "u:p:q" gives the password
                    // "p%3Aq". The flag outlives the loop, so text before a second "@" goes on
                    // with the password.
                    if (code_point == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    auto& target = m_password_token_seen ? m_url.m_password : m_url.m_username;
                    detail::percent_encode(target, std::string_view(&code_point, 1), EncodeSet::Userinfo);
                }
                m_buffer.clear();
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (m_at_sign_seen && m_buffer.empty())
                    return url_error("missing host");
                m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
                m_buffer.clear();
                m_state = State::Host;
            } else {
                m_buffer += static_cast<char>(c);
            }
            break;

        case State::Host:
            // Inside brackets a ":" belongs to the address: in "[::1]:80" only the last one starts
            // the port.
            if (c == ':' && !m_inside_brackets) {
                if (m_buffer.empty())
                    return url_error("missing host");
                m_url.m_host = TRY(parse_host(m_buffer, special() ? HostKind::Special : HostKind::Opaque));
                m_buffer.clear();
                m_state = State::Port;
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                --m_pointer;
                if (special() && m_buffer.empty())
                    return url_error("missing host");
                m_url.m_host = TRY(parse_host(m_buffer, special() ? HostKind::Special : HostKind::Opaque));
                m_buffer.clear();
                m_state = State::PathStart;
            } else {
                if (c == '[')
                    m_inside_brackets = true;
                if (c == ']')
                    m_inside_brackets = false;
                m_buffer += static_cast<char>(c);
            }
            break;

        case State::Port:
            if (is_digit(c)) {
                m_buffer += static_cast<char>(c);
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (!m_buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char digit : m_buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        // Checked after each digit, so the value never exceeds 655359 and cannot
                        // overflow, however long the text is. Leading zeros are accepted: "0080"
                        // is 80.
                        if (port > 65535)
                            return url_error("port out of range");
                    }
                    if (default_port(m_url.m_scheme) == port)
                        m_url.m_port.reset();
                    else
                        m_url.m_port = static_cast<std::uint16_t>(port);
                    m_buffer.clear();
                }
                m_state = State::PathStart;
                --m_pointer;
            } else {
                return url_error("invalid port");
            }
            break;

        case State::File:
            m_url.m_scheme = "file";
            m_url.m_host = std::string {};
            if (c == '/' || c == '\\') {
                m_state = State::FileSlash;
            } else if (m_base && m_base->m_scheme == "file") {
                m_url.m_host = m_base->m_host;
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                if (c == '?') {
                    m_url.m_query = std::string {};
                    m_state = State::Query;
                } else if (c == '#') {
                    m_url.m_fragment = std::string {};
                    m_state = State::Fragment;
                } else if (c != END) {
                    m_url.m_query.reset();
                    if (!starts_with_windows_drive_letter(from_pointer()))
                        shorten_path();
                    else
                        m_url.m_path.clear();
                    m_state = State::Path;
                    --m_pointer;
                }
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                m_state = State::FileHost;
            } else {
                if (m_base && m_base->m_scheme == "file") {
                    m_url.m_host = m_base->m_host;
                    if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->m_path.empty()
                        && is_normalized_windows_drive_letter(m_base->m_path[0]))
                        m_url.m_path.push_back(m_base->m_path[0]);
                }
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileHost:
            if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                --m_pointer;
                if (is_windows_drive_letter(m_buffer)) {
                    // The drive letter stays in the buffer and becomes the first path segment.
                    m_state = State::Path;
                } else if (m_buffer.empty()) {
                    m_url.m_host = std::string {};
                    m_state = State::PathStart;
                } else {
                    auto host = TRY(parse_host(m_buffer, HostKind::Special));
                    if (host == "localhost")
                        host.clear();
                    m_url.m_host = std::move(host);
                    m_buffer.clear();
                    m_state = State::PathStart;
                }
            } else {
                m_buffer += static_cast<char>(c);
            }
            break;

        case State::PathStart:
            if (special()) {
                m_state = State::Path;
                if (c != '/' && c != '\\')
                    --m_pointer;
            } else if (c == '?') {
                m_url.m_query = std::string {};
                m_state = State::Query;
            } else if (c == '#') {
                m_url.m_fragment = std::string {};
                m_state = State::Fragment;
            } else if (c != END) {
                m_state = State::Path;
                if (c != '/')
                    --m_pointer;
            }
            break;

        case State::Path: {
            bool slash = c == '/' || (special() && c == '\\');
            if (c == END || slash || c == '?' || c == '#') {
                // A dot segment at the end leaves an empty one behind to keep the trailing slash:
                // "/a/b/.." becomes "/a/", while "/a/b/../c" becomes "/a/c".
                if (is_double_dot_segment(m_buffer)) {
                    shorten_path();
                    if (!slash)
                        m_url.m_path.emplace_back();
                } else if (is_single_dot_segment(m_buffer) && !slash) {
                    m_url.m_path.emplace_back();
                } else if (!is_single_dot_segment(m_buffer)) {
                    // Only the first segment of a file URL can be a drive; storing "C|" as "C:"
                    // lets shorten_path() recognize it later.
                    if (m_url.m_scheme == "file" && m_url.m_path.empty() && is_windows_drive_letter(m_buffer))
                        m_buffer[1] = ':';
                    m_url.m_path.push_back(m_buffer);
                }
                m_buffer.clear();
                if (c == '?') {
                    m_url.m_query = std::string {};
                    m_state = State::Query;
                } else if (c == '#') {
                    m_url.m_fragment = std::string {};
                    m_state = State::Fragment;
                }
            } else {
                char byte = static_cast<char>(c);
                detail::percent_encode(m_buffer, std::string_view(&byte, 1), EncodeSet::Path);
            }
            break;
        }

        case State::OpaquePath:
            if (c == '?') {
                m_url.m_query = std::string {};
                m_state = State::Query;
            } else if (c == '#') {
                m_url.m_fragment = std::string {};
                m_state = State::Fragment;
            } else if (c != END) {
                char byte = static_cast<char>(c);
                // The smallest set applies here, so spaces and quotes in an opaque path stay as
                // they are.
                detail::percent_encode(
                    *m_url.m_opaque_path, std::string_view(&byte, 1), EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (c == '#' || c == END) {
                // Special schemes encode "'" as well: "?it's" becomes "?it%27s" in an https URL
                // and stays unchanged in a "foo" URL.
                detail::percent_encode(
                    *m_url.m_query, m_buffer, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                m_buffer.clear();
                if (c == '#') {
                    m_url.m_fragment = std::string {};
                    m_state = State::Fragment;
                }
            } else {
                m_buffer += static_cast<char>(c);
            }
            break;

        case State::Fragment:
            if (c != END) {
                char byte = static_cast<char>(c);
                // "#" is not in the Fragment set, so a second one stays as text: "#a#b" gives
                // "a#b".
                detail::percent_encode(*m_url.m_fragment, std::string_view(&byte, 1), EncodeSet::Fragment);
            }
            break;
        }
        return {};
    }

    std::string m_input;
    Url const* m_base { nullptr };
    Url m_url;
    State m_state { State::SchemeStart };
    // The piece being read, shared by the states. Each must leave it empty for the next, except
    // that FileHost passes a drive letter on to Path.
    std::string m_buffer;
    // Signed, because stepping back from the first byte leaves -1 until the loop adds one.
    std::ptrdiff_t m_pointer { 0 };
    bool m_at_sign_seen { false };
    bool m_inside_brackets { false };
    bool m_password_token_seen { false };
};

}

ErrorOr<Url> Url::parse(std::string_view input)
{
    return detail::Parser(preprocess(input), nullptr).run();
}

// The base is only read during the call, so a temporary will do.
ErrorOr<Url> Url::parse(std::string_view input, Url const& base)
{
    return detail::Parser(preprocess(input), &base).run();
}

bool Url::is_special() const
{
    return is_special_scheme(m_scheme);
}

// Returns a reference, so a missing host needs a string that outlives the call. Otherwise the
// reference points into this Url and lasts no longer than its host.
std::string const& Url::host() const
{
    static std::string const none;
    return m_host ? *m_host : none;
}

std::optional<std::uint16_t> Url::port_or_default() const
{
    return m_port ? m_port : default_port(m_scheme);
}

// Each segment brings its own slash, so no segments give "" and a single empty one gives "/".
std::string Url::path() const
{
    if (m_opaque_path)
        return *m_opaque_path;
    std::string out;
    for (auto const& segment : m_path) {
        out += '/';
        out += segment;
    }
    return out;
}

ErrorOr<void> Url::append_path_segment(std::string_view text)
{
    if (m_opaque_path)
        return url_error("cannot add a path segment to a URL with an opaque path");
    auto segment = decode_utf8_lossy(text);
    // Escaped dots need no test: the "%" of "%2e" becomes "%25", and "%252e" is no dot segment
    // when the text is parsed again.
    if (segment == "." || segment == "..")
        return url_error("cannot add a dot segment to a path");
    std::string encoded;
    detail::percent_encode(encoded, segment, detail::EncodeSet::PathSegment);
    if (m_path.size() == 1 && m_path[0].empty())
        m_path[0] = std::move(encoded);
    else
        m_path.push_back(std::move(encoded));
    return {};
}

void Url::append_query_parameter(std::string_view name, std::string_view value)
{
    std::string& query = m_query ? *m_query : m_query.emplace();
    if (!query.empty())
        query += '&';
    // A space becomes "%20", not "+": name "a b" with value "c&d" adds "a%20b=c%26d".
    detail::percent_encode(query, decode_utf8_lossy(name), detail::EncodeSet::Component);
    query += '=';
    detail::percent_encode(query, decode_utf8_lossy(value), detail::EncodeSet::Component);
}

// Joins the stored parts without encoding them again. A host-less path of the segments "" and "x"
// is written as "foo:/.//x"; parsing that drops the "." and gives the same two segments.
std::string Url::serialize(Fragment fragment) const
{
    std::string out = m_scheme;
    out += ':';
    if (m_host) {
        out += "//";
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty()) {
                out += ':';
                out += m_password;
            }
            out += '@';
        }
        out += *m_host;
        if (m_port)
            out += fmt::format(":{}", *m_port);
    }
    // Keeps a path such as "//x" of a host-less URL from reading as an authority.
    if (!m_host && !m_opaque_path && m_path.size() > 1 && m_path[0].empty())
        out += "/.";
    out += path();
    if (m_query) {
        out += '?';
        out += *m_query;
    }
    if (m_fragment && fragment == Fragment::Include) {
        out += '#';
        out += *m_fragment;
    }
    return out;
}

}
