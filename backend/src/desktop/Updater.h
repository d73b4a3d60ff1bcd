#pragma once

#include <core/Error.h>
#include <core/EventSink.h>
#include <records/UpdateOffer.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::desktop {

// A semantic version (MAJOR.MINOR.PATCH, an optional pre-release after "-", build metadata after
// "+" that takes no part in the order).
struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> pre_release;
};

// Fails with "invalid version `{}`".
ErrorOr<SemanticVersion> parse_version(std::string_view text);
// Precedence by the semantic-versioning rules: a pre-release comes before its release.
std::strong_ordering compare_versions(SemanticVersion const& a, SemanticVersion const& b);

// What the update manifest offers:
//   {"version": "1.2.3", "url": "https://...", "signature": "...", "notes": "...", "pub_date": "..."}
// `signature` is the installer's minisign signature file, as text or base64 of the text; notes
// and pub_date may be absent or null.
struct UpdateManifest {
    std::string version;
    std::string url;
    std::string signature;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
};

// Fails with "invalid update manifest: {}".
ErrorOr<UpdateManifest> parse_manifest(std::string_view text);

// An update is fetched over https only; plain http is accepted for the loopback host alone, where
// tests serve it. Fails with "{what} must be an https address: {address}".
ErrorOr<void> check_update_address(std::string_view address, std::string_view what);

// A newer version that the endpoint offers, in the record the page reads.
using UpdateOffer = records::UpdateOffer;

struct UpdaterOptions {
    // The manifest's address.
    std::string endpoint;
    // The base64 text of a minisign public-key file (comment line and key line), or the bare
    // key line.
    std::string public_key;
    std::string current_version;
};

// The self-updater. Its calls block (network, the installer's run): run them off the main thread.
class Updater {
public:
    // Fails with "Bad updater public key: {}" or the endpoint's address error.
    static ErrorOr<std::shared_ptr<Updater>> create(UpdaterOptions options);

    // Fetches the manifest and offers its version when it is newer than the running one.
    ErrorOr<std::optional<UpdateOffer>> check();

    // Downloads the installer of the last check's offer, which must be `version`, checks its
    // signature with the configured key (a trusted comment that names a file must name the last
    // segment of the download's address, percent-decoded), and only then runs it and waits for
    // it. Fails with "no update to version {} has been offered", "the update's signature is not
    // valid: {}", "the update installer failed with exit code {}", or a download error. The
    // installer asks for administrator rights through the system's prompt, shown in front of
    // `prompt_owner`.
    ErrorOr<void> download_and_install(std::string_view version, NativeWindow prompt_owner = 0);

    ~Updater();

private:
    struct Impl;
    explicit Updater(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
