// Reading environment variables through a function object, so the readers
// that look at a few of them can be given a made-up environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The value of a variable, or none when it is not set (set but empty is "").
using Environment = std::function<std::optional<std::string>(const char* name)>;

Environment process_environment();
