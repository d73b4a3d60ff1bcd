/*
 * Converts text between UTF-8 and UTF-16, with ICU doing the work for whatever is not plain ASCII.
 * Each direction has a strict form that reports ill-formed input and a replacing form that returns
 * a plain string. Output buffers are sized for the worst case first and cut to the real length
 * afterwards.
 */
#include <platform/Utf16.h>

#include <core/Utf8.h>

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <type_traits>

namespace marl::platform {

namespace {

constexpr UChar32 REPLACEMENT_CHARACTER = 0xFFFD;

// ICU counts in int32_t; texts this long do not occur in a registry.
bool fits_icu(std::size_t size)
{
    // A third of the range, because convert_to_utf8 makes a buffer of three bytes per unit:
    // 715827882 units give 2147483646 bytes, which still fits int32_t.
    return size <= static_cast<std::size_t>(INT32_MAX) / 3;
}

}

ErrorOr<std::u16string> to_utf16(std::string_view utf8)
{
    if (is_ascii(utf8))
        return std::u16string(utf8.begin(), utf8.end());
    if (!fits_icu(utf8.size()))
        return Error::from_string("text too long for UTF-16", ErrorKind::InvalidArgument);
    // Every UTF-8 byte gives at most one UTF-16 unit.
    std::u16string result(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(result.data(), static_cast<int32_t>(result.size()), &length, utf8.data(),
        static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return Error::from_string("invalid UTF-8", ErrorKind::InvalidArgument);
    // Drops the unused tail: the two bytes of "é" reserved two units and filled one.
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::u16string to_utf16_replacing(std::string_view utf8)
{
    // The strict attempt comes first, so well-formed text skips the lossy decoding.
    auto converted = to_utf16(utf8);
    if (converted.is_error())
        converted = to_utf16(decode_utf8_lossy(utf8));
    // Only a text too long for UTF-16 fails twice.
    return converted.is_error() ? std::u16string {} : converted.release_value();
}

namespace {

ErrorOr<std::string> convert_to_utf8(std::u16string_view utf16, UChar32 substitute)
{
    if (is_ascii(utf16)) {
        std::string result(utf16.size(), '\0');
        for (std::size_t i = 0; i < utf16.size(); ++i)
            result[i] = static_cast<char>(utf16[i]);
        return result;
    }
    if (!fits_icu(utf16.size()))
        return Error::from_string("text too long for UTF-8", ErrorKind::InvalidArgument);
    // Every UTF-16 unit gives at most three UTF-8 bytes (a pair gives four for two units).
    std::string result(utf16.size() * 3, '\0');
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, utf16.data(),
        static_cast<int32_t>(utf16.size()), substitute, &substitutions, &status);
    // A result that fills the buffer exactly, as the three bytes of "€" do, leaves no room for a
    // terminator; ICU gives only a warning for that, which U_FAILURE does not count.
    if (U_FAILURE(status))
        return Error::from_string("invalid UTF-16", ErrorKind::InvalidArgument);
    result.resize(static_cast<std::size_t>(length));
    return result;
}

}

ErrorOr<std::string> to_utf8(std::u16string_view utf16)
{
    // U_SENTINEL tells ICU to substitute nothing, so an unpaired surrogate makes the conversion
    // fail.
    return convert_to_utf8(utf16, U_SENTINEL);
}

std::string to_utf8_replacing(std::u16string_view utf16)
{
    auto result = convert_to_utf8(utf16, REPLACEMENT_CHARACTER);
    return result.is_error() ? std::string {} : result.release_value();
}

}
