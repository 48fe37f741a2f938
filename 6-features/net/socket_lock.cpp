#include "net/socket_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nlimpl {
namespace {

// The kernel's futex calls work on the word itself: the atomic is that word
// (on ARMv5 its operations are the C runtime's, in place, through the
// kernel's compare-and-swap helper).
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* Word(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

}  // namespace

void SocketLock::WaitAndLock(uint32_t seen) {
    if (seen != kContended) seen = word_.exchange(kContended, std::memory_order_acquire);
    while (seen != kFree) {
        // Returns at once when the word is no longer 2, on a wake-up or a
        // signal: each case looks again.
        syscall(SYS_futex, Word(word_), FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
        seen = word_.exchange(kContended, std::memory_order_acquire);
    }
}

void SocketLock::WakeOne() { syscall(SYS_futex, Word(word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace nlimpl
