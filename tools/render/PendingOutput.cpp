#include "PendingOutput.h"

#include "Options.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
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

// What a slot's path is: a temporary file of ours, removed whatever it holds, or an output's name
// reserved by an empty file, removed only while it is still empty (a render renamed over it, the
// name holds the finished file, which stays).
enum class SlotKind : char
{
    partial,
    reservation
};
SlotKind slotKinds[kSlots];

extern "C" void removePartialsAndExit (int signal)
{
    for (int i = 0; i < kSlots; ++i)
    {
        if (slotUsed[i].load() != 1)
            continue;
        struct stat status
        {};
        if (slotKinds[i] == SlotKind::partial
            || (lstat (slotPaths[i], &status) == 0 && S_ISREG (status.st_mode) && status.st_size == 0))
            unlink (slotPaths[i]);
    }
    // A progress bar may be half drawn; end its line so the shell's prompt starts clean.
    if (isatty (STDERR_FILENO) != 0)
    {
        const char newline = '\n';
        [[maybe_unused]] const auto written = write (STDERR_FILENO, &newline, 1);
    }
    // The user sent the others; this one needs saying (`| head -1` closed the output).
    if (signal == SIGPIPE)
    {
        static const char message[] = "varnelo-render: error: the output pipe was closed; stopped, unfinished "
                                      "files removed\n";
        [[maybe_unused]] const auto written = write (STDERR_FILENO, message, sizeof (message) - 1);
    }
    _exit (128 + signal);
}

int claimSlot (const std::string& path, SlotKind kind = SlotKind::partial)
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
            slotKinds[i] = kind;
            slotUsed[i].store (1);
            return i;
        }
    }
    return -1;
}

void releaseSlot (int slot) noexcept
{
    if (slot >= 0)
        slotUsed[slot].store (0);
}

std::error_code lastError()
{
    return std::error_code (errno, std::generic_category());
}

// The name, made empty and ours by O_EXCL, is taken over by rename(), which may replace only that.
// The handlers know the name from before it is made until the rename is through, and remove it only
// while it is empty, so an interruption at any moment leaves either the finished file or nothing.
// One window stays: should the process be killed without a chance to clean up (SIGKILL, a crash)
// between the two, an empty file is left under the name. Another program that replaced the empty
// file in that moment would lose its file.
bool renameOverReservation (const fs::path& from, const fs::path& to, std::error_code& ec)
{
    std::error_code ignored;
    const int slot = claimSlot (fs::absolute (to, ignored).string(), SlotKind::reservation);
    const int reserved = open (to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (reserved < 0)
    {
        ec = lastError();
        releaseSlot (slot);
        return false;
    }
    struct stat mine
    {};
    fstat (reserved, &mine);
    close (reserved);
    if (rename (from.c_str(), to.c_str()) == 0)
    {
        releaseSlot (slot);
        return true;
    }
    ec = lastError();
    struct stat now
    {};
    if (lstat (to.c_str(), &now) == 0 && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino)
        unlink (to.c_str());
    releaseSlot (slot);
    return false;
}

// rename() that keeps an existing target: the kernel's no-replace rename, else a hard link, which
// also refuses an existing name, followed by removing the temporary name; on filesystems with neither
// (exFAT and FAT through FUSE, some network shares) the name is reserved first.
bool renameKeeping (const fs::path& from, const fs::path& to, std::error_code& ec)
{
#ifdef RENAME_NOREPLACE
    if (renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
    {
        ec = lastError();
        return false;
    }
#endif
    if (link (from.c_str(), to.c_str()) == 0)
    {
        unlink (from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
    {
        ec = lastError();
        return false;
    }
    return renameOverReservation (from, to, ec);
}

// The temporary name beside `target`: hidden, of this process, and within the folder's limit on
// a name's length, the output's own name shortened to make room (at a character's boundary).
fs::path partialName (const fs::path& target, int attempt)
{
    const auto folder = target.parent_path().empty() ? fs::path (".") : target.parent_path();
    long limit = pathconf (folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const auto suffix = ".partial-" + std::to_string (getpid()) + "-" + std::to_string (attempt);
    auto base = target.filename().string();
    const auto room = static_cast<std::size_t> (std::max (1L, limit - 1 - static_cast<long> (suffix.size())));
    if (base.size() > room)
    {
        base.resize (room);
        while (! base.empty() && (static_cast<unsigned char> (base.back()) & 0xc0) == 0x80)
            base.pop_back();
        if (! base.empty() && (static_cast<unsigned char> (base.back()) & 0x80) != 0)
            base.pop_back(); // the lead byte of the character cut
    }
    return target.parent_path() / ("." + base + suffix);
}
} // namespace

void installInterruptHandlers()
{
    struct sigaction action
    {};
    action.sa_handler = removePartialsAndExit;
    sigemptyset (&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaddset (&action.sa_mask, signal);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaction (signal, &action, nullptr);
    // Past the size limit a write fails with EFBIG, reported like a full disk, and the batch goes on.
    signal (SIGXFSZ, SIG_IGN);
}

bool PendingOutput::open (const std::string& path, int format, double rate, int channels, std::string& error,
                          std::uint64_t limitBytes)
{
    // A hidden name of this process's own that no existing file has, so not the input either.
    target = path;
    std::error_code ec;
    for (int attempt = 0; partial.empty() || fs::exists (fs::symlink_status (partial, ec)); ++attempt)
        partial = partialName (target, attempt);

    // Known to the handler before the file exists, so that no moment leaves it behind.
    slot = claimSlot (fs::absolute (partial, ec).string());
    if (slot < 0)
    {
        error = "cannot write " + quotedName (path) + ": the path is too long";
        partial.clear();
        return false;
    }
    if (! writer.open (partial.string(), format, rate, channels, error, limitBytes))
    {
        error = "cannot write " + quotedName (path) + ": " + error;
        forget();
        partial.clear();
        return false;
    }
    writer.name = path;
    return true;
}

bool PendingOutput::commit (std::string& error, bool replace)
{
    std::string reason;
    if (! writer.close())
    {
        error = "writing " + quotedName (target.string()) + " failed: " + writer.errorText();
        return false;
    }
    if (! writer.verify (reason))
    {
        error = "writing " + quotedName (target.string()) + " failed (disk full?): " + reason + "; nothing was replaced";
        return false;
    }
    std::error_code ec;
    if (replace)
    {
        if (rename (partial.c_str(), target.c_str()) != 0)
            ec = lastError();
    }
    else
        renameKeeping (partial, target, ec);
    if (ec)
    {
        error = ec == std::errc::file_exists ? quotedName (target.string()) + " exists (--overwrite replaces it)"
                                             : "cannot write " + quotedName (target.string()) + ": " + ec.message();
        return false;
    }
    committed = true;
    forget();
    return true;
}

void PendingOutput::forget() noexcept
{
    releaseSlot (slot);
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
