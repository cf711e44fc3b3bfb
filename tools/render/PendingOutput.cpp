#include "PendingOutput.h"

#include "Options.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace varnelo::render
{

namespace fs = std::filesystem;

namespace
{
// The temporary paths open right now, in memory set aside before any signal can come: a handler may
// neither allocate nor lock. A slot's path is written before the slot is marked used, and the mark
// is taken back only after the file has been renamed or removed.
constexpr int kSlots = kMaxJobs + 4;
constexpr std::size_t kPathBytes = 4096;
char slotPaths[kSlots][kPathBytes];
std::atomic<int> slotUsed[kSlots];
static_assert (std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

extern "C" void removePartialsAndExit (int signal)
{
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i].load() == 1)
            unlink (slotPaths[i]);
    // A progress bar may be half drawn; end its line so the shell's prompt starts clean.
    if (isatty (STDERR_FILENO) != 0)
    {
        const char newline = '\n';
        [[maybe_unused]] const auto written = write (STDERR_FILENO, &newline, 1);
    }
    _exit (128 + signal);
}

int claimSlot (const std::string& path)
{
    if (path.size() >= kPathBytes)
        return -1;
    for (int i = 0; i < kSlots; ++i)
    {
        int expected = 0;
        // 2 marks a slot being filled in: taken, but not yet a path the handler may remove.
        if (slotUsed[i].compare_exchange_strong (expected, 2))
        {
            std::memcpy (slotPaths[i], path.c_str(), path.size() + 1);
            slotUsed[i].store (1);
            return i;
        }
    }
    return -1;
}

// rename() that keeps an existing target: the kernel's no-replace rename, else a hard link, which
// also refuses an existing name, followed by removing the temporary name.
bool renameKeeping (const fs::path& from, const fs::path& to, std::error_code& ec)
{
#ifdef RENAME_NOREPLACE
    if (renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
    {
        ec = std::error_code (errno, std::generic_category());
        return false;
    }
#endif
    if (link (from.c_str(), to.c_str()) != 0)
    {
        ec = std::error_code (errno, std::generic_category());
        return false;
    }
    unlink (from.c_str());
    return true;
}
} // namespace

void installInterruptHandlers()
{
    struct sigaction action
    {};
    action.sa_handler = removePartialsAndExit;
    sigemptyset (&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&action.sa_mask, signal);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
}

bool PendingOutput::open (const std::string& path, int format, double rate, int channels, std::string& error)
{
    // A hidden name of this process's own that no existing file has, so not the input either.
    target = path;
    std::error_code ec;
    for (int attempt = 0; partial.empty() || fs::exists (fs::symlink_status (partial, ec)); ++attempt)
        partial = target.parent_path()
                  / ("." + target.filename().string() + ".partial-" + std::to_string (getpid()) + "-"
                     + std::to_string (attempt));

    // Known to the handler before the file exists, so that no moment leaves it behind.
    slot = claimSlot (fs::absolute (partial, ec).string());
    if (slot < 0)
    {
        error = "cannot write '" + path + "': the path is too long";
        partial.clear();
        return false;
    }
    if (! writer.open (partial.string(), format, rate, channels, error))
    {
        error = "cannot write '" + path + "': " + error;
        forget();
        partial.clear();
        return false;
    }
    return true;
}

bool PendingOutput::commit (std::string& error, bool replace)
{
    if (! writer.close())
    {
        error = "writing '" + target.string() + "' failed (disk full?)";
        return false;
    }
    std::error_code ec;
    if (replace)
        fs::rename (partial, target, ec);
    else
        renameKeeping (partial, target, ec);
    if (ec)
    {
        error = ec == std::errc::file_exists ? "'" + target.string() + "' exists (--overwrite replaces it)"
                                             : "cannot write '" + target.string() + "': " + ec.message();
        return false;
    }
    committed = true;
    forget();
    return true;
}

void PendingOutput::forget() noexcept
{
    if (slot >= 0)
        slotUsed[slot].store (0);
    slot = -1;
}

PendingOutput::~PendingOutput()
{
    if (! committed && ! partial.empty())
    {
        writer.close();
        std::error_code ec;
        fs::remove (partial, ec);
    }
    forget();
}

} // namespace varnelo::render
