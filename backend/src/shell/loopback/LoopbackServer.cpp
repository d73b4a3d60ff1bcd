#include <shell/loopback/LoopbackServer.h>

#include <shell/loopback/Connections.h>

#include <core/Utf8.h>
#include <json/Value.h>
#include <platform/Environment.h>
#include <platform/ListenBacklog.h>
#include <shell/Operations.h>

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>

namespace marl::shell {

namespace {

constexpr std::string_view INVOKE_PREFIX = "/__marl/invoke/";
constexpr std::string_view PRIVATE_PREFIX = "/__marl/";
constexpr auto EVENT_POLL = std::chrono::milliseconds(500);
// The most of an event stream written at once.
constexpr std::size_t EVENT_CHUNK_BYTES = 64 * 1024;
constexpr auto STOP_POLL = std::chrono::milliseconds(100);
constexpr std::size_t MIN_TOKEN_LENGTH = 32;
constexpr char const* SERVE_TOKEN_VARIABLE = "MARL_SERVE_TOKEN";
// Connections that may wait to be accepted; the library's own default of 5 resets a burst of
// calls.
constexpr int LISTEN_BACKLOG = 1024;
// How long a read waits at a time before it looks at the request's deadline and the server's stop.
constexpr long WAIT_POLL_MICROSECONDS = 100'000;
constexpr std::size_t READ_CHUNK = 64 * 1024;
// A body must come at least this fast.
constexpr std::uint64_t MIN_BODY_BYTES_PER_SECOND = 1024 * 1024;
constexpr std::string_view DIALOG_PATH = "/__marl/dialog";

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

// The stream a request is read from: first the bytes already read from its connection (its
// head, and whatever followed it), then the socket, until the request's deadline or the server's
// stop. Whatever the request leaves unread stays in `pending` for the connection's next one.
class RequestStream final : public httplib::Stream {
public:
    RequestStream(httplib::Stream& socket, std::string& pending, Clock::time_point deadline,
        std::atomic<bool> const& stopping)
        : m_socket(socket)
        , m_pending(pending)
        , m_deadline(deadline)
        , m_stopping(stopping)
    {
    }
    RequestStream(RequestStream const&) = delete;
    RequestStream& operator=(RequestStream const&) = delete;
    ~RequestStream() override { m_pending.erase(0, m_taken); }

    void set_deadline(Clock::time_point deadline) { m_deadline = deadline; }
    // Whether reading failed: the deadline passed, the server stops, or the connection broke.
    bool failed() const { return m_failed; }

    bool is_readable() const override { return m_taken < m_pending.size() || m_socket.is_readable(); }
    bool is_writable() const override { return m_socket.is_writable(); }

    ssize_t read(char* bytes, std::size_t size) override
    {
        if (m_taken == m_pending.size() && !fill())
            return -1;
        auto count = std::min(size, m_pending.size() - m_taken);
        std::copy_n(m_pending.data() + m_taken, count, bytes);
        m_taken += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(char const* bytes, std::size_t size) override { return m_socket.write(bytes, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        m_socket.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        m_socket.get_local_ip_and_port(ip, port);
    }
    socket_t socket() const override { return m_socket.socket(); }

private:
    // Reads what the socket has, waiting for it in short steps so that the deadline and a stop
    // are seen.
    bool fill()
    {
        m_pending.erase(0, m_taken);
        m_taken = 0;
        while (!m_stopping && Clock::now() < m_deadline) {
            if (!m_socket.is_readable())
                continue;
            // At least the socket stream's own buffer, so that it keeps nothing back.
            std::array<char, READ_CHUNK> chunk;
            auto count = m_socket.read(chunk.data(), chunk.size());
            if (count <= 0)
                break;
            m_pending.append(chunk.data(), static_cast<std::size_t>(count));
            return true;
        }
        m_failed = true;
        return false;
    }

    httplib::Stream& m_socket;
    std::string& m_pending;
    std::size_t m_taken { 0 };
    Clock::time_point m_deadline;
    std::atomic<bool> const& m_stopping;
    bool m_failed { false };
};

// Why a request is refused: its status and text.
struct Refusal {
    int status;
    std::string text;
};
using RefusalCheck = std::function<std::optional<Refusal>(httplib::Request const&)>;

// The declared length of a body that is taken; none when there is no body.
std::uint64_t declared_length(httplib::Request const& request)
{
    return request.get_header_value<std::uint64_t>("Content-Length");
}

// The library's request handling, fed one request at a time from the connections: a refused
// request ends its connection before its body is read, the body must come by its deadline, and
// requests are taken as not accepting any content encoding.
class BoundedServer final : public httplib::Server {
public:
    BoundedServer(
        std::chrono::milliseconds head_timeout, RefusalCheck refusal, std::atomic<bool> const& stopping)
        : m_head_timeout(head_timeout)
        , m_refusal(std::move(refusal))
        , m_stopping(stopping)
    {
    }

    socket_t listening_socket() const { return svr_sock_; }
    // The library ends its streamed answers (the event streams) once it has no listening socket;
    // the socket itself now belongs to the connections.
    void let_go_of_listening_socket() { svr_sock_ = INVALID_SOCKET; }

    // Answers the request at the start of `pending`; true while the connection stays open.
    bool serve(socket_t sock, std::string& pending)
    {
        bool keep = false;
        httplib::detail::process_client_socket(sock, 0, WAIT_POLL_MICROSECONDS, write_timeout_sec_,
            write_timeout_usec_, [&](httplib::Stream& socket_stream) {
                RequestStream stream(socket_stream, pending, Clock::now() + m_head_timeout, m_stopping);
                bool closed = false;
                bool parsed = false;
                bool refused = false;
                bool answered = process_request(stream, false, closed, [&](httplib::Request& request) {
                    parsed = true;
                    // Loopback gains nothing from compression, and it costs seconds per MB.
                    request.headers.erase("Accept-Encoding");
                    if (m_refusal(request)) {
                        refused = true;
                        request.headers.erase("Connection");
                        request.set_header("Connection", "close");
                        return;
                    }
                    // The body at a minimum rate, on top of the time a head may take.
                    stream.set_deadline(Clock::now() + m_head_timeout
                        + std::chrono::seconds(declared_length(request) / MIN_BODY_BYTES_PER_SECOND));
                });
                keep = answered && parsed && !closed && !refused && !stream.failed();
                return answered;
            });
        return keep;
    }

private:
    std::chrono::milliseconds m_head_timeout;
    RefusalCheck m_refusal;
    std::atomic<bool> const& m_stopping;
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
    std::unique_ptr<ConnectionPool> connections;
    std::uint16_t port { 0 };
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
        return body_refusal(request);
    }

    // Only a command and the dialog's answer take a body, and only one of a declared length (the
    // page's fetch always sends one): anything else would be read to its end, whatever its size.
    static std::optional<Refusal> body_refusal(httplib::Request const& request)
    {
        bool chunked = request.has_header("Transfer-Encoding");
        bool takes_body = request.method == "POST"
            && (request.path.starts_with(INVOKE_PREFIX) || request.path == DIALOG_PATH);
        if (!takes_body) {
            if (request.method != "GET" && request.method != "HEAD")
                return Refusal { 405, "Method Not Allowed" };
            if (chunked
                || (request.has_header("Content-Length")
                    && request.get_header_value("Content-Length") != "0"))
                return Refusal { 413, "Payload Too Large" };
            return std::nullopt;
        }
        if (chunked || !request.has_header("Content-Length"))
            return Refusal { 411, "Length Required" };
        auto length = request.get_header_value("Content-Length");
        bool digits = !length.empty()
            && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (request.get_header_value_count("Content-Length") != 1 || !digits)
            return Refusal { 400, "Bad Request" };
        if (length.size() > 12 || declared_length(request) > MAX_REQUEST_BYTES)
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
        dispatch_operation(*shell, name, args, std::move(resolver));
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
                // What has queued up goes out together, so that a burst costs few writes.
                auto events = queue->take(EVENT_POLL, EVENT_CHUNK_BYTES);
                std::string chunk;
                for (auto const& event : events) {
                    chunk.append("event: ").append(event.name).append("\ndata: ");
                    chunk.append(event.payload).append("\n\n");
                }
                if (chunk.empty())
                    chunk = ": keep-alive\n\n";
                return sink.write(chunk.data(), chunk.size());
            },
            [this, queue](bool) { shell->unsubscribe(queue); });
    }

    void routes()
    {
        // No other page may show this one in a frame of its own, where a click would be its.
        server->set_default_headers({ { "X-Frame-Options", "DENY" } });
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
        raw->options.head_timeout, [raw](httplib::Request const& request) { return raw->refusal(request); },
        raw->stopping);
    impl->server->set_payload_max_length(MAX_REQUEST_BYTES);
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
    impl->connections
        = std::make_unique<ConnectionPool>(static_cast<std::intptr_t>(server.listening_socket()),
            ConnectionLimits {
                raw->options.max_connections, raw->options.max_open_connections, raw->options.head_timeout },
            [raw](std::intptr_t sock, std::string& pending) {
                return raw->server->serve(static_cast<socket_t>(sock), pending);
            });
    if (!impl->connections->listening())
        return Error::formatted("couldn't listen on 127.0.0.1:{}", port);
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

std::size_t LoopbackServer::requests_in_service() const
{
    return m_impl->connections->serving();
}

void LoopbackServer::start()
{
    m_impl->connections->start();
}

void LoopbackServer::stop()
{
    if (!m_impl)
        return;
    m_impl->stopping = true;
    m_impl->server->let_go_of_listening_socket();
    m_impl->connections->stop();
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
