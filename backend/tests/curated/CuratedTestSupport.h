#pragma once

#include <support/Base64.h>
#include <support/ScopedVariable.h>
#include <support/Signer.h>
#include <support/UserFolders.h>

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace marl::curated::test {

using marl::testing::set_variable;

// Points the per-user folders at `root` (config/, data/, home/) and clears every variable that
// changes where catalogs come from.
void reset_catalog_environment(std::filesystem::path const& root);

std::string read_text(std::filesystem::path const& path);
void write_text(std::filesystem::path const& path, std::string_view content);
// The names in a folder, sorted; empty when it does not exist.
std::vector<std::string> folder_entries(std::filesystem::path const& folder);

// Collects what is written to the standard error stream while it lives, threads included.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(StderrCapture const&) = delete;
    StderrCapture& operator=(StderrCapture const&) = delete;

    // Everything written so far; stops the capture.
    std::string finish();

private:
    bool m_capturing { true };
    std::string m_text;
};

// A catalog document: {"version":V,"categories":C}.
std::string catalog_json(unsigned version, std::string_view categories = "[]");
// One category holding `apps` (a JSON list body, without brackets).
std::string category_json(std::string_view id, std::string_view title, std::string_view apps = "");
// An app with just its id and source, and `more` members (",\"custom\":true").
std::string app_json(std::string_view id, std::string_view source = "winget", std::string_view more = "");
// A catalog of `count` apps with short ids and nothing else, in one category: a small document
// whose stored form, every key written, is many times its size.
std::string many_apps_catalog(std::size_t count);

// Keys and signatures for the signed catalog, and the base64 that wraps a signature.
using marl::testing::Signer;
using marl::testing::to_base64;

// An HTTP server on 127.0.0.1 answering GETs from a table of replies set by the test; a path
// without a reply answers 404. It records every requested path in order.
class CatalogServer {
public:
    struct Reply {
        int status { 200 };
        std::string body {};
        // Sent as Location, for redirects.
        std::optional<std::string> location {};
        // Announces the whole body but closes the connection after half of it.
        bool cut_short { false };
        // Answers only once release() is called.
        bool held { false };
    };

    CatalogServer();
    ~CatalogServer();
    CatalogServer(CatalogServer const&) = delete;
    CatalogServer& operator=(CatalogServer const&) = delete;

    void set(std::string path, Reply reply);
    // Forgets every reply; the record of requests is kept.
    void clear();
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url(std::string_view path) const { return origin() + std::string(path); }
    std::vector<std::string> requested() const;
    // Lets held replies go.
    void release();

private:
    httplib::Server m_server;
    std::condition_variable m_released_changed;
    bool m_released { false };
    std::thread m_thread;
    int m_port { 0 };
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<std::string> m_requested;
};

}
