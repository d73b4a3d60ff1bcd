#pragma once

#include <commands/Resolver.h>
#include <core/AppHandle.h>
#include <json/Value.h>

#include <memory>
#include <string>
#include <variant>

namespace marl::commands {

// The raw bytes of a call whose payload is not a JSON object. No command accepts one.
struct BytesPayload {
    std::string bytes;
};

// The arguments object (always a JSON object), or raw bytes.
using Payload = std::variant<json::Value, BytesPayload>;

// One call of a command, as a transport hands it over. Moved, never copied, into its task.
struct Call {
    std::string name;
    Payload payload;
    std::shared_ptr<AppHandle> app;
    Resolver resolver;
};

}
