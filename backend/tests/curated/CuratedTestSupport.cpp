#include "CuratedTestSupport.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace marl::curated::test {

void reset_catalog_environment(std::filesystem::path const& root)
{
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    for (char const* name : { "MARL_CURATED", "MARL_CATALOG_BASE", "MARL_CATALOG_PUBKEY" })
        unsetenv(name);
}

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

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
    std::sort(names.begin(), names.end());
    return names;
}

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = ::dup(2);
    ::dup2(::fileno(m_file), 2);
}

StderrCapture::~StderrCapture()
{
    finish();
}

std::string StderrCapture::finish()
{
    if (m_saved >= 0) {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            m_text.append(buffer, n);
        std::fclose(m_file);
    }
    return m_text;
}

std::string catalog_json(unsigned version, std::string_view categories)
{
    return fmt::format(R"({{"version":{},"categories":{}}})", version, categories);
}

std::string category_json(std::string_view id, std::string_view title, std::string_view apps)
{
    return fmt::format(R"({{"id":"{}","title":"{}","apps":[{}]}})", id, title, apps);
}

std::string app_json(std::string_view id, std::string_view source, std::string_view more)
{
    return fmt::format(R"({{"id":"{}","source":"{}"{}}})", id, source, more);
}

namespace {

void run(std::string const& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

}

Signer::Signer()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "marl-signer-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    run(fmt::format("minisign -G -f -W -p '{}' -s '{}'", (m_folder / "key.pub").string(),
        (m_folder / "key.sec").string()));
    auto key_file = read_text(m_folder / "key.pub");
    auto start = key_file.find('\n') + 1;
    m_public_key = key_file.substr(start, key_file.find('\n', start) - start);
}

Signer::~Signer()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string Signer::sign(std::string_view data, Format format)
{
    write_text(m_folder / "data", data);
    run(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}' -t 'catalog for a test'",
        format == Format::Legacy ? "-l" : "", (m_folder / "key.sec").string(), (m_folder / "data").string(),
        (m_folder / "data.sig").string()));
    return read_text(m_folder / "data.sig");
}

std::string base64(std::string_view bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
        bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return text;
}

CatalogServer::CatalogServer()
{
    m_server.set_keep_alive_timeout(1);
    m_server.Get(".*", [this](httplib::Request const& request, httplib::Response& response) {
        Reply reply { 404, "no such test file" };
        {
            std::unique_lock lock(m_mutex);
            m_requested.push_back(request.path);
            if (auto found = m_replies.find(request.path); found != m_replies.end())
                reply = found->second;
            if (reply.held)
                m_released_changed.wait(lock, [this] { return m_released; });
        }
        response.status = reply.status;
        if (reply.location)
            response.set_header("Location", *reply.location);
        if (reply.cut_short) {
            auto body = std::make_shared<std::string>(reply.body);
            response.set_content_provider(body->size(), "application/octet-stream",
                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    sink.write(body->data(), body->size() / 2);
                    return true;
                });
        } else if (!reply.body.empty()) {
            response.set_content(reply.body, "application/octet-stream");
        }
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server could not bind 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CatalogServer::~CatalogServer()
{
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
