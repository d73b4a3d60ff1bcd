#include "CommandTestSupport.h"

#include <commands/DesktopCommands.h>

using marl::test::ok;

namespace {

class DesktopCommands : public marl::test::CommandTest {
protected:
    std::string state() const { return m_app->state_json(); }
};

TEST_F(DesktopCommands, TooltipCountsTheUpdates)
{
    struct Case {
        std::uint32_t count;
        char const* tooltip;
    };
    Case const cases[] = {
        { 0, "Marl" },
        { 1, "Marl - 1 update available" },
        { 2, "Marl - 2 updates available" },
        { 4294967295, "Marl - 4294967295 updates available" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(call("set_update_count", "{\"count\":" + std::to_string(c.count) + "}"), ok("null"));
        EXPECT_NE(state().find(std::string("\"tooltip\":\"") + c.tooltip + "\""), std::string::npos)
            << state();
    }
}

TEST_F(DesktopCommands, NotifyPassesTextsUnchanged)
{
    EXPECT_EQ(call("notify", R"({"title":"","body":""})"), ok("null"));
    EXPECT_EQ(call("notify", R"({"title":"Done","body":"<b>1</b> & \"2\""})"), ok("null"));
    EXPECT_NE(state().find(
                  R"("notifications":[{"title":"","body":""},{"title":"Done","body":"<b>1</b> & \"2\""}])"),
        std::string::npos)
        << state();
}

TEST_F(DesktopCommands, PickerAnswersThePathOrNull)
{
    EXPECT_EQ(call("pick_installer"), ok("null"));
    m_app->queue_dialog_answer(std::string("C:\\Setup\\tool.msi"));
    EXPECT_EQ(call("pick_installer"), ok(R"("C:\\Setup\\tool.msi")"));
    m_app->queue_dialog_answer(std::nullopt);
    EXPECT_EQ(call("pick_installer"), ok("null"));
    // A path that is not valid text would come back with U+FFFD in it, naming no file.
    m_app->queue_dialog_answer(std::string("/tmp/caf\xE9.msi"));
    EXPECT_EQ(call("pick_installer"), ok("null"));
}

}
