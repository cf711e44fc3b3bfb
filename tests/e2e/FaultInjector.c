// A preloaded library (LD_PRELOAD) that makes the renderer's file operations fail where a test says,
// as a full disk, a failing disk or an unusual filesystem would. libsndfile writes through write()
// and moves with lseek() (strace shows no pwrite or stdio), and the renderer itself calls fsync,
// close, rename, renameat2 and link: these are the calls taken over.
//
//   VARNELO_FAULTS       comma-separated CALL:ERRNO[:SKIP]; CALL is write, fsync, close, rename,
//                        renameat2 or link; ERRNO one of ENOSPC, EIO, EINVAL, EPERM, EXDEV, EFBIG.
//                        The first SKIP matching calls succeed (default 0), every later one fails.
//   VARNELO_FAULT_PATH   only calls on paths containing this text match (for write, fsync and
//                        close: the path the descriptor was opened at). Unset: nothing matches.
//   VARNELO_FAULT_BYTES  a disk with this many bytes free for matching files: a write that would
//                        grow them past it writes what fits, the next fails with ENOSPC. Writes
//                        within what a file already holds (a header rewritten) take no space.
//   VARNELO_INTERRUPT_RENAME  "before" or "after": a matching rename() is interrupted by SIGINT
//                        just before or just after it is done (as a Ctrl-C at that moment).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum
{
    kWrite,
    kFsync,
    kClose,
    kRename,
    kRenameat2,
    kLink,
    kCalls
};
static const char* const callNames[kCalls] = { "write", "fsync", "close", "rename", "renameat2", "link" };

static int faultErrno[kCalls];
static long faultSkip[kCalls];
static const char* pathPattern;
static int diskLimited;
static int interruptRename; // 0 none, 1 before, 2 after
static long long bytesFree;

static ssize_t (*realWrite) (int, const void*, size_t);
static int (*realFsync) (int);
static int (*realClose) (int);
static int (*realRename) (const char*, const char*);
static int (*realRenameat2) (int, const char*, int, const char*, unsigned int);
static int (*realLink) (const char*, const char*);

static int errnoNamed (const char* name)
{
    static const struct
    {
        const char* name;
        int value;
    } known[] = { { "ENOSPC", ENOSPC }, { "EIO", EIO },     { "EINVAL", EINVAL },
                  { "EPERM", EPERM },   { "EXDEV", EXDEV }, { "EFBIG", EFBIG } };
    for (size_t i = 0; i < sizeof (known) / sizeof (known[0]); ++i)
        if (strcmp (name, known[i].name) == 0)
            return known[i].value;
    return 0;
}

__attribute__ ((constructor)) static void setUp (void)
{
    realWrite = dlsym (RTLD_NEXT, "write");
    realFsync = dlsym (RTLD_NEXT, "fsync");
    realClose = dlsym (RTLD_NEXT, "close");
    realRename = dlsym (RTLD_NEXT, "rename");
    realRenameat2 = dlsym (RTLD_NEXT, "renameat2");
    realLink = dlsym (RTLD_NEXT, "link");

    pathPattern = getenv ("VARNELO_FAULT_PATH");
    const char* bytes = getenv ("VARNELO_FAULT_BYTES");
    if (bytes != NULL)
    {
        diskLimited = 1;
        bytesFree = atoll (bytes);
    }
    const char* interrupt = getenv ("VARNELO_INTERRUPT_RENAME");
    if (interrupt != NULL)
        interruptRename = strcmp (interrupt, "before") == 0 ? 1 : (strcmp (interrupt, "after") == 0 ? 2 : 0);
    const char* faults = getenv ("VARNELO_FAULTS");
    if (faults == NULL)
        return;
    char spec[512];
    snprintf (spec, sizeof (spec), "%s", faults);
    char* save = NULL;
    for (char* entry = strtok_r (spec, ",", &save); entry != NULL; entry = strtok_r (NULL, ",", &save))
    {
        char* call = entry;
        char* code = strchr (call, ':');
        if (code == NULL)
            continue;
        *code++ = '\0';
        char* skip = strchr (code, ':');
        if (skip != NULL)
            *skip++ = '\0';
        for (int i = 0; i < kCalls; ++i)
            if (strcmp (call, callNames[i]) == 0)
            {
                faultErrno[i] = errnoNamed (code);
                faultSkip[i] = skip != NULL ? atol (skip) : 0;
            }
    }
}

static int pathMatches (const char* path)
{
    return pathPattern != NULL && path != NULL && strstr (path, pathPattern) != NULL;
}

static int descriptorMatches (int fd)
{
    char link[64], path[4096];
    snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    const ssize_t length = readlink (link, path, sizeof (path) - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    return pathMatches (path);
}

// Whether this matching call fails; sets errno when it does. Workers of a batch call at once.
static int fails (int call)
{
    if (faultErrno[call] == 0)
        return 0;
    if (__atomic_sub_fetch (&faultSkip[call], 1, __ATOMIC_SEQ_CST) >= 0)
        return 0;
    errno = faultErrno[call];
    return 1;
}

ssize_t write (int fd, const void* data, size_t count)
{
    if ((faultErrno[kWrite] != 0 || diskLimited) && descriptorMatches (fd))
    {
        if (fails (kWrite))
            return -1;
        if (diskLimited)
        {
            struct stat status;
            const off_t position = lseek (fd, 0, SEEK_CUR);
            long long growth = 0;
            if (fstat (fd, &status) == 0 && position >= 0)
                growth = (long long) position + (long long) count - (long long) status.st_size;
            if (growth > 0)
            {
                const long long left = __atomic_fetch_sub (&bytesFree, growth, __ATOMIC_SEQ_CST);
                if (left < growth)
                {
                    const long long fits = left > 0 ? left : 0;
                    __atomic_store_n (&bytesFree, 0, __ATOMIC_SEQ_CST);
                    const size_t possible = count - (size_t) (growth - fits);
                    if (possible == 0)
                    {
                        errno = ENOSPC;
                        return -1;
                    }
                    count = possible;
                }
            }
        }
    }
    return realWrite (fd, data, count);
}

int fsync (int fd)
{
    if (faultErrno[kFsync] != 0 && descriptorMatches (fd) && fails (kFsync))
        return -1;
    return realFsync (fd);
}

int close (int fd)
{
    // A failing close still closes, as the kernel's does.
    if (faultErrno[kClose] != 0 && descriptorMatches (fd) && fails (kClose))
    {
        const int saved = errno;
        realClose (fd);
        errno = saved;
        return -1;
    }
    return realClose (fd);
}

int rename (const char* from, const char* to)
{
    const int matches = pathMatches (from) || pathMatches (to);
    if (faultErrno[kRename] != 0 && matches && fails (kRename))
        return -1;
    if (matches && interruptRename == 1)
        raise (SIGINT);
    const int result = realRename (from, to);
    if (matches && interruptRename == 2)
        raise (SIGINT);
    return result;
}

int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (faultErrno[kRenameat2] != 0 && (pathMatches (from) || pathMatches (to)) && fails (kRenameat2))
        return -1;
    return realRenameat2 (fromFolder, from, toFolder, to, flags);
}

int link (const char* from, const char* to)
{
    if (faultErrno[kLink] != 0 && (pathMatches (from) || pathMatches (to)) && fails (kLink))
        return -1;
    return realLink (from, to);
}
