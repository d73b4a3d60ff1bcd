#include <icons/IconLinks.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <records/NameOrder.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <string>

namespace marl::icons {

namespace {

constexpr std::string_view HEAD_END = "</head>";
constexpr std::int32_t APPLE_TOUCH_BONUS = 250;

// The patterns are linear on any input, so this bound is never reached by a real page, however
// large; it only guarantees that no input can keep a match running.
constexpr std::uint32_t MATCH_LIMIT = 1'000'000;

// One compiled pattern, shared read-only by every task. Matching state lives in the caller's
// match data.
class Pattern {
public:
    explicit Pattern(char const* text)
    {
        int error = 0;
        PCRE2_SIZE error_offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED,
            PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error, &error_offset, nullptr);
        // Without JIT support the interpreter runs the same pattern, only slower.
        if (m_code)
            pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
        m_context = pcre2_match_context_create(nullptr);
        if (m_context)
            pcre2_set_match_limit(m_context, MATCH_LIMIT);
    }
    ~Pattern()
    {
        pcre2_match_context_free(m_context);
        pcre2_code_free(m_code);
    }
    Pattern(Pattern const&) = delete;
    Pattern& operator=(Pattern const&) = delete;

    struct Match {
        std::size_t start { 0 };
        std::size_t end { 0 };
        std::string_view group {};
    };

    // The leftmost match at or after `offset`. The subject must be valid UTF-8: it was checked
    // once by the caller, not again on every call.
    std::optional<Match> find(std::string_view subject, std::size_t offset, pcre2_match_data* data) const
    {
        if (!m_code || !m_context || subject.empty() || offset >= subject.size())
            return std::nullopt;
        int found = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
            PCRE2_NO_UTF_CHECK, data, m_context);
        // No match, the match limit, or any other failure: nothing more is found.
        if (found <= 0)
            return std::nullopt;
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(data);
        Match match { ovector[0], ovector[1], {} };
        if (found > 1 && ovector[2] != PCRE2_UNSET)
            match.group = subject.substr(ovector[2], ovector[3] - ovector[2]);
        return match;
    }

private:
    pcre2_code* m_code { nullptr };
    pcre2_match_context* m_context { nullptr };
};

Pattern const& tag_pattern()
{
    static Pattern const pattern(R"((?is)<link\b[^>]*>)");
    return pattern;
}

Pattern const& rel_pattern()
{
    static Pattern const pattern(R"((?is)\brel\s*=\s*["']([^"']+)["'])");
    return pattern;
}

Pattern const& href_pattern()
{
    static Pattern const pattern(R"((?is)\bhref\s*=\s*["']([^"']+)["'])");
    return pattern;
}

Pattern const& sizes_pattern()
{
    static Pattern const pattern(R"((?is)\bsizes\s*=\s*["']([^"']+)["'])");
    return pattern;
}

class MatchData {
public:
    MatchData()
        : m_data(pcre2_match_data_create(2, nullptr))
    {
    }
    ~MatchData() { pcre2_match_data_free(m_data); }
    MatchData(MatchData const&) = delete;
    MatchData& operator=(MatchData const&) = delete;

    pcre2_match_data* get() const { return m_data; }

private:
    pcre2_match_data* m_data;
};

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A signed 32-bit decimal: an optional single sign, then ASCII digits only, within range.
std::optional<std::int32_t> parse_int32(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t limit = negative ? 2'147'483'648LL : 2'147'483'647LL;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t link_size(std::optional<std::string_view> sizes)
{
    if (!sizes)
        return 0;
    auto first = sizes->substr(0, sizes->find_first_of("xX"));
    return parse_int32(trim_white_space(first)).value_or(0);
}

}

std::string_view page_head(std::string_view page)
{
    for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        if (page.size() - at < HEAD_END.size())
            break;
        bool matches = true;
        for (std::size_t i = 1; i < HEAD_END.size() && matches; ++i)
            matches = ascii_lower(page[at + i]) == HEAD_END[i];
        if (matches)
            return page.substr(0, at);
    }
    return page;
}

std::int32_t icon_link_score(std::string_view lower_rel, std::optional<std::string_view> sizes)
{
    auto score = static_cast<std::uint32_t>(link_size(sizes));
    if (lower_rel.find("apple-touch-icon") != std::string_view::npos)
        score += static_cast<std::uint32_t>(APPLE_TOUCH_BONUS);
    auto wrapped = static_cast<std::int32_t>(score);
    return wrapped == 0 ? 1 : wrapped;
}

std::optional<url::Url> best_icon_link(std::string_view page, url::Url const& base)
{
    std::string decoded;
    auto head = page_head(page);
    if (!is_valid_utf8(head)) {
        decoded = decode_utf8_lossy(head);
        head = decoded;
    }
    // Every tag ends at a ">", so nothing after the last one can be a tag; without this cut, a
    // head full of "<link" and no ">" would make each search run to the end again.
    auto last_close = head.rfind('>');
    if (last_close == std::string_view::npos)
        return std::nullopt;
    head = head.substr(0, last_close + 1);

    MatchData data;
    if (!data.get())
        return std::nullopt;
    std::optional<std::string_view> best_href;
    std::int32_t best_score = 0;
    std::size_t offset = 0;
    while (auto tag = tag_pattern().find(head, offset, data.get())) {
        offset = tag->end;
        auto text = head.substr(tag->start, tag->end - tag->start);

        std::string rel;
        if (auto found = rel_pattern().find(text, 0, data.get()))
            rel = records::lower_name(found->group);
        if (rel.find("icon") == std::string::npos || rel.find("mask-icon") != std::string::npos)
            continue;
        auto href = href_pattern().find(text, 0, data.get());
        if (!href || trim_white_space(href->group).empty())
            continue;
        std::optional<std::string_view> sizes;
        if (auto found = sizes_pattern().find(text, 0, data.get()))
            sizes = found->group;

        auto score = icon_link_score(rel, sizes);
        if (!best_href || score > best_score) {
            best_href = href->group;
            best_score = score;
        }
    }
    if (!best_href)
        return std::nullopt;
    auto resolved = url::Url::parse(*best_href, base);
    if (resolved.is_error())
        return std::nullopt;
    return resolved.release_value();
}

}
