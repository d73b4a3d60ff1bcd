/*
 * Writes the headless shell's recorded state as one JSON object. The state's table has rows that
 * hold a window and a list of notifications, and the write_value overloads for those two types
 * write them from their own tables. shell_state_to_json starts the walk at the outer record, and
 * describe_shell_state_records describes the same three tables.
 */
#include <records/ShellState.h>

#include <records/FieldTable.h>

namespace marl::records::detail {

constexpr Shape<ShellWindow, 4> SHELL_WINDOW_SHAPE {
    "ShellWindow",
    {
        written_field<&ShellWindow::visible>("visible"),
        written_field<&ShellWindow::minimized>("minimized"),
        written_field<&ShellWindow::maximized>("maximized"),
        written_field<&ShellWindow::focused>("focused"),
    },
};

constexpr Shape<ShellNotification, 2> SHELL_NOTIFICATION_SHAPE {
    "ShellNotification",
    {
        written_field<&ShellNotification::title>("title"),
        written_field<&ShellNotification::body>("body"),
    },
};

// The window is written in place as a nested object, and opened as an array of plain strings. A
// new nested record type here would need a write_value overload of its own.
constexpr Shape<ShellState, 5> SHELL_STATE_SHAPE {
    "ShellState",
    {
        written_field<&ShellState::tooltip>("tooltip"),
        written_field<&ShellState::notifications>("notifications"),
        written_field<&ShellState::opened>("opened"),
        written_field<&ShellState::window>("window"),
        written_field<&ShellState::exit_code>("exitCode"),
    },
};

void write_value(json::Writer& writer, ShellWindow const& window)
{
    write_record(writer, SHELL_WINDOW_SHAPE, window);
}

void write_value(json::Writer& writer, ShellNotification const& notification)
{
    write_record(writer, SHELL_NOTIFICATION_SHAPE, notification);
}

// The outer state comes first, followed by the two records nested in it; a further nested shape
// must be added by hand.
void describe_shell_state_records(json::Writer& writer)
{
    describe_shape(writer, SHELL_STATE_SHAPE);
    describe_shape(writer, SHELL_NOTIFICATION_SHAPE);
    describe_shape(writer, SHELL_WINDOW_SHAPE);
}

}

namespace marl::records {

std::string shell_state_to_json(ShellState const& state)
{
    return detail::record_to_json(detail::SHELL_STATE_SHAPE, state);
}

}
