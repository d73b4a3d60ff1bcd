#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marl {

// A native window's handle as neutral code carries it (an HWND on Windows); 0 is none.
using NativeWindow = std::uintptr_t;

// Where back-end events go: every window of the application. The shell implements it;
// the runner and the icon refetch send through it without knowing the transport.
class EventSink {
public:
    virtual ~EventSink() = default;

    // Sends `payload` (compact JSON text) as the event `name` to every window.
    // Best-effort: a failure to deliver is the sink's own business.
    virtual void emit(std::string_view name, std::string payload) = 0;

    // The window that a prompt of the system (for administrator rights) is shown in front of, so
    // that it is not hidden behind ours; 0 for none. Any thread.
    virtual NativeWindow prompt_owner() const { return 0; }
};

}
