/*
 * Fetches a JSON manifest, compares its version with the running one and, when asked, downloads,
 * verifies and runs the installer the manifest names. `create()` decodes the key and checks the
 * endpoint and current version up front, so the later calls need not. `check()` stores a newer
 * manifest under the mutex, and `download_and_install()` works from a copy of it, so a check must
 * have made an offer first. Network, signature and installer work happens without the lock held.
 */
#include <desktop/Updater.h>

#include <core/Text.h>
#include <crypto/Minisign.h>
#include <desktop/UpdaterFiles.h>
#include <http/Client.h>
#include <json/Value.h>
#include <platform/Files.h>
#include <runner/Detached.h>
#include <url/PercentEncoding.h>
#include <url/Url.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <tuple>

namespace marl::desktop {

namespace {

constexpr auto MANIFEST_TIMEOUT = std::chrono::seconds(30);
constexpr auto DOWNLOAD_TIMEOUT = std::chrono::minutes(30);
// The installer is held whole in memory until its signature is checked, so its limit matters for
// memory as well as for the transfer.
constexpr std::size_t MANIFEST_LIMIT = 1 * http::MiB;
constexpr std::size_t INSTALLER_LIMIT = 512 * http::MiB;

bool is_digits(std::string_view text)
{
    // The explicit test for emptiness is needed because `all_of` is true for an empty range.
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// callers rely on this to refuse stray dots. The parts are views into `text`, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

std::optional<std::uint64_t> numeric(std::string_view text)
{
    // No leading zeros: "01" is not a version number.
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number above 18446744073709551615 is reported as out of range, so an overlong version part
    // is refused and does not wrap around.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b)
{
    bool a_numeric = is_digits(a);
    bool b_numeric = is_digits(b);
    // "9" against "10" is decided by the lengths, 1 < 2; plain text order would put "10" first.
    // This relies on `parse_version()` having refused leading zeros.
    if (a_numeric && b_numeric) {
        // Equal-length digit strings without leading zeros compare as numbers.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one with letters or dashes: "1" comes before "alpha".
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// An absent member and a null one both give no text without an error. `bad` is set but never
// cleared here, so one flag can serve several calls and be tested once after them.
std::optional<std::string> optional_text(json::Object const& object, std::string_view key, bool& bad)
{
    auto const* value = object.find(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (auto const* text = value->if_string())
        return *text;
    bad = true;
    return std::nullopt;
}

Error manifest_error(std::string_view what)
{
    return Error::formatted(ErrorKind::InvalidArgument, "invalid update manifest: {}", what);
}

ErrorOr<crypto::MinisignPublicKey> decode_public_key(std::string_view configured)
{
    // The configuration holds the whole key file in base64; its second line is the key.
    auto text = crypto::unwrap_signature_text(configured);
    std::string_view key_line = text;
    // Text without a newline is taken as the bare key line, so the comment line is demanded only
    // when there is more than one line.
    if (auto newline = key_line.find('\n'); newline != std::string_view::npos) {
        if (!key_line.starts_with("untrusted comment:"))
            return Error::from_string("Bad updater public key: the key file has no comment line");
        key_line.remove_prefix(newline + 1);
        key_line = key_line.substr(0, key_line.find('\n'));
    }
    // A key file with Windows line ends leaves a "\r" here, which is not part of the base64.
    while (!key_line.empty() && (key_line.back() == '\r' || key_line.back() == ' '))
        key_line.remove_suffix(1);
    auto key = crypto::MinisignPublicKey::from_base64(key_line);
    if (key.is_error())
        return Error::formatted("Bad updater public key: {}", key.error().message);
    return key.release_value();
}

// Callers check `address` itself beforehand: `create()` does so for the endpoint,
// `download_and_install()` for the installer's address.
ErrorOr<http::Response> fetch(http::Client const& client, std::string const& address, std::string_view what)
{
    auto response = TRY(client.get(address));
    TRY(response.error_for_status());
    // A redirect must not lead away from https either.
    TRY(check_update_address(response.final_url.serialize(), what));
    return response;
}

// The download's file as the signing tool names it: the last segment of the address's path,
// percent-decoded, since the tool writes the name as it is on disk and a URL carries it encoded.
std::string download_file_name(std::string_view address)
{
    auto parsed = url::Url::parse(address);
    if (parsed.is_error())
        return {};
    auto path = parsed.value().path();
    // Without a slash `rfind` gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    // A last segment "Marl%20Setup.exe" becomes "Marl Setup.exe".
    return url::detail::percent_decode(std::string_view(path).substr(path.rfind('/') + 1));
}

// A signature made for another file, an older installer say, must not vouch for this download,
// though its bytes verify: the manifest that pairs them is not signed.
ErrorOr<void> check_signed_file(crypto::MinisignSignature const& signature, std::string_view address)
{
    auto signed_file = crypto::trusted_comment_file(signature.trusted_comment());
    // A trusted comment that names no file leaves nothing to compare, so the verified bytes alone
    // decide.
    if (!signed_file)
        return {};
    auto offered = download_file_name(address);
    if (*signed_file == offered)
        return {};
    return Error::formatted(ErrorKind::InvalidArgument,
        "the update's signature is not valid: it was made for the file `{}`, not the offered download `{}`",
        shorten_for_message(*signed_file), shorten_for_message(offered));
}

ErrorOr<void> run_installer(std::filesystem::path const& installer, NativeWindow prompt_owner)
{
    // The installer is run to its end here: its folder is removed once it is done.
    auto code = runner::run_to_exit({ platform::path_text(installer), {} }, prompt_owner);
    if (code.is_error())
        return Error::formatted(
            ErrorKind::Io, "failed to run the update installer: {}", code.error().message);
    if (code.value() != 0)
        return Error::formatted("the update installer failed with exit code {}", code.value());
    return {};
}

}

ErrorOr<SemanticVersion> parse_version(std::string_view text)
{
    auto invalid = [&] { return Error::formatted(ErrorKind::InvalidArgument, "invalid version `{}`", text); };
    // Build metadata is cut off before the dash is looked for, since it may hold dashes itself:
    // "1.2.3+a-b" has no pre-release. "1.2.3-rc.1+b5" leaves "1.2.3-rc.1" here, then "rc.1" as
    // `pre` and "1.2.3" as `rest`.
    auto rest = text.substr(0, text.find('+'));
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(part))
                return invalid();
        }
    }
    std::string_view pre;
    // The first dash splits, so later ones belong to the pre-release: "1.0.0-a-b" has the single
    // identifier "a-b".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        // Refuses "1.2.3-", which would otherwise pass as a plain release because an empty `pre`
        // is skipped below.
        if (pre.empty())
            return invalid();
    }
    auto core = split(rest, '.');
    if (core.size() != 3)
        return invalid();
    SemanticVersion version;
    auto major = numeric(core[0]);
    auto minor = numeric(core[1]);
    auto patch = numeric(core[2]);
    if (!major || !minor || !patch)
        return invalid();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (!pre.empty()) {
        for (auto part : split(pre, '.')) {
            // An identifier of digits alone must also be a valid number, so "rc.01" is refused;
            // `compare_identifiers()` needs that to compare by length.
            if (!is_identifier(part) || (is_digits(part) && !numeric(part)))
                return invalid();
            version.pre_release.emplace_back(part);
        }
    }
    return version;
}

std::strong_ordering compare_versions(SemanticVersion const& a, SemanticVersion const& b)
{
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0)
            return order;
    }
    // All shared identifiers are equal, so the longer list wins: "1.0.0-rc" comes before
    // "1.0.0-rc.1". Two releases have empty lists and compare equal.
    return a.pre_release.size() <=> b.pre_release.size();
}

ErrorOr<UpdateManifest> parse_manifest(std::string_view text)
{
    auto value = json::parse_value(text);
    if (value.is_error())
        return manifest_error(value.error().message);
    auto const* object = value.value().if_object();
    if (!object)
        return manifest_error("not a JSON object");
    UpdateManifest manifest;
    // Each required key is paired with the member it fills. A missing key and a value that is not
    // text end in the same error.
    for (auto [key, field] : { std::pair { "version", &manifest.version }, std::pair { "url", &manifest.url },
             std::pair { "signature", &manifest.signature } }) {
        auto const* member = object->find(key);
        auto const* given = member ? member->if_string() : nullptr;
        if (!given)
            return manifest_error(fmt::format("missing text field `{}`", key));
        *field = *given;
    }
    bool bad = false;
    manifest.notes = optional_text(*object, "notes", bad);
    manifest.pub_date = optional_text(*object, "pub_date", bad);
    if (bad)
        return manifest_error("`notes` and `pub_date` must be texts");
    // Parsed only to refuse a bad version early; the manifest keeps the text, and `check()` parses
    // it again to compare.
    auto version = parse_version(manifest.version);
    if (version.is_error())
        return manifest_error(version.error().message);
    return manifest;
}

ErrorOr<void> check_update_address(std::string_view address, std::string_view what)
{
    auto parsed = url::Url::parse(address);
    if (parsed.is_error())
        return Error::formatted(ErrorKind::InvalidArgument, "{} must be an https address: {}", what, address);
    auto const& scheme = parsed.value().scheme();
    auto const& host = parsed.value().host();
    // The parsed host is compared whole, so a name that merely begins with "localhost" does not
    // count as loopback.
    bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (scheme == "https" || (scheme == "http" && loopback))
        return {};
    return Error::formatted(ErrorKind::InvalidArgument, "{} must be an https address: {}", what, address);
}

struct Updater::Impl {
    UpdaterOptions options;
    SemanticVersion current;
    crypto::MinisignPublicKey key;
    http::Client manifest_client;
    http::Client download_client;

    // Guards `offered` alone. The members above are set in `create()` and only read afterwards, so
    // they are used without it.
    std::mutex mutex;
    // The manifest of the last check that found a newer version. A check that finds none clears
    // it; one that fails leaves it as it was.
    std::optional<UpdateManifest> offered;
};

Updater::Updater(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Updater::~Updater() = default;

ErrorOr<std::shared_ptr<Updater>> Updater::create(UpdaterOptions options)
{
    auto key = TRY(decode_public_key(options.public_key));
    TRY(check_update_address(options.endpoint, "the update endpoint"));
    auto current = TRY(parse_version(options.current_version));
    // Built before `options` is moved into the Impl below.
    auto user_agent = "Marl/" + options.current_version;
    auto manifest_client = TRY(http::Client::create({ user_agent, MANIFEST_TIMEOUT, MANIFEST_LIMIT }));
    auto download_client = TRY(http::Client::create({ user_agent, DOWNLOAD_TIMEOUT, INSTALLER_LIMIT }));
    auto impl = std::unique_ptr<Impl>(new Impl { std::move(options), std::move(current), key,
        std::move(manifest_client), std::move(download_client), {}, {} });
    // The constructor is private, so `std::make_shared` could not call it.
    return std::shared_ptr<Updater>(new Updater(std::move(impl)));
}

ErrorOr<std::optional<UpdateOffer>> Updater::check()
{
    auto response = TRY(fetch(m_impl->manifest_client, m_impl->options.endpoint, "the update endpoint"));
    // "No Content" is how a server says there is nothing newer.
    if (response.status == 204) {
        std::lock_guard lock(m_impl->mutex);
        m_impl->offered.reset();
        return std::optional<UpdateOffer> {};
    }
    // As text: what the offer carries on to the page must be UTF-8 throughout.
    auto body = TRY(response.text());
    auto manifest = TRY(parse_manifest(body));
    auto version = TRY(parse_version(manifest.version));

    std::lock_guard lock(m_impl->mutex);
    // An equal or older version withdraws an earlier offer too. With 1.4.0 running, 1.4.1 is
    // offered, but 1.4.0 and 1.4.0-rc.1 are not.
    if (compare_versions(version, m_impl->current) != std::strong_ordering::greater) {
        m_impl->offered.reset();
        return std::optional<UpdateOffer> {};
    }
    // The offer copies its fields first, because the manifest is moved from right after.
    UpdateOffer offer { manifest.version, m_impl->options.current_version, manifest.pub_date,
        manifest.notes };
    m_impl->offered = std::move(manifest);
    return std::optional<UpdateOffer>(std::move(offer));
}

ErrorOr<void> Updater::download_and_install(std::string_view version, NativeWindow prompt_owner)
{
    // Copied out so that the lock is not held through a long download and the installer's run; a
    // check made meanwhile may replace the stored offer without changing this one.
    std::optional<UpdateManifest> offered;
    {
        std::lock_guard lock(m_impl->mutex);
        offered = m_impl->offered;
    }
    // Compared as text, not by precedence, so the caller must pass the version exactly as the
    // offer gave it. This also refuses a request for an offer that a later check has replaced.
    if (!offered || offered->version != version)
        return Error::formatted(
            ErrorKind::InvalidArgument, "no update to version {} has been offered", version);

    TRY(check_update_address(offered->url, "the update's download"));
    // Decoded before the download, so a malformed signature fails without fetching the installer.
    auto signature = crypto::MinisignSignature::decode(crypto::unwrap_signature_text(offered->signature));
    if (signature.is_error())
        return Error::formatted("the update's signature is not valid: {}", signature.error().message);

    auto response = TRY(fetch(m_impl->download_client, offered->url, "the update's download"));
    auto bytes = TRY(response.bytes());
    // Checked in memory, before anything reaches the disk: only signed bytes are ever run.
    auto verified = crypto::verify(m_impl->key, signature.value(), bytes);
    if (verified.is_error())
        return Error::formatted("the update's signature is not valid: {}", verified.error().message);
    TRY(check_signed_file(signature.value(), offered->url));

    auto folder = TRY(detail::private_download_folder());
    auto installer = folder / detail::installer_file_name();
    // The result is kept and not returned at once, so the folder is removed after a failed write
    // or run as well.
    auto result = detail::write_executable(installer, bytes);
    if (!result.is_error())
        result = run_installer(installer, prompt_owner);
    std::error_code ignored;
    // A failed removal is ignored, so that a leftover folder does not turn a finished installation
    // into an error.
    std::filesystem::remove_all(folder, ignored);
    return result;
}

}
