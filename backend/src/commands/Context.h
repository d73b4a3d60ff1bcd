#pragma once

#include <commands/RequestTable.h>
#include <core/AppHandle.h>
#include <core/Error.h>
#include <runtime/Task.h>

#include <memory>
#include <string>

namespace marl::runtime {
class Runtime;
}

namespace marl::commands {

// What a command's body gets: its arguments, the application handle and the run time.
struct Context {
    runtime::Runtime& runtime;
    std::shared_ptr<AppHandle> app;
    Arguments args;
};

// A command's body answers its JSON text, or one error text for the user.
using Body = runtime::Task<ErrorOr<std::string>> (*)(Context context);

}
