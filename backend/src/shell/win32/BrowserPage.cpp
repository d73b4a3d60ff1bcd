/*
 * Runs a loopback server and shows its page through the opener the caller supplies. start()
 * creates the server, sets it serving, hands it to a page object and opens the address;
 * set_focus() repeats only the opening, with the same port and token. Destruction stops the server
 * on another thread under a time limit.
 */
#include <shell/win32/BrowserPage.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace marl::shell {

namespace {

constexpr auto STOP_LIMIT = std::chrono::milliseconds(1500);

}

std::string missing_runtime_text()
{
    return "Marl shows its window with the Microsoft Edge WebView2 Runtime, which this computer does "
           "not have. Install it from https://go.microsoft.com/fwlink/p/?LinkId=2124703 and start "
           "Marl again.\n\nUntil then, Marl opens in your web browser.";
}

std::string missing_loader_text()
{
    return "Marl cannot show its window: its file WebView2Loader.dll is missing or damaged. Reinstall "
           "Marl to restore it.\n\nUntil then, Marl opens in your web browser.";
}

std::string unavailable_text(Error const& why)
{
    return why.kind == ErrorKind::NotFound ? missing_runtime_text() : missing_loader_text();
}

BrowserPage::BrowserPage(Options options, std::unique_ptr<LoopbackServer> server)
    : m_options(std::move(options))
    , m_server(std::move(server))
{
}

BrowserPage::~BrowserPage()
{
    // A call still waiting answers 503; a server that does not stop in time is not waited for.
    auto* server = m_server.release();
    auto stopped = std::async(std::launch::async, [server] {
        server->stop();
        delete server;
    });
    // A future from std::async blocks in its destructor until the task ends, so after 1500 ms it
    // moves to a detached thread that does the waiting instead.
    if (stopped.wait_for(STOP_LIMIT) != std::future_status::ready)
        std::thread([stopped = std::move(stopped)]() mutable { stopped.wait(); }).detach();
}

ErrorOr<std::unique_ptr<BrowserPage>> BrowserPage::start(Options options)
{
    // Port 0 binds any free port. The option members are copied here because the whole struct is
    // moved into the page below.
    auto server = TRY(LoopbackServer::create(
        { 0, random_token() }, options.shell, options.dispatch, options.is_command, options.files));
    server->start();
    std::unique_ptr<BrowserPage> page(new BrowserPage(std::move(options), std::move(server)));
    // If opening fails, the early return destroys the page, whose destructor stops the server
    // already running.
    TRY(page->open_page());
    return page;
}

void BrowserPage::set_focus()
{
    // Nothing can be returned from here, so a failure is only printed.
    if (auto opened = open_page(); opened.is_error())
        std::fprintf(stderr, "marl: %s\n", opened.error().message.c_str());
}

ErrorOr<void> BrowserPage::open_page() const
{
    // Only this address carries the token, and only to this run's own server. The opener's
    // failure names the address, so it is not passed on.
    auto opened
        = m_options.open(fmt::format("http://127.0.0.1:{}/?token={}", m_server->port(), m_server->token()));
    if (opened.is_error())
        return Error::from_string("the page could not be opened in the default browser");
    return {};
}

}
