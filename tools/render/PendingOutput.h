// An output file written under a temporary name beside its real one, which it takes only when
// complete and read back whole: a failed render never leaves a broken file or destroys an older one.
// Should the process be interrupted (SIGINT, SIGTERM, SIGHUP) or its output pipe close (SIGPIPE), the
// handler removes every temporary file still open.
#pragma once

#include "AudioFiles.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnelo::render
{

// Installs the handlers that remove open temporary outputs and end the process with 128 + the signal
// (130 for SIGINT, 143 for SIGTERM, 141 with an error line for SIGPIPE). A file that passes the size
// limit (ulimit -f) fails as a full disk does, instead of SIGXFSZ ending the process. Call once,
// before the first output is opened.
void installInterruptHandlers();

class PendingOutput
{
public:
    PendingOutput() = default;
    ~PendingOutput();
    PendingOutput (const PendingOutput&) = delete;
    PendingOutput& operator= (const PendingOutput&) = delete;

    // Creates the temporary file; false, with a one-line reason, when it cannot be created.
    bool open (const std::string& path, int format, double rate, int channels, std::string& error,
               std::uint64_t limitBytes = AudioWriter::kClassicLimitBytes);

    // Closes the file, reads it back (AudioWriter::verify) and gives it its real name. With `replace`
    // false an existing file of that name is kept and the commit fails, even when the file appeared
    // while this one was being written, on filesystems without hard links too.
    bool commit (std::string& error, bool replace = true);

    AudioWriter writer;

private:
    void forget() noexcept;

    std::filesystem::path target, partial;
    int slot = -1;
    bool committed = false;
};

} // namespace varnelo::render
