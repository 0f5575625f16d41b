// The process's own environment.
#include "settings/environment.h"

#include <cstdlib>

// The returned function asks the environment anew on each call and copies what it finds.
Environment process_environment()
{
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}
