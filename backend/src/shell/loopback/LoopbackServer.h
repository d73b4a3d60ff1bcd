#pragma once

#include <commands/Call.h>
#include <core/Error.h>
#include <shell/Grants.h>
#include <shell/loopback/HeadlessShell.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marl::shell {

// Answers whether a call's name was one of the commands; when it was, the call (and with it
// its resolver) has been taken over.
using DispatchFunction = std::function<bool(commands::Call&)>;
// Answers whether a name is one of the commands, before anything of the call is read.
using NameFunction = std::function<bool(std::string_view)>;

// Serves a file of the embedded front-end: its bytes and content type, or none.
struct ServedFile {
    std::string content_type;
    std::string bytes;
};
using FileFunction = std::function<std::optional<ServedFile>(std::string const& path)>;

struct LoopbackOptions {
    std::uint16_t port { 0 };
    std::string token;
    // The shell operations the page may ask for, as the native window grants them.
    Grants grants { Grants::for_main_window() };
    // Requests served at once (each holds a thread while it is served, an event stream for as
    // long as it is open); further ones wait their turn with their heads read.
    std::size_t max_connections { 64 };
    // Connections kept open at once, sending their heads or waiting between requests (neither
    // holds a thread); past it, the one that has waited longest for its next request is closed.
    std::size_t max_open_connections { 512 };
    // How long a connection may take to send a request's head, waiting for it included: an idle
    // connection is closed after this long, and so is one that trickles its head. A body has as
    // long again, and one more second for each MiB it declares.
    std::chrono::milliseconds head_timeout { std::chrono::seconds(20) };
};

// A request body larger than this is refused with 413.
constexpr std::size_t MAX_REQUEST_BYTES = 32 * 1024 * 1024;

// The command bridge and the front-end served on 127.0.0.1 for runs without a display.
// Every /__marl/ request needs the run's token as the X-Marl-Token header; the front-end's files
// are public. The Host header must name the loopback address and the port (no DNS rebinding);
// requests from another page's Origin are refused. A refused request is answered as soon as its
// head is read, and its connection closed, before any of its body is read; only a command and the
// dialog's answer take a body, of a declared length. The page's shell operations ("shell:..."
// names) go to the headless shell once their grant is checked. A JSON body must be UTF-8
// throughout. Answers are never compressed, and no answer may be shown in another page's frame.
class LoopbackServer {
public:
    static ErrorOr<std::unique_ptr<LoopbackServer>> create(LoopbackOptions options,
        std::shared_ptr<HeadlessShell> shell, DispatchFunction dispatch, NameFunction is_command,
        FileFunction files);
    ~LoopbackServer();

    std::uint16_t port() const;
    std::string const& token() const;
    // The requests being served now.
    std::size_t requests_in_service() const;
    // Serves on threads of its own until stop().
    void start();
    void stop();

private:
    struct Impl;
    explicit LoopbackServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A fresh token: 32 random bytes as lower-case hex.
std::string random_token();

// The token to use: MARL_SERVE_TOKEN when set (it must be at least 32 characters), else a
// fresh one. The variable is removed from the environment either way, so that nothing started
// later (a thread that reads the environment, a child process) learns it: call this before any.
ErrorOr<std::string> take_serve_token_from_environment();

}
