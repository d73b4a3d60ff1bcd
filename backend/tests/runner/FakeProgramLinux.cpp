/*
 * Turns fake steps into a shell script run by "sh -c", and answers the tests' questions about
 * processes through signals and /proc. Each step becomes one piece of shell text, and program
 * joins the pieces in order, so redirections and background jobs of early steps affect the later
 * ones. Text and paths are escaped or quoted before they enter the script, so the shell never
 * interprets them.
 */
#include "RunnerTestSupport.h"

#include <platform/OsError.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

namespace marl::runner::test {

namespace {

using fake::Step;
using Kind = Step::Kind;

// Every byte as an octal escape of printf's format: any byte survives, NUL and quotes included.
std::string printf_bytes(std::string_view bytes)
{
    std::string format = "printf '";
    for (unsigned char c : bytes) {
        // Room for the backslash, three octal digits and the final NUL: byte 0xFF becomes \377.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\%03o", c);
        format += escape;
    }
    return format + "'";
}

// Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text)
{
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

std::string redirect(fake::Stream stream)
{
    return stream == fake::Stream::Err ? " >&2" : "";
}

// The pid is written aside and then renamed, so a test that sees the file never reads a
// half-written pid. The pid argument stays unquoted because the shell must expand $$ or $!.
std::string publish(std::string const& pid, std::filesystem::path const& file)
{
    auto target = shell_quoted(file.string());
    auto aside = shell_quoted(file.string() + ".tmp");
    return "echo " + pid + " > " + aside + " && mv " + aside + " " + target;
}

std::string script_of(Step const& step)
{
    switch (step.kind) {
    case Kind::Write:
        return printf_bytes(step.text) + redirect(step.stream);
    case Kind::Fill:
        // A NUL cannot be part of a shell argument, so NULs come straight from /dev/zero; other
        // bytes are translated from it by tr. The text must hold its one byte.
        if (step.text[0] == '\0')
            return "head -c " + std::to_string(step.count) + " /dev/zero" + redirect(step.stream);
        return "head -c " + std::to_string(step.count) + " /dev/zero | tr '\\0' " + shell_quoted(step.text)
            + redirect(step.stream);
    case Kind::RepeatLine:
        return "yes " + shell_quoted(step.text) + " | head -c " + std::to_string(step.count)
            + redirect(step.stream);
    case Kind::Sleep:
        // Dividing by 1000.0 keeps the fraction: 300 ms becomes "sleep 0.300000".
        return "sleep " + std::to_string(step.count / 1000.0);
    case Kind::Exit:
        return "exit " + step.text;
    case Kind::PublishPid:
        return publish("$$", step.file);
    case Kind::Grandchild:
        // The background sleep inherits the script's output pipe, and $! is its pid, not the
        // shell's.
        return "sleep 60 & " + publish("$!", step.file);
    case Kind::WriteLater:
        // The subshell runs in the background, so the script goes on at once while the subshell
        // keeps the output open.
        return "(sleep " + std::to_string(step.count / 1000.0) + "; " + printf_bytes(step.text) + ") &";
    case Kind::CloseOut:
        return "exec 1>&-";
    case Kind::Environment:
        return "env";
    case Kind::CopyInput:
        return "cat";
    case Kind::WaitForFile:
        // Gives up after 400 waits of 0.05 s, about 20 s, and then goes on with the next step even
        // if the file never came.
        return "i=0; while [ ! -e " + shell_quoted(step.file.string())
            + " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done";
    }
    return {};
}

}

fake::Command fake::program(std::vector<Step> const& steps)
{
    std::string script;
    for (auto const& step : steps) {
        // Steps are parted by a newline, not a semicolon: some end in "&", and "& ;" is a syntax
        // error in sh.
        if (!script.empty())
            script += '\n';
        script += script_of(step);
    }
    return { "sh", { "-c", script } };
}

fake::Command fake::printing_arguments(std::vector<std::string> const& args)
{
    // The last "sh" fills $0. Without it the first argument would land there and be missing from
    // "$@".
    std::vector<std::string> all { "-c", R"(for a in "$@"; do printf '[%s]' "$a"; done)", "sh" };
    all.insert(all.end(), args.begin(), args.end());
    return { "sh", all };
}

bool child_is_gone(ProcessId pid)
{
    // A zombie would still answer signal 0: gone means reaped.
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// Looks up to 1000 times, 10 ms apart, so a process gets about 10 s to end before the answer is
// false.
bool process_has_ended(ProcessId pid)
{
    // Gone, or a zombie that its new parent (whatever runs as process 1 here) may never reap.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        // "pid (name) state ...": the state follows the name's closing parenthesis.
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()
            && (line[close + 2] == 'Z' || line[close + 2] == 'X'))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void end_process(ProcessId pid)
{
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::string missing_program_text()
{
    return platform::os_error_text(ENOENT);
}

// Here a byte that is no valid UTF-8 is expected to come out as the replacement character,
// whichever byte it was.
NotUtf8 not_utf8_block()
{
    return { "\xDB", "\uFFFD" };
}

NotUtf8 not_utf8_square()
{
    return { "\xFE", "\uFFFD" };
}

}
