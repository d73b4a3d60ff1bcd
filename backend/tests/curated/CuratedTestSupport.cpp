/*
 * Shared helpers for the catalog tests: a clean environment, small file functions, capture of
 * standard error, builders for catalog JSON, and a local HTTP server. The server runs on its own
 * thread and answers from a table that the test fills, so the table, the request record and the
 * release flag are all guarded by one mutex. Its destructor first lets waiting handlers go, then
 * stops the server and joins the thread.
 */
#include "CuratedTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace marl::curated::test {

void reset_catalog_environment(std::filesystem::path const& root)
{
    marl::testing::use_user_folders(root);
    for (char const* name : { "MARL_CURATED", "MARL_CATALOG_BASE", "MARL_CATALOG_PUBKEY" })
        set_variable(name, std::nullopt);
}

// Returns an empty string for a file that cannot be opened, so a missing file and an empty one
// look alike. Binary mode keeps line endings as they are stored.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates missing parent folders and replaces existing content. The temporary stream closes at the
// end of its statement, so the file can be read as soon as this returns.
void write_text(std::filesystem::path const& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> folder_entries(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, and callers compare the result with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest's own capture: the stream's descriptor is pointed at a file, so writes from every
// thread and from C's stdio land there too.
StderrCapture::StderrCapture()
{
    ::testing::internal::CaptureStderr();
}

// Ends the capture even when a failed ASSERT leaves the test before finish() is called.
StderrCapture::~StderrCapture()
{
    finish();
}

// May be called repeatedly: the first call ends the capture and keeps the text, later ones return
// the same text.
std::string StderrCapture::finish()
{
    if (m_capturing) {
        m_text = ::testing::internal::GetCapturedStderr();
        m_capturing = false;
    }
    return m_text;
}

std::string catalog_json(unsigned version, std::string_view categories)
{
    return fmt::format(R"({{"version":{},"categories":{}}})", version, categories);
}

// The values are inserted without JSON escaping, which lets tests place invalid bytes in a title.
// Quotes or backslashes must be escaped by the caller.
std::string category_json(std::string_view id, std::string_view title, std::string_view apps)
{
    return fmt::format(R"({{"id":"{}","title":"{}","apps":[{}]}})", id, title, apps);
}

std::string app_json(std::string_view id, std::string_view source, std::string_view more)
{
    return fmt::format(R"({{"id":"{}","source":"{}"{}}})", id, source, more);
}

std::string many_apps_catalog(std::size_t count)
{
    std::string apps;
    // An entry such as the one for a0 takes 29 bytes plus a comma, so 32 each is a rough first
    // size. Longer ids still make the string grow.
    apps.reserve(count * 32);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            apps.push_back(',');
        apps.append(app_json(fmt::format("a{}", i)));
    }
    return catalog_json(1, "[" + category_json("all", "All", apps) + "]");
}

CatalogServer::CatalogServer()
{
    m_server.set_keep_alive_timeout(1);
    m_server.Get(".*", [this](httplib::Request const& request, httplib::Response& response) {
        Reply reply { 404, "no such test file" };
        {
            std::unique_lock lock(m_mutex);
            // Recorded before any waiting, so a test can see that a held request has arrived.
            m_requested.push_back(request.path);
            if (auto found = m_replies.find(request.path); found != m_replies.end())
                reply = found->second;
            // The wait gives up the mutex, so other requests and the test's own calls go on
            // meanwhile. The condition also covers a release() that came before the request.
            if (reply.held)
                m_released_changed.wait(lock, [this] { return m_released; });
        }
        response.status = reply.status;
        if (reply.location)
            response.set_header("Location", *reply.location);
        if (reply.cut_short) {
            // The provider runs after this handler has returned, when reply no longer exists, so
            // the body is shared with it.
            auto body = std::make_shared<std::string>(reply.body);
            response.set_content_provider(body->size(), "application/octet-stream",
                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // A body of 100 bytes is announced in full, 50 are sent, and the next call at
                    // offset 50 fails, which breaks off the response.
                    if (offset > 0)
                        return false;
                    sink.write(body->data(), body->size() / 2);
                    return true;
                });
        } else if (!reply.body.empty()) {
            response.set_content(reply.body, "application/octet-stream");
        }
    });
    // Bound before the thread starts, so the port is known to origin() once the constructor
    // returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server could not bind 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits for the loop to run, since stopping a server that has not started yet could leave the
    // destructor waiting in join().
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CatalogServer::~CatalogServer()
{
    // Must come first: a handler still waiting for its release would keep the server from
    // finishing.
    release();
    m_server.stop();
    m_thread.join();
}

void CatalogServer::set(std::string path, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies.insert_or_assign(std::move(path), std::move(reply));
}

void CatalogServer::release()
{
    {
        std::lock_guard lock(m_mutex);
        // Stays set, so replies marked as held that are requested later are answered at once.
        m_released = true;
    }
    m_released_changed.notify_all();
}

void CatalogServer::clear()
{
    std::lock_guard lock(m_mutex);
    m_replies.clear();
}

std::vector<std::string> CatalogServer::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

}
