#pragma once

#include <string>
#include <string_view>

namespace marl {

// Where back-end events go: every window of the application. The shell implements it;
// the runner and the icon refetch send through it without knowing the transport.
class EventSink {
public:
    virtual ~EventSink() = default;

    // Sends `payload` (compact JSON text) as the event `name` to every window.
    // Best-effort: a failure to deliver is the sink's own business.
    virtual void emit(std::string_view name, std::string payload) = 0;
};

}
