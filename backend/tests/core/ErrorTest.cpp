/*
 * Checks ErrorOr through small functions: sum_digits unwraps two parse_digit results with TRY,
 * which returns early on an error, and boxed returns a value that cannot be copied.
 */
#include <core/Error.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

marl::ErrorOr<int> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return marl::Error::formatted("not a digit: `{}`", c);
    return c - '0';
}

marl::ErrorOr<int> sum_digits(char a, char b)
{
    auto x = TRY(parse_digit(a));
    auto y = TRY(parse_digit(b));
    return x + y;
}

marl::ErrorOr<std::unique_ptr<int>> boxed(int v)
{
    return std::make_unique<int>(v);
}

}

TEST(ErrorOr, TryPropagatesTheFirstError)
{
    EXPECT_EQ(sum_digits('3', '4').value(), 7);
    // Both characters are bad; the message naming `x` shows that the first failure is the one
    // returned.
    auto failed = sum_digits('x', 'y');
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "not a digit: `x`");
}

TEST(ErrorOr, HoldsMoveOnlyValues)
{
    auto result = boxed(5);
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(*result.release_value(), 5);
}
