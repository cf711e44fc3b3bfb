// Text as one word for the shell: in single quotes, with any single quote inside closed, escaped and
// reopened. The tests build command lines from scratch paths and arguments that may hold spaces.
#pragma once

#include <string>

namespace testing_support
{
inline std::string quoted (const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}
} // namespace testing_support
