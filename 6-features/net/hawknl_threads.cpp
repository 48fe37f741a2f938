// Threads and mutexes over std::thread and std::mutex.
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/hawknl_internal.h"

using namespace nlimpl;

namespace {

// Threads the caller will join, with the value their function returns.
struct JoinableThread {
    std::thread thread;
    // Shared between the running thread, which stores its function's return value here, and this
    // record, so nlThreadJoin can read the value after the thread has ended.
    std::shared_ptr<void*> result;
};
std::mutex gThreadsLock;
std::map<NLthreadID, JoinableThread> gThreads;
// Ids start at 1 and advance only after a thread has started, so a failed create uses up no id.
NLthreadID gNextThread = 1;

}  // namespace

struct NLmutexRecord {
    std::mutex mutex;
};

NLthreadID nlThreadCreate(NLThreadFunc func, void* data, NLboolean joinable) {
    if (func == nullptr) return Fail(NL_NULL_POINTER);
    std::lock_guard<std::mutex> guard(gThreadsLock);
    const NLthreadID id = gNextThread;
    try {
        if (!joinable) {
            // Detached threads get no record, so nlThreadJoin on the id returned for them fails
            // with NL_INVALID_THREAD.
            std::thread([func, data] { func(data); }).detach();
        } else {
            // The record first: a running thread that could not be recorded
            // could be neither joined nor let go, and its std::thread would
            // end the program.
            auto result = std::make_shared<void*>(nullptr);
            const auto record = gThreads.emplace(id, JoinableThread{std::thread(), result}).first;
            try {
                record->second.thread = std::thread([func, data, result] { *result = func(data); });
            } catch (...) {
                gThreads.erase(record);
                throw;
            }
        }
    } catch (const std::system_error& e) {
        // A thread that cannot be started throws std::system_error; its code becomes the system
        // error.
        return FailSystem(e.code().value());
    } catch (const std::bad_alloc&) {
        return Fail(NL_OUT_OF_MEMORY);
    }
    ++gNextThread;
    return id;
}

NLboolean nlThreadJoin(NLthreadID id, void** status) {
    JoinableThread joined;
    {
        std::lock_guard<std::mutex> guard(gThreadsLock);
        const auto it = gThreads.find(id);
        if (it == gThreads.end()) return FailBool(NL_INVALID_THREAD);
        // The record leaves the map under the lock, so a second join of the same id fails. The
        // wait for the thread happens after the lock is released, so other creates and joins are
        // not held up.
        joined = std::move(it->second);
        gThreads.erase(it);
    }
    joined.thread.join();
    if (status != nullptr) *status = *joined.result;
    return NL_TRUE;
}

NLboolean nlMutexInit(NLmutex* mutex) {
    if (mutex == nullptr) return FailBool(NL_NULL_POINTER);
    *mutex = new NLmutexRecord;
    return NL_TRUE;
}

NLboolean nlMutexLock(NLmutex* mutex) {
    if (mutex == nullptr || *mutex == nullptr) return FailBool(NL_NULL_POINTER);
    (*mutex)->mutex.lock();
    return NL_TRUE;
}

NLboolean nlMutexUnlock(NLmutex* mutex) {
    if (mutex == nullptr || *mutex == nullptr) return FailBool(NL_NULL_POINTER);
    (*mutex)->mutex.unlock();
    return NL_TRUE;
}

NLboolean nlMutexDestroy(NLmutex* mutex) {
    if (mutex == nullptr || *mutex == nullptr) return FailBool(NL_NULL_POINTER);
    // Clearing the handle makes later calls through this same NLmutex fail with NL_NULL_POINTER.
    delete *mutex;
    *mutex = nullptr;
    return NL_TRUE;
}
