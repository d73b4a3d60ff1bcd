#include <platform/StopSignal.h>

#include <platform/FileDescriptorLinux.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace marl::platform {

namespace {

// The write end of the pipe through which the handler hands the signal over. A handler, rather
// than blocked signals, because libraries may have started threads of their own before we could
// block anything, and such a thread would take the default action: death. A handler can reach
// nothing but a static.
int s_stop_pipe = -1;

extern "C" void on_stop_signal(int)
{
    char byte = 1;
    int saved = errno;
    [[maybe_unused]] auto written = ::write(s_stop_pipe, &byte, 1);
    errno = saved;
}

Error setup_failed(int error_number)
{
    return Error::formatted(
        ErrorKind::Io, "couldn't set up the stop signals: {}", std::strerror(error_number));
}

}

struct StopSignal::State {
    FileDescriptor reader;
    FileDescriptor writer;
};

StopSignal::StopSignal(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// The handlers stay: the pipe they write to is gone, so a later signal's write fails quietly.
StopSignal::~StopSignal()
{
    s_stop_pipe = -1;
}

ErrorOr<std::unique_ptr<StopSignal>> StopSignal::install()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return setup_failed(errno);
    auto state = std::make_unique<State>();
    state->reader.reset(ends[0]);
    state->writer.reset(ends[1]);
    s_stop_pipe = state->writer.get();
    struct sigaction action { };
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return setup_failed(errno);
    return std::unique_ptr<StopSignal>(new StopSignal(std::move(state)));
}

void StopSignal::wait()
{
    char byte = 0;
    while (::read(m_state->reader.get(), &byte, 1) < 0 && errno == EINTR) { }
}

}
