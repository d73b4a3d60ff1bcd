/*
 * Keeps app icons on disk, with an image file and a miss marker for a source and id, and turns
 * image bytes into data URLs. Callers form a path first and then pass it to the read, write and
 * freshness functions. A marker holds the time it was written, which is later compared with the
 * clock. No state is held in memory and nothing is locked; overlapping readers and writers rely on
 * files being replaced whole. Only clear_icon_dir reports errors; elsewhere a failure reads as a
 * missing image or a stale marker, or is ignored.
 */
#include <icons/IconCache.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <platform/Files.h>
#include <platform/KnownFolders.h>

#include <fmt/format.h>
#include <sodium.h>
#include <unicode/uchar.h>

#include <chrono>
#include <system_error>

namespace marl::icons {

namespace {

// Bounds the UTF-8 check and the trimming, so a large image costs no more than a small one.
constexpr std::size_t SVG_SNIFF_BYTES = 256;

// Letters of any script and numbers such as "7" or "½" stay; ".", "-", "/" and "\" do not.
bool keeps_in_file_key(UChar32 c)
{
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

std::optional<std::filesystem::path> cache_file(
    records::Source source, std::string_view id, std::string_view suffix)
{
    auto folder = icon_cache_folder();
    if (!folder)
        return std::nullopt;
    // The overload with an error code does not throw, and a folder that already exists is no
    // error.
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    return *folder
        / platform::path_from_text(
            fmt::format("{}_{}{}", records::source_name(source), icon_file_key(id), suffix));
}

// Images have no size limit; a marker is a few digits, but a bigger one is simply stale.
std::optional<std::string> read_whole_file(std::filesystem::path const& path)
{
    auto content = platform::read_file(path, platform::NO_SIZE_LIMIT);
    if (content.is_error())
        return std::nullopt;
    return content.release_value();
}

// Through a temporary file of its own, so that a lookup reading at the same moment never sees a
// partly written image and two writers of one app each rename a whole file. Failures are ignored.
void replace_file(std::filesystem::path const& path, std::string_view content)
{
    (void)platform::replace_file(path, content);
}

// An unsigned 64-bit decimal number: an optional "+", then digits only, within range.
std::optional<std::uint64_t> parse_stamp(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still fits, giving the largest value, while a 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool looks_like_svg(std::string_view bytes)
{
    auto head = bytes.substr(0, SVG_SNIFF_BYTES);
    if (!is_valid_utf8(head))
        return false;
    // White space before the tag is allowed. An XML declaration is enough, since an SVG file may
    // begin with one.
    auto text = trim_white_space(head);
    return text.starts_with("<svg") || text.starts_with("<?xml");
}

}

std::string icon_file_key(std::string_view id)
{
    std::string key;
    // Enough for any result: a replaced character takes one byte and never had fewer.
    key.reserve(id.size());
    for (auto c : utf8_code_points(id)) {
        if (c.well_formed && keeps_in_file_key(c.value))
            key.append(id.substr(c.offset, c.length));
        else
            key += '_';
    }
    return key;
}

std::optional<std::filesystem::path> icon_cache_folder()
{
    auto local = platform::local_folder();
    if (local.is_error())
        return std::nullopt;
    return local.value() / "icons";
}

std::optional<std::filesystem::path> icon_cache_path(records::Source source, std::string_view id)
{
    return cache_file(source, id, ".img");
}

std::optional<std::filesystem::path> icon_miss_path(records::Source source, std::string_view id)
{
    return cache_file(source, id, ".none");
}

std::optional<std::string> read_cached_image(std::filesystem::path const& path)
{
    auto content = read_whole_file(path);
    if (!content || content->empty())
        return std::nullopt;
    return content;
}

bool cached_image_missing(std::filesystem::path const& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    // The error is tested as well because a failed file_size returns the largest possible number,
    // not 0.
    return error || size == 0;
}

void write_cached_image(std::filesystem::path const& path, std::string_view bytes)
{
    replace_file(path, bytes);
}

void write_miss_marker(std::filesystem::path const& path)
{
    replace_file(path, miss_marker_text(unix_seconds_now()));
}

void remove_miss_marker(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::optional<std::uint64_t> unix_seconds_now()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // Tests the unrounded count: the cast rounds towards zero, so half a second before 1970 would
    // already read as second 0.
    if (since_epoch.count() < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

std::string miss_marker_text(std::optional<std::uint64_t> now)
{
    // A "0" written while the clock was wrong turns stale once the clock is right, because its age
    // is then counted from 1970.
    return std::to_string(now.value_or(0));
}

bool miss_marker_fresh_at(std::string_view content, std::optional<std::uint64_t> now)
{
    if (!is_valid_utf8(content))
        return false;
    auto stamp = parse_stamp(trim_white_space(content));
    if (!stamp)
        return false;
    // Comes after parsing, so a malformed marker is stale even without a usable clock.
    if (!now)
        return true;
    // Unsigned subtraction would wrap to a huge age for a stamp in the future, hence the
    // comparison first.
    std::uint64_t age = *now > *stamp ? *now - *stamp : 0;
    // The limit itself is stale: a stamp of 1000 is fresh at 2592999 and stale at 2593000.
    return age < MISS_MARKER_LIFETIME_SECONDS;
}

bool miss_marker_fresh(std::filesystem::path const& path)
{
    auto content = read_whole_file(path);
    return content && miss_marker_fresh_at(*content, unix_seconds_now());
}

std::string_view image_type(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG"))
        return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // The length is given because the signature starts with a NUL, at which a plain literal would
    // end as an empty prefix that matches everything.
    if (bytes.starts_with(std::string_view("\x00\x00\x01\x00", 4)))
        return "image/x-icon";
    // Comes last, since it scans text where the tests above compare a few fixed bytes.
    if (looks_like_svg(bytes))
        return "image/svg+xml";
    return "image/png";
}

std::string image_data_url(std::string_view bytes)
{
    auto type = image_type(bytes);
    // The length counts the closing NUL: 3 bytes need 5 and 0 bytes need 1. The string is thus
    // never empty when its last character is removed, and libsodium aborts the program if the
    // buffer is smaller.
    std::string base64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(base64.data(), base64.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
        bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoder ends its text with a NUL of its own.
    base64.pop_back();
    return fmt::format("data:{};base64,{}", type, base64);
}

ErrorOr<void> clear_icon_dir()
{
    auto folder = icon_cache_folder();
    if (!folder)
        return {};
    std::error_code error;
    // Looks at the entry itself without following a link, as remove_all does, so a link in the
    // folder's place is removed and its target stays.
    auto status = std::filesystem::symlink_status(*folder, error);
    // Must come before the error test, because a missing folder may set `error` too.
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    // Any other failure leaves the folder's state unknown, and maybe the folder in place.
    if (error)
        return Error::from_string(platform::os_error_text(error), ErrorKind::Io);
    std::filesystem::remove_all(*folder, error);
    if (error)
        return Error::from_string(platform::os_error_text(error), ErrorKind::Io);
    return {};
}

}
