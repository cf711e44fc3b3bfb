/*
 * Defines the POSIX lock functions in the executable itself, so that calls resolved through the
 * dynamic linker arrive here first. Each wrapper adds one to a counter of the calling thread and
 * forwards to the next definition, whose result it returns unchanged. The counter only grows, so
 * callers compare two readings.
 */
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
// Being thread-local, it needs no synchronisation, and locks taken by other threads never show up
// in a reading.
thread_local std::size_t locks = 0;

using MutexFunction = int (*) (pthread_mutex_t*);
using RwLockFunction = int (*) (pthread_rwlock_t*);

MutexFunction nextMutexLock = nullptr;
MutexFunction nextMutexTryLock = nullptr;
RwLockFunction nextReadLock = nullptr;
RwLockFunction nextWriteLock = nullptr;

// The C library's definitions, found behind this executable's own. Resolved once at start-up (the
// lookup itself may allocate) and again on demand for calls made before that.
template <typename Function> Function next (Function& cache, const char* name) noexcept
{
    if (cache == nullptr)
        cache = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cache;
}

[[maybe_unused]] const bool resolved = [] {
    next (nextMutexLock, "pthread_mutex_lock");
    next (nextMutexTryLock, "pthread_mutex_trylock");
    next (nextReadLock, "pthread_rwlock_rdlock");
    next (nextWriteLock, "pthread_rwlock_wrlock");
    return true;
}();
} // namespace

std::size_t plugin_test::locksOnThisThread() noexcept
{
    return locks;
}

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        ++locks;
        return next (nextMutexLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Attempts are counted before the outcome is known, so a try-lock that fails with a busy
        // mutex counts too.
        ++locks;
        return next (nextMutexTryLock, "pthread_mutex_trylock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        ++locks;
        return next (nextReadLock, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        ++locks;
        return next (nextWriteLock, "pthread_rwlock_wrlock") (lock);
    }
}
