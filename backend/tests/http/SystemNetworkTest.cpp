/*
 * Feeds literal proxy and bypass lists to proxy_from_list and bypasses_proxy and compares the
 * answers row by row. No row reads the machine's own settings, so the results don't depend on
 * where the tests run. Each row's name goes into SCOPED_TRACE, which makes a failure name its row.
 */
#include <http/SystemNetwork.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marl::http {
namespace {

TEST(SystemNetwork, ProxyListsNameAProxyPerScheme)
{
    struct Case {
        std::string_view name;
        std::string_view list;
        std::string_view scheme;
        std::optional<std::string> proxy;
    };
    // Entries are parted by semicolons or blanks, and an entry for the scheme beats a general one
    // wherever it stands: "all:3128 https=own:443" gives own:443 for https.
    Case const cases[] = {
        { "one proxy for all", "proxy.corp:8080", "https", "http://proxy.corp:8080" },
        { "the scheme's own entry", "http=a:80;https=b:443", "https", "http://b:443" },
        { "the other scheme's own entry", "http=a:80;https=b:443", "http", "http://a:80" },
        { "an own entry wins over one for all", "all:3128 https=own:443", "https", "http://own:443" },
        { "only another scheme's entry", "http=a:80", "https", std::nullopt },
        { "socks is not used", "socks=s:1080", "https", std::nullopt },
        { "a scheme given with the proxy", "https=https://b:443", "https", "https://b:443" },
        { "scheme names in any case", "HTTPS=b:443", "https", "http://b:443" },
        { "blanks and empty entries", " ; http=a:80 ;; ", "http", "http://a:80" },
        { "an empty entry", "https=", "https", std::nullopt },
        { "no list", "", "https", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proxy_from_list(c.list, c.scheme), c.proxy);
    }
}

TEST(SystemNetwork, BypassListsMatchHostsByPattern)
{
    struct Case {
        std::string_view name;
        std::string_view list;
        std::string_view host;
        bool bypassed;
    };
    // A pattern must cover the whole host, so "example.com" doesn't take "example.com.evil". The
    // row "*a*a*b" ends in c, so every way of placing the stars has to fail.
    Case const cases[] = {
        { "<local> takes a name without a dot", "<local>", "intranet", true },
        { "<local> leaves a name with a dot", "<local>", "example.com", false },
        { "<local> leaves an IPv6 address", "<LOCAL>", "[::1]", false },
        { "a leading star", "*.corp.example", "files.corp.example", true },
        { "a leading star needs the dot", "*.corp.example", "corp.example", false },
        { "a trailing star", "10.*", "10.1.2.3", true },
        { "a star in the middle", "a*z.example", "abcz.example", true },
        { "stars that must backtrack", "*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaac", false },
        { "an exact host, case aside", "Example.COM", "example.com", true },
        { "no partial match", "example.com", "example.com.evil", false },
        { "a scheme before the pattern", "https://*.example", "cdn.example", true },
        { "one of several", "a.example;  b.example <local>", "b.example", true },
        { "an empty list", "", "example.com", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bypasses_proxy(c.list, c.host), c.bypassed);
    }
}

}
}
