/*
 * Checks that a notification's body is escaped so that markup shows as typed, and that a notifier
 * whose set-up failed can still be used.
 */
#include <desktop/Notifications.h>

#include <gtest/gtest.h>

namespace {

TEST(Notification, ShowsTheBodyAsTyped)
{
    struct Case {
        std::string_view body;
        std::string_view markup;
    };
    // The lone byte FF is not valid UTF-8 and becomes the three bytes of U+FFFD, the replacement
    // character.
    constexpr Case cases[] = {
        { "Marl 1.0.0 is ready to install.", "Marl 1.0.0 is ready to install." },
        { "<b>bold</b> & <a href=\"x\">link</a>",
            "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;link&lt;/a&gt;" },
        { "it's", "it&apos;s" },
        { "", "" },
        { "bad \xff byte", "bad \xEF\xBF\xBD byte" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(marl::desktop::notification_body(c.body), c.markup) << c.body;
}

TEST(Notifier, AFailedSetUpLeavesANotifierThatDropsWhatItIsGiven)
{
    // The notification library refuses an empty application name.
    auto notifier = marl::desktop::Notifier::create("");
    // A failed set-up still gives an object, so show can be called without a null check.
    ASSERT_NE(notifier, nullptr);
    EXPECT_FALSE(notifier->available());
    notifier->show("title", "body");
}

}
