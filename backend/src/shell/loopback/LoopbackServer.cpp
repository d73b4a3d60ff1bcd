#include <shell/loopback/LoopbackServer.h>

#include <core/Utf8.h>
#include <json/Value.h>
#include <platform/Environment.h>
#include <platform/ListenBacklog.h>

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace marl::shell {

namespace {

constexpr std::string_view INVOKE_PREFIX = "/__marl/invoke/";
constexpr std::string_view PRIVATE_PREFIX = "/__marl/";
constexpr auto EVENT_POLL = std::chrono::milliseconds(500);
constexpr auto STOP_POLL = std::chrono::milliseconds(100);
constexpr std::size_t MIN_TOKEN_LENGTH = 32;
constexpr char const* SERVE_TOKEN_VARIABLE = "MARL_SERVE_TOKEN";
// Connections that may wait to be accepted; the library's own default of 5 resets a burst of
// calls.
constexpr int LISTEN_BACKLOG = 1024;
// How often a connection waiting for its next request looks whether the server stops.
constexpr long WAIT_POLL_MICROSECONDS = 100'000;

using Clock = std::chrono::steady_clock;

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

// One thread per connection: a call waits on its connection's thread for its answer, and an event
// stream holds its thread for as long as it is open. Past the limit the accepting thread waits
// for a connection to end, and the ones that come meanwhile wait in the listen queue.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    ThreadPerConnection(std::size_t limit, std::atomic<std::size_t>& running, std::atomic<bool> const& stopping)
        : m_limit(std::max<std::size_t>(limit, 1))
        , m_running(running)
        , m_stopping(stopping)
    {
    }

    void enqueue(std::function<void()> work) override
    {
        {
            std::unique_lock lock(m_mutex);
            // Timed, so that a stop is seen even when no connection ends.
            while (m_running >= m_limit && !m_stopping)
                m_changed.wait_for(lock, STOP_POLL);
            ++m_running;
        }
        std::thread([this, work = std::move(work)] {
            work();
            std::lock_guard lock(m_mutex);
            --m_running;
            m_changed.notify_all();
        }).detach();
    }

    void shutdown() override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

private:
    std::size_t m_limit;
    std::atomic<std::size_t>& m_running;
    std::atomic<bool> const& m_stopping;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The stream a request is read from: its head (request line and headers) may be no larger
// than MAX_HEAD_BYTES and must have come by the deadline; past either, reading fails.
class HeadBoundStream final : public httplib::Stream {
public:
    HeadBoundStream(httplib::Stream& stream, Clock::time_point deadline)
        : m_stream(stream)
        , m_deadline(deadline)
    {
    }

    // The head has been read; the body is bound by the server's own limit.
    void end_head() { m_in_head = false; }
    bool exceeded() const { return m_exceeded; }

    bool is_readable() const override { return m_stream.is_readable(); }
    bool is_writable() const override { return m_stream.is_writable(); }

    ssize_t read(char* bytes, std::size_t size) override
    {
        if (!m_in_head)
            return m_stream.read(bytes, size);
        if (m_head_bytes >= MAX_HEAD_BYTES || Clock::now() > m_deadline) {
            m_exceeded = true;
            return -1;
        }
        auto n = m_stream.read(bytes, std::min(size, MAX_HEAD_BYTES - m_head_bytes));
        if (n > 0)
            m_head_bytes += static_cast<std::size_t>(n);
        return n;
    }

    ssize_t write(char const* bytes, std::size_t size) override { return m_stream.write(bytes, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        m_stream.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        m_stream.get_local_ip_and_port(ip, port);
    }
    socket_t socket() const override { return m_stream.socket(); }

private:
    httplib::Stream& m_stream;
    Clock::time_point m_deadline;
    std::size_t m_head_bytes { 0 };
    bool m_in_head { true };
    bool m_exceeded { false };
};

// Why a request is refused: its status and text.
struct Refusal {
    int status;
    std::string text;
};
using RefusalCheck = std::function<std::optional<Refusal>(httplib::Request const&)>;

// The library's server with each connection served here: the head is bounded, a refused request
// ends its connection before its body is read, an idle connection is closed, and requests are
// taken as not accepting any content encoding.
class BoundedServer final : public httplib::Server {
public:
    BoundedServer(std::chrono::milliseconds head_timeout, RefusalCheck refusal)
        : m_head_timeout(head_timeout)
        , m_refusal(std::move(refusal))
    {
    }

    socket_t listening_socket() const { return svr_sock_; }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        bool served = true;
        // The head must be in by one deadline from the last answer (or the connection's start),
        // waiting for it included.
        for (auto deadline = Clock::now() + m_head_timeout; served && wait_for_request(sock, deadline);
             deadline = Clock::now() + m_head_timeout) {
            bool closed = false;
            bool refused = false;
            bool exceeded = false;
            served = httplib::detail::process_client_socket(sock, read_timeout_sec_, read_timeout_usec_,
                write_timeout_sec_, write_timeout_usec_, [&](httplib::Stream& socket_stream) {
                    HeadBoundStream stream(socket_stream, deadline);
                    auto result = process_request(stream, false, closed, [&](httplib::Request& request) {
                        stream.end_head();
                        // Loopback gains nothing from compression, and it costs seconds per MB.
                        request.headers.erase("Accept-Encoding");
                        if (m_refusal(request)) {
                            refused = true;
                            request.headers.erase("Connection");
                            request.set_header("Connection", "close");
                        }
                    });
                    exceeded = stream.exceeded();
                    return result;
                });
            if (closed || refused || exceeded)
                break;
        }
        httplib::detail::close_socket(sock);
        return served;
    }

    // Whether the next request's first bytes came by the deadline, while the server runs.
    bool wait_for_request(socket_t sock, Clock::time_point deadline) const
    {
        while (svr_sock_ != INVALID_SOCKET) {
            bool readable = httplib::detail::process_client_socket(sock, 0, WAIT_POLL_MICROSECONDS, 0, 0,
                [](httplib::Stream& stream) { return stream.is_readable(); });
            if (readable)
                return true;
            if (Clock::now() >= deadline)
                return false;
        }
        return false;
    }

    std::chrono::milliseconds m_head_timeout;
    RefusalCheck m_refusal;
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
    std::unique_ptr<BoundedServer> server;
    std::uint16_t port { 0 };
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<std::size_t> connections { 0 };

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

    // Only the header: a cookie for 127.0.0.1 would reach every other port's server too.
    bool token_given(httplib::Request const& request) const
    {
        return request.has_header("X-Marl-Token")
            && same_secret(request.get_header_value("X-Marl-Token"), options.token);
    }

    // Host, then token (the front-end's files are public), then Origin, then the body's declared
    // size; all from the head alone.
    std::optional<Refusal> refusal(httplib::Request const& request) const
    {
        if (!host_allowed(request))
            return Refusal { 403, "Forbidden host" };
        if (request.path.starts_with(PRIVATE_PREFIX) && !token_given(request))
            return Refusal { 401, "Unauthorized" };
        if (!origin_allowed(request)) {
            std::string name = "request";
            if (request.path.starts_with(INVOKE_PREFIX))
                name = request.path.substr(INVOKE_PREFIX.size());
            return Refusal { 403, "Command " + name + " not allowed by ACL" };
        }
        if (request.get_header_value<std::uint64_t>("Content-Length") > MAX_REQUEST_BYTES)
            return Refusal { 413, "Payload Too Large" };
        return std::nullopt;
    }

    // Whether the request was refused, with the refusal as its answer.
    bool refuse(httplib::Request const& request, httplib::Response& response) const
    {
        auto refused = refusal(request);
        if (refused)
            plain(response, refused->status, std::move(refused->text));
        return refused.has_value();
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
        // Both come before any of the body is read: a client that asks to be told before it
        // sends the body is refused just the same.
        server->set_pre_routing_handler([this](httplib::Request const& request, httplib::Response& response) {
            return refuse(request, response) ? httplib::Server::HandlerResponse::Handled
                                             : httplib::Server::HandlerResponse::Unhandled;
        });
        server->set_expect_100_continue_handler(
            [this](httplib::Request const& request, httplib::Response& response) {
                return refuse(request, response) ? response.status : 100;
            });

        server->Post(
            R"(/__marl/invoke/.*)", [this](httplib::Request const& request, httplib::Response& response) {
                invoke(request, response);
            });

        server->Get("/__marl/events",
            [this](httplib::Request const&, httplib::Response& response) { events(response); });

        server->Get("/__marl/state", [this](httplib::Request const&, httplib::Response& response) {
            response.set_content(shell->state_json(), "application/json");
        });

        server->Post("/__marl/dialog", [this](httplib::Request const& request, httplib::Response& response) {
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

        server->Get(R"(/.*)", [this](httplib::Request const& request, httplib::Response& response) {
            // The entry address hands the token to the page in the fragment, which no browser
            // sends to any server.
            if (request.path == "/" && request.has_param("token")) {
                if (!same_secret(request.get_param_value("token"), options.token))
                    return plain(response, 401, "Unauthorized");
                response.set_redirect("/#token=" + options.token, 303);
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
    auto* raw = impl.get();
    impl->server = std::make_unique<BoundedServer>(
        raw->options.head_timeout, [raw](httplib::Request const& request) { return raw->refusal(request); });
    impl->server->new_task_queue = [raw] {
        return new ThreadPerConnection(raw->options.max_connections, raw->connections, raw->stopping);
    };
    impl->server->set_payload_max_length(MAX_REQUEST_BYTES);
    // An answer goes out as its head and then its body; with Nagle's rule the body waits for the
    // client to acknowledge the head, which a client delays by 40 ms or more.
    impl->server->set_tcp_nodelay(true);
    impl->routes();

    auto& server = *impl->server;
    int port = impl->options.port == 0
        ? server.bind_to_any_port("127.0.0.1")
        : (server.bind_to_port("127.0.0.1", impl->options.port) ? impl->options.port : -1);
    if (port <= 0)
        return Error::formatted("couldn't listen on 127.0.0.1:{}", impl->options.port);
    if (!platform::set_listen_backlog(static_cast<std::intptr_t>(server.listening_socket()), LISTEN_BACKLOG))
        return Error::formatted("couldn't listen on 127.0.0.1:{}", port);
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

std::size_t LoopbackServer::open_connections() const
{
    return m_impl->connections;
}

void LoopbackServer::start()
{
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server->listen_after_bind(); });
    // A stop() that came before the loop had started would be lost, and the loop would then
    // never end: wait until it runs.
    for (int waited = 0; !m_impl->server->is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop()
{
    if (!m_impl)
        return;
    m_impl->stopping = true;
    m_impl->server->stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

std::string random_token()
{
    // Cannot fail: libsodium falls back to the system's random device, and ends the program if
    // none answers.
    std::array<unsigned char, 32> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, bytes.size() * 2 + 1> hex {};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(hex.data(), bytes.size() * 2);
}

ErrorOr<std::string> take_serve_token_from_environment()
{
    auto given = platform::environment_variable(SERVE_TOKEN_VARIABLE);
    if (!given)
        return random_token();
    std::string token = std::move(*given);
    TRY(platform::remove_environment_variable(SERVE_TOKEN_VARIABLE));
    if (token.size() < MIN_TOKEN_LENGTH)
        return Error::formatted("MARL_SERVE_TOKEN must be at least {} characters long", MIN_TOKEN_LENGTH);
    // The token travels in a header and an address; keep it to characters that need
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
