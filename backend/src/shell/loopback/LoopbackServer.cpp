#include <shell/loopback/LoopbackServer.h>

#include <core/Utf8.h>
#include <json/Value.h>
#include <platform/Environment.h>

#include <httplib.h>

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace marl::shell {

namespace {

constexpr std::string_view INVOKE_PREFIX = "/__marl/invoke/";
constexpr std::string_view TOKEN_COOKIE = "marl-token";
constexpr auto EVENT_POLL = std::chrono::milliseconds(500);
constexpr auto STOP_POLL = std::chrono::milliseconds(100);
constexpr std::size_t MIN_TOKEN_LENGTH = 32;
constexpr char const* SERVE_TOKEN_VARIABLE = "MARL_SERVE_TOKEN";

// Equal length is checked first; the bytes are then compared without an early exit, so the
// time taken does not tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<std::string> cookie_value(httplib::Request const& request, std::string_view name)
{
    auto header = request.get_header_value("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        auto end = rest.find(';');
        auto part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        auto equals = part.find('=');
        if (equals != std::string_view::npos && part.substr(0, equals) == name)
            return std::string(part.substr(equals + 1));
    }
    return std::nullopt;
}

// One thread per connection: a call waits on its connection's thread for its answer, and an event
// stream holds its thread for as long as it is open, so a pool of fixed size would put a limit on
// calls that the commands themselves do not have.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> work) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_running;
        }
        std::thread([this, work = std::move(work)] {
            work();
            std::lock_guard lock(m_mutex);
            if (--m_running == 0)
                m_idle.notify_all();
        }).detach();
    }

    void shutdown() override
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_running { 0 };
};

void plain(httplib::Response& response, int status, std::string text)
{
    response.status = status;
    response.set_content(std::move(text), "text/plain; charset=utf-8");
}

}

struct LoopbackServer::Impl {
    LoopbackOptions options;
    std::shared_ptr<HeadlessShell> shell;
    DispatchFunction dispatch;
    NameFunction is_command;
    FileFunction files;
    httplib::Server server;
    std::uint16_t port { 0 };
    std::thread thread;
    std::atomic<bool> stopping { false };

    bool host_allowed(httplib::Request const& request) const
    {
        auto host = request.get_header_value("Host");
        auto suffix = ":" + std::to_string(port);
        return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
    }

    bool origin_allowed(httplib::Request const& request) const
    {
        if (!request.has_header("Origin"))
            return true;
        auto origin = request.get_header_value("Origin");
        auto suffix = ":" + std::to_string(port);
        return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
    }

    bool token_given(httplib::Request const& request) const
    {
        if (request.has_header("X-Marl-Token"))
            return same_secret(request.get_header_value("X-Marl-Token"), options.token);
        if (auto cookie = cookie_value(request, TOKEN_COOKIE))
            return same_secret(*cookie, options.token);
        return false;
    }

    // Host, then token, then Origin; a refused request never reaches a handler.
    httplib::Server::HandlerResponse guard(httplib::Request const& request, httplib::Response& response)
    {
        if (!host_allowed(request)) {
            plain(response, 403, "Forbidden host");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The one request that may come without the token is the one that hands it over.
        bool hands_over_token = request.method == "GET" && request.path == "/" && request.has_param("token");
        if (!hands_over_token && !token_given(request)) {
            plain(response, 401, "Unauthorized");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!origin_allowed(request)) {
            std::string name = "request";
            if (request.path.starts_with(INVOKE_PREFIX))
                name = request.path.substr(INVOKE_PREFIX.size());
            plain(response, 403, "Command " + name + " not allowed by ACL");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void not_found(httplib::Response& response, std::string const& name)
    {
        response.status = 404;
        response.set_content("Command " + name + " not found", "text/plain");
    }

    // The arguments of a JSON body (none for an empty one), or the 400 answer already given.
    static std::optional<json::Value> json_arguments(
        httplib::Request const& request, httplib::Response& response)
    {
        if (!is_valid_utf8(request.body)) {
            plain(response, 400, "The arguments are not valid UTF-8");
            return std::nullopt;
        }
        auto parsed = json::parse_value(request.body.empty() ? std::string_view("{}") : request.body);
        if (parsed.is_error()) {
            plain(response, 400, "The arguments are not valid JSON: " + parsed.error().message);
            return std::nullopt;
        }
        if (!parsed.value().is_object()) {
            plain(response, 400, "The arguments must be a JSON object");
            return std::nullopt;
        }
        return parsed.release_value();
    }

    static bool is_json(httplib::Request const& request)
    {
        return request.get_header_value("Content-Type").starts_with("application/json");
    }

    void invoke(httplib::Request const& request, httplib::Response& response)
    {
        std::string name = request.path.substr(INVOKE_PREFIX.size());
        if (name.starts_with(SHELL_OPERATION_PREFIX))
            return run_operation(name, request, response);
        if (!is_command(name))
            return not_found(response, name);

        commands::Payload payload = commands::BytesPayload { request.body };
        if (is_json(request)) {
            auto arguments = json_arguments(request, response);
            if (!arguments)
                return;
            payload = std::move(*arguments);
        }

        auto [resolver, answer] = answer_slot();
        commands::Call call { std::move(name), std::move(payload), shell, std::move(resolver) };
        if (!dispatch(call)) {
            // The resolver was not taken; settle it so it does not answer on its own.
            call.resolver.reject({});
            return not_found(response, call.name);
        }
        respond(std::move(answer), response);
    }

    void run_operation(std::string const& name, httplib::Request const& request, httplib::Response& response)
    {
        if (!options.grants.allows("main", name))
            return plain(response, 403, "Command " + name + " not allowed by ACL");
        json::Object args;
        if (is_json(request)) {
            auto arguments = json_arguments(request, response);
            if (!arguments)
                return;
            args = std::move(*arguments->if_object());
        }
        auto [resolver, answer] = answer_slot();
        shell->run_operation(name, args, std::move(resolver));
        respond(std::move(answer), response);
    }

    // The promise outlives the request: a call still running when the server stops answers into
    // it later, harmlessly.
    static std::pair<commands::Resolver, std::future<commands::Answer>> answer_slot()
    {
        auto answered = std::make_shared<std::promise<commands::Answer>>();
        auto answer = answered->get_future();
        return { commands::Resolver([answered](commands::Answer a) { answered->set_value(std::move(a)); }),
            std::move(answer) };
    }

    void respond(std::future<commands::Answer> answer, httplib::Response& response)
    {
        while (answer.wait_for(STOP_POLL) != std::future_status::ready) {
            if (stopping)
                return plain(response, 503, "The program is stopping");
        }
        auto result = answer.get();
        if (result.ok) {
            response.status = 200;
            response.set_content(std::move(result.body), "application/json");
        } else {
            plain(response, 422, std::move(result.body));
        }
    }

    void events(httplib::Response& response)
    {
        auto queue = shell->subscribe();
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, queue](std::size_t, httplib::DataSink& sink) {
                if (stopping || queue->closed())
                    return false;
                auto event = queue->pop(EVENT_POLL);
                std::string chunk = event ? "event: " + event->name + "\ndata: " + event->payload + "\n\n"
                                          : std::string(": keep-alive\n\n");
                return sink.write(chunk.data(), chunk.size());
            },
            [this, queue](bool) { shell->unsubscribe(queue); });
    }

    void routes()
    {
        server.set_pre_routing_handler([this](httplib::Request const& request, httplib::Response& response) {
            return guard(request, response);
        });

        server.Post(
            R"(/__marl/invoke/.*)", [this](httplib::Request const& request, httplib::Response& response) {
                invoke(request, response);
            });

        server.Get("/__marl/events",
            [this](httplib::Request const&, httplib::Response& response) { events(response); });

        server.Get("/__marl/state", [this](httplib::Request const&, httplib::Response& response) {
            response.set_content(shell->state_json(), "application/json");
        });

        server.Post("/__marl/dialog", [this](httplib::Request const& request, httplib::Response& response) {
            if (!is_valid_utf8(request.body))
                return plain(response, 400, "The dialog answer must be a path text or null");
            auto parsed = json::parse_value(request.body);
            if (parsed.is_error() || !(parsed.value().is_null() || parsed.value().is_string()))
                return plain(response, 400, "The dialog answer must be a path text or null");
            if (auto const* path = parsed.value().if_string())
                shell->queue_dialog_answer(*path);
            else
                shell->queue_dialog_answer(std::nullopt);
            response.set_content("null", "application/json");
        });

        server.Get(R"(/.*)", [this](httplib::Request const& request, httplib::Response& response) {
            if (request.path == "/" && request.has_param("token")) {
                if (!same_secret(request.get_param_value("token"), options.token))
                    return plain(response, 401, "Unauthorized");
                response.set_header("Set-Cookie",
                    std::string(TOKEN_COOKIE) + "=" + options.token + "; Path=/; HttpOnly; SameSite=Strict");
                response.set_redirect("/", 303);
                return;
            }
            // The file rules decode the path themselves, so they get it as it was sent.
            auto raw_path = request.target.substr(0, request.target.find('?'));
            auto file = files ? files(raw_path) : std::nullopt;
            if (!file)
                return plain(response, 404, "Not found");
            response.set_header("Cache-Control", "no-cache");
            response.set_content(std::move(file->bytes), file->content_type);
        });
    }
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

ErrorOr<std::unique_ptr<LoopbackServer>> LoopbackServer::create(LoopbackOptions options,
    std::shared_ptr<HeadlessShell> shell, DispatchFunction dispatch, NameFunction is_command,
    FileFunction files)
{
    auto impl = std::make_unique<Impl>();
    impl->is_command = std::move(is_command);
    impl->options = std::move(options);
    impl->shell = std::move(shell);
    impl->dispatch = std::move(dispatch);
    impl->files = std::move(files);
    impl->server.new_task_queue = [] { return new ThreadPerConnection; };
    // An idle kept-alive connection would otherwise hold up the stop for seconds.
    impl->server.set_keep_alive_timeout(1);
    impl->server.set_payload_max_length(MAX_REQUEST_BYTES);
    impl->routes();

    int port = impl->options.port == 0
        ? impl->server.bind_to_any_port("127.0.0.1")
        : (impl->server.bind_to_port("127.0.0.1", impl->options.port) ? impl->options.port : -1);
    if (port <= 0)
        return Error::formatted("couldn't listen on 127.0.0.1:{}", impl->options.port);
    impl->port = static_cast<std::uint16_t>(port);
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

std::uint16_t LoopbackServer::port() const
{
    return m_impl->port;
}

std::string const& LoopbackServer::token() const
{
    return m_impl->options.token;
}

void LoopbackServer::start()
{
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
    // A stop() that came before the loop had started would be lost, and the loop would then
    // never end: wait until it runs.
    for (int waited = 0; !m_impl->server.is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop()
{
    if (!m_impl)
        return;
    m_impl->stopping = true;
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

std::string random_token()
{
    std::array<unsigned char, 32> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0)
            filled += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 0xF];
    }
    return token;
}

ErrorOr<std::string> take_serve_token_from_environment()
{
    char const* given = std::getenv(SERVE_TOKEN_VARIABLE);
    if (!given)
        return random_token();
    std::string token(given);
    TRY(platform::remove_environment_variable(SERVE_TOKEN_VARIABLE));
    if (token.size() < MIN_TOKEN_LENGTH)
        return Error::formatted("MARL_SERVE_TOKEN must be at least {} characters long", MIN_TOKEN_LENGTH);
    // The token travels in a header, a cookie and an address; keep it to characters that need
    // no quoting in any of them.
    auto plain_character = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~';
    };
    if (!std::all_of(token.begin(), token.end(), plain_character))
        return Error::from_string("MARL_SERVE_TOKEN may hold only letters, digits and - _ . ~");
    return token;
}

}
