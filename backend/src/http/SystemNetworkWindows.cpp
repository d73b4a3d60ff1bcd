#include <http/SystemNetwork.h>

#include <platform/Environment.h>
#include <platform/Utf16.h>

#include <curl/curl.h>

#include <windows.h>

#include <winhttp.h>

#include <chrono>
#include <mutex>

namespace marl::http {

namespace {

using Clock = std::chrono::steady_clock;

// A network without a PAC server answers auto-detection only after its look-ups time out, and a PAC
// script that cannot be fetched only after the fetch does; once the automatic settings have failed,
// requests go by the manual ones for a while rather than wait each time.
constexpr auto AUTOMATIC_RETRY = std::chrono::minutes(5);

// Time limits of WinHTTP's own fetch of a PAC script, in milliseconds.
constexpr int PAC_TIMEOUT_MS = 10'000;

// curl's proxy variables, which it follows itself; Windows' names are not case-sensitive.
constexpr std::string_view PROXY_VARIABLES[] = { "http_proxy", "https_proxy", "all_proxy" };

std::string text_of(LPCWSTR text)
{
    if (!text)
        return {};
    return platform::to_utf8_replacing(std::u16string_view(reinterpret_cast<char16_t const*>(text)));
}

// The user's settings, as WinHTTP reads them; the strings are the system's to free.
struct UserSettings {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config {};
    bool read { false };

    UserSettings() { read = WinHttpGetIEProxyConfigForCurrentUser(&config); }
    ~UserSettings()
    {
        for (auto* text : { config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass }) {
            if (text)
                GlobalFree(text);
        }
    }
    UserSettings(UserSettings const&) = delete;
    UserSettings& operator=(UserSettings const&) = delete;
};

}

struct SystemNetwork::State {
    // WinHTTP keeps what a PAC script or auto-detection found in its session.
    HINTERNET session { nullptr };
    std::mutex mutex;
    std::optional<Clock::time_point> automatic_failed;

    // The automatic settings' answer: a proxy, a direct connection (an empty string), or nothing
    // when they gave none.
    std::optional<std::string> automatic_proxy(UserSettings const& settings, url::Url const& url)
    {
        {
            std::lock_guard lock(mutex);
            if (automatic_failed && Clock::now() - *automatic_failed < AUTOMATIC_RETRY)
                return std::nullopt;
        }
        WINHTTP_AUTOPROXY_OPTIONS options {};
        if (settings.config.fAutoDetect) {
            options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (settings.config.lpszAutoConfigUrl) {
            options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = settings.config.lpszAutoConfigUrl;
        }
        if (!options.dwFlags || !session)
            return std::nullopt;
        options.fAutoLogonIfChallenged = TRUE;
        auto address = platform::to_utf16_replacing(url.serialize(url::Url::Fragment::Exclude));
        WINHTTP_PROXY_INFO info {};
        if (!WinHttpGetProxyForUrl(session, reinterpret_cast<LPCWSTR>(address.c_str()), &options, &info)) {
            std::lock_guard lock(mutex);
            automatic_failed = Clock::now();
            return std::nullopt;
        }
        std::optional<std::string> answer = std::string();
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy) {
            if (auto proxy = proxy_from_list(text_of(info.lpszProxy), url.scheme()))
                answer = std::move(proxy);
        }
        for (auto* text : { info.lpszProxy, info.lpszProxyBypass }) {
            if (text)
                GlobalFree(text);
        }
        return answer;
    }
};

SystemNetwork::SystemNetwork()
    : m_state(std::make_unique<State>())
{
    m_state->session = WinHttpOpen(
        L"marl", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (m_state->session)
        WinHttpSetTimeouts(m_state->session, PAC_TIMEOUT_MS, PAC_TIMEOUT_MS, PAC_TIMEOUT_MS, PAC_TIMEOUT_MS);
}

SystemNetwork::~SystemNetwork()
{
    if (m_state->session)
        WinHttpCloseHandle(m_state->session);
}

std::optional<std::string> SystemNetwork::proxy_for(url::Url const& url) const
{
    for (auto name : PROXY_VARIABLES) {
        if (platform::environment_variable(std::string(name)))
            return std::nullopt;
    }
    UserSettings settings;
    if (!settings.read)
        return std::nullopt;
    if (auto automatic = m_state->automatic_proxy(settings, url)) {
        if (automatic->empty())
            return std::nullopt;
        return automatic;
    }
    if (!settings.config.lpszProxy)
        return std::nullopt;
    if (bypasses_proxy(text_of(settings.config.lpszProxyBypass), url.host()))
        return std::nullopt;
    return proxy_from_list(text_of(settings.config.lpszProxy), url.scheme());
}

long SystemNetwork::tls_options() const
{
    return CURLSSLOPT_REVOKE_BEST_EFFORT;
}

}
