#include <platform/OsError.h>

#include <core/Utf8.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::platform {
namespace {

std::error_code win32(DWORD code)
{
    return std::error_code(static_cast<int>(code), std::system_category());
}

// Whatever the user's language, a Win32 code's text is UTF-8 on one line, with its number after it.
TEST(OsErrorWindows, Win32TextsAreTrimmedUtf8)
{
    for (DWORD code : { DWORD { ERROR_FILE_NOT_FOUND }, DWORD { ERROR_ACCESS_DENIED },
             DWORD { ERROR_BAD_EXE_FORMAT }, DWORD { ERROR_SHARING_VIOLATION } }) {
        SCOPED_TRACE(code);
        auto text = os_error_text(win32(code));
        EXPECT_TRUE(is_valid_utf8(text)) << testing::PrintToString(text);
        auto suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(text.ends_with(suffix)) << text;
        auto message = text.substr(0, text.size() - suffix.size());
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(message.back(), ' ') << text;
        EXPECT_NE(message, "Unknown error code") << text;
        EXPECT_NE(message, "unknown error") << text;
    }
}

// "%1 is not a valid Win32 application.": a message with an insert is the system's, not a
// stand-in for a code the library could not look up.
TEST(OsErrorWindows, MessagesWithInsertsAreKept)
{
    auto message = os_error_message(win32(ERROR_BAD_EXE_FORMAT));
    EXPECT_NE(message.find("%1"), std::string::npos) << message;
}

TEST(OsErrorWindows, CodesWithoutAMessageAndErrnoValues)
{
    EXPECT_EQ(os_error_text(win32(0x2FFFFFFF)), "unknown error (os error 805306367)");
    // errno values keep the C library's texts.
    EXPECT_EQ(os_error_message(std::error_code(EINVAL, std::generic_category())),
        std::generic_category().message(EINVAL));
}

}
}
