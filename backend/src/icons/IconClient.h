#pragma once

#include <core/Error.h>
#include <http/Client.h>
#include <http/Response.h>
#include <runtime/Task.h>
#include <url/Url.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace marl::runtime {
class Semaphore;
}

namespace marl::icons {

// A desktop browser's User-Agent: some sites answer other clients with an error page.
constexpr std::string_view ICON_USER_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                             "(KHTML, like Gecko) Chrome/124.0 Safari/537.36";
constexpr auto ICON_REQUEST_TIMEOUT = std::chrono::milliseconds(8'000);
constexpr int ICON_MAX_REDIRECTS = 10;
// Images and pages alike; the largest real icons and page heads are far below it.
constexpr std::size_t ICON_BODY_LIMIT = http::ICON_BODY_LIMIT;

// An image is a body of at least this many bytes; anything shorter is an error page or a stub.
constexpr std::size_t MIN_IMAGE_BYTES = 100;

// The settings of the icon code's client: the User-Agent above, 8 seconds per request from
// sending it to the last byte of its body, at most 10 redirects, bodies capped at 16 MiB.
http::ClientOptions icon_client_options();

// The icon code's HTTP client: the blocking client run on request threads that belong to the
// calling task's run time (as many as the icon permits, joined when the run time ends), so a
// request suspends the task that sent it and holds no worker.
class IconClient {
public:
    // The client with `options`; when that cannot be built, one with the library's defaults
    // (no User-Agent, no time limit, the same body cap); when not even that can be built, a
    // client whose every request fails.
    static std::shared_ptr<IconClient const> build(http::ClientOptions options);

    ~IconClient();
    IconClient(IconClient const&) = delete;
    IconClient& operator=(IconClient const&) = delete;

    // The options the client was built with; none when no client could be built.
    std::optional<http::ClientOptions> options() const;

    // Resumes the calling task on its own executor. Keep the client alive until it answers.
    runtime::Task<ErrorOr<http::Response>> get(url::Url url, http::RequestOptions request = {}) const;

    struct Impl;

private:
    explicit IconClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A client built at its first use, then shared. Callers that come while the one build runs wait
// for it, holding no thread.
class LazyIconClient {
public:
    using Factory = std::function<std::shared_ptr<IconClient const>()>;

    explicit LazyIconClient(Factory factory);
    ~LazyIconClient();
    LazyIconClient(LazyIconClient const&) = delete;
    LazyIconClient& operator=(LazyIconClient const&) = delete;

    runtime::Task<std::shared_ptr<IconClient const>> get();

private:
    std::shared_ptr<IconClient const> built() const;

    Factory m_factory;
    std::unique_ptr<runtime::Semaphore> m_build_turn;
    mutable std::mutex m_mutex;
    std::shared_ptr<IconClient const> m_client;
};

// The program's one icon client, with icon_client_options(), built at the first request.
LazyIconClient& shared_icon_client();
runtime::Task<std::shared_ptr<IconClient const>> icon_http_client();

// The body of a GET of `address`, sent without headers of its own, when the status is 200 to 299
// and the body has at least MIN_IMAGE_BYTES bytes. Everything else answers nothing.
runtime::Task<std::optional<std::string>> fetch_image(
    std::shared_ptr<IconClient const> client, url::Url address);

}
