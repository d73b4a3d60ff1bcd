/*
 * Checks the URL parser against a table of cases with Node's answers, then pins down single
 * behaviours by hand. A small JSON reader loads the table; each entry is parsed, compared part by
 * part, and its serialization is parsed once more. Where Node departs from the standard, a list of
 * known differences replaces the table's answer before the comparison. The remaining tests cover
 * the components, the error texts, broken UTF-8, and the two methods that append to a URL, whose
 * results must also survive a round trip through text.
 */
#include <url/Url.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using marl::url::Url;

// cases.json is an array of flat objects whose values are strings or null, written by
// make-cases.js; this reads exactly that shape and nothing more.
class FixtureReader {
public:
    using Object = std::map<std::string, std::optional<std::string>>;

    explicit FixtureReader(std::string text)
        : m_text(std::move(text))
    {
    }

    // Reads from the current position and moves it along, so one reader serves for one pass. Text
    // after the closing bracket is not looked at.
    std::vector<Object> read_array()
    {
        std::vector<Object> objects;
        expect('[');
        // An empty array has to be caught before the loop, which begins by demanding an object.
        if (peek() == ']') {
            ++m_at;
            return objects;
        }
        while (true) {
            objects.push_back(read_object());
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            expect(']');
            return objects;
        }
    }

private:
    Object read_object()
    {
        Object object;
        expect('{');
        while (peek() != '}') {
            auto key = read_string();
            expect(':');
            // Among the values allowed here only null begins with n, so its four letters are
            // stepped over unread.
            if (peek() == 'n') {
                m_at += 4;
                object[key] = std::nullopt;
            } else {
                object[key] = read_string();
            }
            // The comma is optional to this reader; the loop ends at the closing brace alone.
            if (peek() == ',')
                ++m_at;
        }
        // peek() left the position on the closing brace, so one step passes it.
        ++m_at;
        return object;
    }

    std::string read_string()
    {
        expect('"');
        std::string out;
        // Looks at the text directly and not through peek(), which would swallow spaces inside the
        // string. A string that never closes ends in the std::out_of_range that at() throws.
        while (m_text.at(m_at) != '"') {
            char c = m_text[m_at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char escape = m_text.at(m_at++);
            switch (escape) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u':
                append_utf8(out, read_code_point());
                break;
            // Covers the quote, the backslash and the slash, which stand for themselves after a
            // backslash.
            default:
                out += escape;
            }
        }
        ++m_at;
        return out;
    }

    unsigned read_hex4()
    {
        unsigned value = std::stoul(m_text.substr(m_at, 4), nullptr, 16);
        m_at += 4;
        return value;
    }

    unsigned read_code_point()
    {
        unsigned unit = read_hex4();
        if (unit >= 0xD800 && unit <= 0xDBFF && m_text.compare(m_at, 2, "\\u") == 0) {
            m_at += 2;
            unsigned low = read_hex4();
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return unit;
    }

    // The lead byte's top bits tell the length, and each later byte carries six bits. U+00E9 takes
    // the two-byte form: 0xE9 >> 6 is 3, giving C3, and the low six bits are 0x29, giving A9.
    static void append_utf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Skips spaces and line feeds, then answers the next character without consuming it. Tabs and
    // carriage returns are not skipped. At the end of the text at() throws, so a cut-off file
    // cannot loop forever.
    char peek()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n'))
            ++m_at;
        return m_text.at(m_at);
    }

    // Also skips the blanks before the character, since it looks through peek(); the position in
    // the message is therefore that of the offending character.
    void expect(char c)
    {
        if (peek() != c)
            throw std::runtime_error("cases.json: unexpected character at " + std::to_string(m_at));
        ++m_at;
    }

    std::string m_text;
    std::size_t m_at { 0 };
};

// The fixture folder is a string literal that the compiler joins to the file name. A file that
// cannot be opened gives empty text, and the reader then throws at its first look.
std::vector<FixtureReader::Object> load_cases()
{
    std::ifstream file(MARL_TEST_FIXTURES "/cases.json", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return FixtureReader(text.str()).read_array();
}

}

// Where this machine's Node and the URL standard part ways, the standard is kept; each entry
// gives what the standard asks ("" for a failure).
struct KnownDifference {
    // An empty base means that the case has none. Host and path count only when href is not empty.
    std::string_view input, base, href, host, path;
};
constexpr KnownDifference KNOWN_DIFFERENCES[] = {
    // RFC 5893 rule 1, which the standard's UTS #46 settings switch on (CheckBidi): a label of
    // right-to-left text must begin with a letter, not a digit. Node skips the rule; ICU applies it.
    { "http://\u0663\u0661\u0664.com/", "", "", "", "" },
    { "http://1\u05E2\u05D1\u05E8\u05D9\u05EA.com/", "", "", "", "" },
    // A "xn--" label that decodes to ASCII only is an error in UTS #46; Node lets it through.
    { "http://xn--xn--/", "", "", "", "" },
    // ".." at the end of a path leaves an empty segment in every scheme; Node drops it in
    // schemes that are not special.
    { "foo://h/..", "", "foo://h/", "h", "/" },
    { "nonspecial:/..", "", "nonspecial:/", "", "/" },
    // Only a fragment can be joined to a base with an opaque path; Node joins "x#y" as well.
    { "x#y", "mailto:a@b", "", "", "" },
};

// Takes the entry by mutable reference because operator[] needs it and because a known difference
// overwrites the host and path in place. An ASSERT here leaves only this function, so the caller
// goes on with the next case.
static void check_against_node(FixtureReader::Object& entry)
{
    auto const& input = *entry["input"];
    auto const& base_text = entry["base"];
    auto href = entry["href"];
    for (auto const& difference : KNOWN_DIFFERENCES) {
        // Input and base must both match: the same input may be valid against one base and not
        // against another.
        if (input != difference.input || base_text.value_or("") != difference.base)
            continue;
        // Cleared first, so that a difference with an empty href turns the expectation into a
        // failure to parse.
        href.reset();
        if (!difference.href.empty()) {
            href = std::string(difference.href);
            entry["host"] = std::string(difference.host);
            entry["path"] = std::string(difference.path);
        }
    }
    SCOPED_TRACE("input `" + input + "`" + (base_text ? " against `" + *base_text + "`" : std::string {}));

    // A placeholder that both branches below replace.
    marl::ErrorOr<Url> url = marl::Error {};
    if (base_text) {
        auto base = Url::parse(*base_text);
        ASSERT_FALSE(base.is_error()) << base.error().message;
        url = Url::parse(input, *base);
    } else {
        url = Url::parse(input);
    }
    if (!href) {
        // The streamed text is evaluated only when the check fails, which is just when there is a
        // URL to serialize.
        EXPECT_TRUE(url.is_error()) << "parsed as " << url->serialize();
        return;
    }
    ASSERT_FALSE(url.is_error()) << url.error().message << "; Node gives " << *href;
    EXPECT_EQ(url->serialize(), *href);
    EXPECT_EQ(url->host(), *entry["host"]);
    EXPECT_EQ(url->path(), *entry["path"]);
    // A serialization must parse back to the same URL.
    auto again = Url::parse(url->serialize());
    ASSERT_FALSE(again.is_error()) << again.error().message;
    EXPECT_EQ(again->serialize(), *href);
}

TEST(Url, MatchesNodeOnTheCaseTable)
{
    auto cases = load_cases();
    // Without this an empty table would pass the loop with nothing checked.
    ASSERT_GT(cases.size(), 0u);
    for (auto& entry : cases)
        check_against_node(entry);

    // A difference that left the table would go on hiding nothing; keep the list honest.
    for (auto const& difference : KNOWN_DIFFERENCES) {
        bool found = false;
        for (auto& entry : cases)
            found = found
                || (*entry["input"] == difference.input && entry["base"].value_or("") == difference.base);
        EXPECT_TRUE(found) << "known difference not in cases.json: " << difference.input;
    }
}

// Scheme and host come back in lower case, while the user name and password keep theirs.
TEST(Url, ComponentsOfAParsedUrl)
{
    auto url = Url::parse("HTTPS://User:Pw@Example.COM:8443/a/b?x=1#top");
    ASSERT_FALSE(url.is_error());
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->username(), "User");
    EXPECT_EQ(url->password(), "Pw");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->port_or_default(), 8443);
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "top");
    // Leaving out the fragment drops its "#" as well.
    EXPECT_EQ(url->serialize(Url::Fragment::Exclude), "https://User:Pw@example.com:8443/a/b?x=1");

    auto plain = Url::parse("http://example.com");
    ASSERT_FALSE(plain.is_error());
    // port() tells only what the URL carries; port_or_default() falls back on the scheme, 80 for
    // http.
    EXPECT_EQ(plain->port(), std::nullopt);
    EXPECT_EQ(plain->port_or_default(), 80);
    EXPECT_EQ(plain->query(), std::nullopt);
    EXPECT_EQ(plain->fragment(), std::nullopt);

    // A "?" or "#" with nothing after it gives a part that is present but empty, unlike the
    // missing parts above, which are nullopt.
    auto empty_parts = Url::parse("http://example.com/?#");
    ASSERT_FALSE(empty_parts.is_error());
    EXPECT_EQ(empty_parts->query(), "");
    EXPECT_EQ(empty_parts->fragment(), "");

    // Without slashes after the scheme the rest is an opaque path, so the "@" separates no user
    // name. host() still answers "", which is why has_host() is needed to tell that there is none.
    auto mail = Url::parse("mailto:someone@example.com");
    ASSERT_FALSE(mail.is_error());
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->has_host());
    EXPECT_EQ(mail->host(), "");
    EXPECT_EQ(mail->port_or_default(), std::nullopt);
}

// The messages are compared whole, so rewording one in the parser means changing it here too.
// Several inputs sit just past a limit: 65536 is one above the largest port, and 256 one above the
// largest part of an IPv4 address. U+200D is an invisible joiner that domain names allow only in
// certain contexts.
TEST(Url, FailuresSayWhy)
{
    struct Case {
        std::string_view input;
        std::string_view message;
    };
    constexpr Case cases[] = {
        { "example.com", "invalid URL: relative URL without a base" },
        { "", "invalid URL: relative URL without a base" },
        { "http://", "invalid URL: missing host" },
        { "http://example.com:65536/", "invalid URL: port out of range" },
        { "http://example.com:8a/", "invalid URL: invalid port" },
        { "http://[::1/", "invalid URL: invalid IPv6 address" },
        { "http://256.0.0.1/", "invalid URL: invalid IPv4 address" },
        { "http://exa<mple.com/", "invalid URL: forbidden character in host" },
        { "http://a\u200db.com/", "invalid URL: invalid domain name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url.is_error());
        EXPECT_EQ(url.error().kind, marl::ErrorKind::InvalidArgument);
        EXPECT_EQ(url.error().message, c.message);
    }
}

// The literals are split after \xFF because a hex escape takes in every hex digit that follows,
// and the next letters, "b" and "a", are such digits. The cut-off sequence E2 82 counts as one bad
// sequence and gives one U+FFFD, not two.
TEST(Url, InvalidUtf8InputIsReadAsReplacementCharacters)
{
    // A browser would see U+FFFD for each bad sequence; in a host that is a disallowed character.
    auto path = Url::parse("http://example.com/a\xFF"
                           "b?\xC3#\xE2\x82");
    ASSERT_FALSE(path.is_error());
    EXPECT_EQ(path->serialize(), "http://example.com/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
    EXPECT_TRUE(Url::parse("http://ex\xFF"
                           "ample.com/")
                    .is_error());
}

// Whatever could end the segment or start another part is percent-encoded, the percent sign
// included: "%2e%2e" becomes "%252e%252e" and so cannot read back as "..". A trailing slash on the
// base counts as an empty segment and stays, giving "/dir//x", except for the bare root, where "/"
// and "x" give "/x". Query and fragment keep their place after the new segment.
TEST(Url, AppendPathSegmentKeepsTheTextOneSegment)
{
    struct Case {
        std::string_view base, segment, expected;
    };
    constexpr Case cases[] = {
        { "https://api.example/api/v2/search/autocomplete", "Half-Life 2",
            "https://api.example/api/v2/search/autocomplete/Half-Life%202" },
        { "https://api.example/search", "AC/DC", "https://api.example/search/AC%2FDC" },
        { "https://api.example/search", "a\\b", "https://api.example/search/a%5Cb" },
        { "https://api.example/search", "Pokémon", "https://api.example/search/Pok%C3%A9mon" },
        { "https://api.example/search", "100% ?#", "https://api.example/search/100%25%20%3F%23" },
        { "https://api.example/search", "%2e%2e", "https://api.example/search/%252e%252e" },
        { "https://api.example/search", "a.b;c=d&e+f", "https://api.example/search/a.b;c=d&e+f" },
        { "https://api.example/search", "", "https://api.example/search/" },
        { "https://api.example/search", "...", "https://api.example/search/..." },
        { "https://api.example/", "x", "https://api.example/x" },
        { "https://api.example", "x", "https://api.example/x" },
        { "https://api.example/dir/", "x", "https://api.example/dir//x" },
        { "https://api.example/s?q=1#f", "x y", "https://api.example/s/x%20y?q=1#f" },
        { "foo://h/p", "a b/c", "foo://h/p/a%20b%2Fc" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.segment);
        auto url = Url::parse(c.base);
        ASSERT_FALSE(url.is_error());
        // The URL is changed in place; the result only tells whether that was possible.
        ASSERT_FALSE(url->append_path_segment(c.segment).is_error());
        EXPECT_EQ(url->serialize(), c.expected);
        // The segment must survive a round trip through the text form.
        auto again = Url::parse(url->serialize());
        ASSERT_FALSE(again.is_error());
        EXPECT_EQ(again->serialize(), c.expected);
    }
}

// An encoded "&" or "=" cannot begin a second parameter, so "a&sz=512" stays one value as
// "a%26sz%3D512". A space becomes %20, and a real plus sign %2B, so that form decoders do not read
// it as a space. The separator depends on the query: "?" if there is none, "&" after a filled one,
// and nothing more after an empty one. Names are encoded like values, and a fragment stays last.
TEST(Url, AppendQueryParameterKeepsEachValueOneValue)
{
    struct Case {
        std::string_view base, name, value, expected;
    };
    constexpr Case cases[] = {
        { "https://svc.example/s2", "domain", "example.com", "https://svc.example/s2?domain=example.com" },
        { "https://svc.example/s2?a=1", "b", "2", "https://svc.example/s2?a=1&b=2" },
        { "https://svc.example/s2?", "b", "2", "https://svc.example/s2?b=2" },
        { "https://svc.example/s2#f", "q", "a&sz=512&domain=evil",
            "https://svc.example/s2?q=a%26sz%3D512%26domain%3Devil#f" },
        { "https://svc.example/s2", "q", "a b+c#d%e/f?g",
            "https://svc.example/s2?q=a%20b%2Bc%23d%25e%2Ff%3Fg" },
        { "https://svc.example/s2", "q", "[::1]", "https://svc.example/s2?q=%5B%3A%3A1%5D" },
        { "https://svc.example/s2", "a=b", "\xC3\xA9", "https://svc.example/s2?a%3Db=%C3%A9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto url = Url::parse(c.base);
        ASSERT_FALSE(url.is_error());
        url->append_query_parameter(c.name, c.value);
        EXPECT_EQ(url->serialize(), c.expected);
        auto again = Url::parse(url->serialize());
        ASSERT_FALSE(again.is_error());
        EXPECT_EQ(again->serialize(), c.expected);
    }
}

// Dot segments are refused because parsing would resolve them away instead of keeping them as
// text, and percent-encoding the dots would not help: the URL standard reads "%2e" as a dot too.
// An opaque path has no segments to add to.
TEST(Url, AppendPathSegmentRefusesWhatCannotStayOneSegment)
{
    struct Case {
        std::string_view base, segment, message;
    };
    constexpr Case cases[] = {
        { "https://api.example/search", ".", "invalid URL: cannot add a dot segment to a path" },
        { "https://api.example/search", "..", "invalid URL: cannot add a dot segment to a path" },
        { "mailto:someone@example.com", "x",
            "invalid URL: cannot add a path segment to a URL with an opaque path" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.segment);
        auto url = Url::parse(c.base);
        ASSERT_FALSE(url.is_error());
        // Kept to show that a refused append leaves the URL as it was.
        auto before = url->serialize();
        auto appended = url->append_path_segment(c.segment);
        ASSERT_TRUE(appended.is_error());
        EXPECT_EQ(appended.error().message, c.message);
        EXPECT_EQ(url->serialize(), before);
    }
}
