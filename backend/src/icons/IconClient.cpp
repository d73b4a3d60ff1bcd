#include <icons/IconClient.h>

#include <icons/Permits.h>
#include <runtime/Runtime.h>
#include <runtime/Semaphore.h>

#include <asio/thread_pool.hpp>

#include <utility>

namespace marl::icons {

struct IconClient::Impl {
    std::optional<http::Client> client;
};

namespace {

// The threads that icon requests block, one set for each run time: made with its first icon
// request and joined when the run time ends. A request thread posts its answer into the run time
// of the lookup that sent it, so it must not outlive that run time; requests still queued then
// are dropped with the run time's other pending tasks.
class RequestThreads final : public asio::execution_context::service {
public:
    using key_type = RequestThreads;
    static asio::execution_context::id id;

    explicit RequestThreads(asio::execution_context& context)
        : asio::execution_context::service(context)
        , m_pool(ICON_FETCH_PERMITS)
    {
    }

    runtime::Executor executor() { return m_pool.get_executor(); }

private:
    // Runs while the run time's own queue still exists, so the answers of the requests still
    // running are posted into it, and destroyed with it.
    void shutdown() override
    {
        m_pool.stop();
        m_pool.join();
    }

    // As many as the permits: an icon request never waits for a thread.
    asio::thread_pool m_pool;
};

asio::execution_context::id RequestThreads::id;

runtime::Executor request_threads_of(runtime::Executor const& executor)
{
    auto& context = asio::query(executor, asio::execution::context);
    return asio::use_service<RequestThreads>(context).executor();
}

}

http::ClientOptions icon_client_options()
{
    http::ClientOptions options;
    options.user_agent = std::string(ICON_USER_AGENT);
    options.timeout = ICON_REQUEST_TIMEOUT;
    options.max_body_bytes = ICON_BODY_LIMIT;
    options.max_redirects = ICON_MAX_REDIRECTS;
    return options;
}

std::shared_ptr<IconClient const> IconClient::build(http::ClientOptions options)
{
    std::optional<http::Client> client;
    if (auto configured = http::Client::create(std::move(options)); !configured.is_error()) {
        client.emplace(configured.release_value());
    } else {
        http::ClientOptions defaults;
        defaults.max_body_bytes = ICON_BODY_LIMIT;
        if (auto fallback = http::Client::create(std::move(defaults)); !fallback.is_error())
            client.emplace(fallback.release_value());
    }
    return std::shared_ptr<IconClient const>(
        new IconClient(std::make_unique<Impl>(Impl { std::move(client) })));
}

IconClient::IconClient(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

IconClient::~IconClient() = default;

std::optional<http::ClientOptions> IconClient::options() const
{
    if (!m_impl->client)
        return std::nullopt;
    return m_impl->client->options();
}

runtime::Task<ErrorOr<http::Response>> IconClient::get(url::Url url, http::RequestOptions request) const
{
    if (!m_impl->client)
        co_return Error::from_string("builder error", ErrorKind::InvalidArgument);
    auto const& client = *m_impl->client;
    auto send = [&client, &url, &request]() -> ErrorOr<http::Response> { return client.get(url, request); };
    auto threads = request_threads_of(co_await asio::this_coro::executor);
    co_return co_await runtime::run_blocking(std::move(threads), std::move(send));
}

LazyIconClient::LazyIconClient(Factory factory)
    : m_factory(std::move(factory))
    , m_build_turn(std::make_unique<runtime::Semaphore>(1))
{
}

LazyIconClient::~LazyIconClient() = default;

std::shared_ptr<IconClient const> LazyIconClient::built() const
{
    std::lock_guard lock(m_mutex);
    return m_client;
}

runtime::Task<std::shared_ptr<IconClient const>> LazyIconClient::get()
{
    if (auto client = built())
        co_return client;
    // One caller builds; the others queue for their turn and then find the client made.
    auto turn = co_await m_build_turn->acquire();
    if (auto client = built())
        co_return client;
    auto client = m_factory();
    {
        std::lock_guard lock(m_mutex);
        m_client = client;
    }
    co_return client;
}

LazyIconClient& shared_icon_client()
{
    // Never destroyed: lookups may still be using it while the program ends.
    static auto* const shared = new LazyIconClient([] { return IconClient::build(icon_client_options()); });
    return *shared;
}

runtime::Task<std::shared_ptr<IconClient const>> icon_http_client()
{
    co_return co_await shared_icon_client().get();
}

runtime::Task<std::optional<std::string>> fetch_image(
    std::shared_ptr<IconClient const> client, url::Url address)
{
    if (address.host().empty())
        co_return std::nullopt;
    auto response = co_await client->get(std::move(address));
    if (response.is_error() || response->status < 200 || response->status > 299)
        co_return std::nullopt;
    auto& received = response.value();
    if (received.body_error || received.body.size() < MIN_IMAGE_BYTES)
        co_return std::nullopt;
    co_return std::move(received.body);
}

}
