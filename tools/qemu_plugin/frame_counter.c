/*
 * Instructions per presented frame of an ARM program under qemu-user, and
 * what its sound thread costs, for tools/measure_frames.py --arch gp2x.
 *
 * Every translated block gets an execution callback. The main thread's
 * blocks (vCPU 0) are counted into the frame in progress; a new frame begins
 * at each entry of the frame-present function, so a frame is the game's
 * update and drawing and the present before it. Two kinds of function are
 * counted apart with everything they call: the PC backend's emulation (the
 * device does those register accesses in hardware) and the frame limiter's
 * spin (the device sleeps instead). What a function calls is followed with
 * a shadow stack of return addresses: a block ending in a call pushes the
 * address after it, a block starting at the address on top pops it.
 *
 * The main thread's loads and stores in the upper memory are counted too,
 * per frame and per block, in the counted region only: on the device that
 * memory is uncached, so each of them is a bus transaction of its own. The
 * upper memory is the emulation's reservation of it, known by its size: the
 * first anonymous mmap2 of that size. A call of a register function (the
 * seam's reads and writes of the display controller's and the blitter's
 * registers, whose work is emulation) counts as one uncached load or store,
 * as the device's register access would: a blit costs the processor the
 * register writes that start it and the reads that wait for it.
 *
 * The sound thread is the thread that enters the sound-thread function
 * (SDL's audio loop); from there on everything it runs counts, in buffers:
 * a buffer begins at each entry of the buffer function (the mixer's
 * callback), and is a music buffer if it entered the music function (the
 * MP3 glue). Left out with what they call, followed as above: the output
 * functions (the PC sound driver's write of its file and its pacing
 * sleep; the device's driver is one write() a buffer). What other threads
 * run, and the sound thread before it enters its function, is only summed.
 *
 * Arguments: config=FILE, tbs=FILE, frames=FILE, sound=FILE.
 * The config holds lines "code ADDR" (the lowest address of the program's
 * executable segments, which gives its load bias), "upper SIZE" (the size
 * of the upper memory's reservation), and function entries "frame",
 * "emulation", "register-read", "register-write", "spin", "sound",
 * "buffer", "music" and "output" with an ADDR each (ELF addresses of the
 * program; every number in hexadecimal). A register function is an
 * emulation entry too.
 * Output, little-endian 32-bit words:
 *   tbs:    the program's load bias, then per translated block in order:
 *           guest address, instructions
 *   frames: per frame: counted (2 words, low first), emulation (2), spin
 *           (2), upper-memory loads (2) and stores (2), register reads (2)
 *           and writes (2), n, then n quadruples (block index, executions,
 *           upper-memory loads, stores) of the blocks counted in the frame
 *   sound:  music buffers (2), silent buffers (2), instructions counted in
 *           music buffers (2) and in silent ones (2), before the first
 *           buffer (2), left out (2), other threads (2); n, then n triples
 *           (block index, executions in music buffers (2), in silent ones
 *           (2)) of the blocks the sound thread counted
 */
#include <inttypes.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qemu_plugin_api.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum Marker { kPlain, kFrame, kEmulation, kRegisterRead, kRegisterWrite, kSpin, kSound, kBuffer, kMusic, kOutput };
enum Region { kCounted, kInEmulation, kInSpin, kInOutput };

struct Block {
    uint32_t index;
    uint32_t vaddr;
    uint32_t insns;
    uint32_t returnAddress;  /* 0 unless the block ends in a call */
    enum Marker marker;
    uint32_t frame;          /* the frame that executions, loads and stores count for */
    uint32_t executions;
    uint32_t upperLoads, upperStores;  /* the main thread's, in the upper memory */
    /* The sound thread's, apart from the main thread's. */
    uint32_t bufferExecutions;  /* in the buffer in progress */
    bool soundTouched;          /* in soundBlocks */
    uint64_t musicExecutions, silentExecutions;
};

struct Entry {
    uint32_t address;
    enum Marker marker;
};

/* A thread's calls followed, and the region it is in. */
#define kStackDepth 65536
struct Thread {
    struct Block* previous;
    uint32_t stack[kStackDepth];
    uint32_t depth;
    enum Region region;
    uint32_t regionDepth;  /* the region ends when depth falls below it */
};

/* Blocks a thread counted, each listed once. */
struct BlockList {
    struct Block** blocks;
    size_t count, capacity;
};

static struct Entry* entries;
static size_t entryCount;
static uint32_t elfCodeStart;
static uint32_t loadBias;  /* known once the program is loaded: at its first block */

static pthread_mutex_t blockLock = PTHREAD_MUTEX_INITIALIZER;
static FILE* tbsFile;
static uint32_t blockCount;

/* The upper memory, once the program has reserved it: [upperStart, upperEnd). */
static uint32_t upperSize;
static uint64_t upperStart, upperEnd;
#define kMaxVcpus 256
static bool upperPending[kMaxVcpus];  /* a vCPU's system call in progress reserves it */

/* vCPU 0 only, so without locks. */
static FILE* framesFile;
static uint32_t frameNumber;
static uint64_t counted, emulation, spin;
static uint64_t upperLoads, upperStores, registerReads, registerWrites;
static struct BlockList touched;
static struct Thread mainThread;

/* The sound thread's vCPU, -1 until a thread enters the sound function. */
static int soundVcpu = -1;
static uint64_t otherThreads;  /* added to atomically */

/* The sound thread only (one at a time), so without locks. */
static FILE* soundFile;
static struct Thread soundThread;
static bool inBuffer, bufferHasMusic;
static uint64_t bufferCounted;
static struct BlockList bufferBlocks, soundBlocks;
static uint64_t musicBuffers, silentBuffers, musicCounted, silentCounted, beforeBuffers, leftOut;

static int CompareEntries(const void* a, const void* b) {
    uint32_t x = ((const struct Entry*)a)->address, y = ((const struct Entry*)b)->address;
    return x < y ? -1 : x > y;
}

static enum Marker MarkerAt(uint32_t vaddr) {
    struct Entry key = {vaddr, kPlain};
    const struct Entry* e = bsearch(&key, entries, entryCount, sizeof *entries, CompareEntries);
    return e ? e->marker : kPlain;
}

static void Append(struct BlockList* list, struct Block* b) {
    if (list->count == list->capacity) {
        list->capacity = list->capacity ? 2 * list->capacity : 4096;
        list->blocks = realloc(list->blocks, list->capacity * sizeof *list->blocks);
        if (list->blocks == NULL) abort();
    }
    list->blocks[list->count++] = b;
}

static void Write32(FILE* f, uint32_t value) {
    uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    fwrite(bytes, 1, 4, f);
}

static void Write64(FILE* f, uint64_t value) {
    Write32(f, (uint32_t)value);
    Write32(f, (uint32_t)(value >> 32));
}

/* Follows calls and returns up to block b; the region the thread was in
 * ends with the return from the function that began it. */
static void Follow(struct Thread* t, struct Block* b) {
    if (t->previous != NULL && t->previous->returnAddress != 0) {
        if (t->depth < kStackDepth) t->stack[t->depth] = t->previous->returnAddress;
        ++t->depth;
    }
    t->previous = b;
    if (t->depth > 0 && t->depth <= kStackDepth && t->stack[t->depth - 1] == b->vaddr) {
        --t->depth;
        if (t->region != kCounted && t->depth < t->regionDepth) t->region = kCounted;
    }
}

static void Enter(struct Thread* t, enum Region region) {
    t->region = region;
    t->regionDepth = t->depth;
}

static void EndFrame(void) {
    Write64(framesFile, counted);
    Write64(framesFile, emulation);
    Write64(framesFile, spin);
    Write64(framesFile, upperLoads);
    Write64(framesFile, upperStores);
    Write64(framesFile, registerReads);
    Write64(framesFile, registerWrites);
    Write32(framesFile, (uint32_t)touched.count);
    for (size_t i = 0; i < touched.count; ++i) {
        Write32(framesFile, touched.blocks[i]->index);
        Write32(framesFile, touched.blocks[i]->executions);
        Write32(framesFile, touched.blocks[i]->upperLoads);
        Write32(framesFile, touched.blocks[i]->upperStores);
    }
    counted = emulation = spin = 0;
    upperLoads = upperStores = registerReads = registerWrites = 0;
    touched.count = 0;
    ++frameNumber;
}

static void MainExecuted(struct Block* b) {
    Follow(&mainThread, b);
    if (b->marker == kFrame) EndFrame();
    if (mainThread.region == kCounted) {
        if (b->marker == kRegisterRead) ++registerReads;
        if (b->marker == kRegisterWrite) ++registerWrites;
        if (b->marker == kSpin) {
            Enter(&mainThread, kInSpin);
        } else if (b->marker == kEmulation || b->marker == kRegisterRead || b->marker == kRegisterWrite) {
            Enter(&mainThread, kInEmulation);
        }
    }
    if (mainThread.region == kInEmulation) {
        emulation += b->insns;
    } else if (mainThread.region == kInSpin) {
        spin += b->insns;
    } else {
        counted += b->insns;
        if (b->frame != frameNumber || b->executions == 0) {
            Append(&touched, b);
            b->frame = frameNumber;
            b->executions = b->upperLoads = b->upperStores = 0;
        }
        ++b->executions;
    }
}

/* A load or store of block b; only the main thread's in the upper memory
 * count, in the frame's counted region. The block's execution callback ran
 * first, so the region is the block's. */
static void Accessed(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void* data) {
    if (vcpu != 0 || vaddr >= __atomic_load_n(&upperEnd, __ATOMIC_ACQUIRE) || vaddr < upperStart ||
        mainThread.region != kCounted) {
        return;
    }
    struct Block* b = data;
    if (qemu_plugin_mem_is_store(info)) {
        ++upperStores;
        ++b->upperStores;
    } else {
        ++upperLoads;
        ++b->upperLoads;
    }
}

/* The upper memory's reservation: an anonymous mmap2 of its size, the
 * first one. */
static void SystemCall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t length,
                       uint64_t a3, uint64_t flags, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
    (void)id, (void)a1, (void)a3, (void)a5, (void)a6, (void)a7, (void)a8;
    const int64_t kMmap2 = 192;
    const uint64_t kMapAnonymous = 0x20;
    if (vcpu < kMaxVcpus) {
        upperPending[vcpu] = num == kMmap2 && length == upperSize && (flags & kMapAnonymous) != 0 &&
                             __atomic_load_n(&upperEnd, __ATOMIC_ACQUIRE) == 0;
    }
}

static void SystemCallReturned(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, int64_t ret) {
    (void)id, (void)num;
    if (vcpu >= kMaxVcpus || !upperPending[vcpu]) return;
    upperPending[vcpu] = false;
    const uint32_t address = (uint32_t)ret;
    if (address >= 0xFFFFF001u) return;  /* an error number */
    upperStart = address;
    __atomic_store_n(&upperEnd, (uint64_t)address + upperSize, __ATOMIC_RELEASE);
}

/* The buffer in progress goes to the music or the silent sums. */
static void EndBuffer(void) {
    if (!inBuffer) return;
    for (size_t i = 0; i < bufferBlocks.count; ++i) {
        struct Block* b = bufferBlocks.blocks[i];
        if (bufferHasMusic) {
            b->musicExecutions += b->bufferExecutions;
        } else {
            b->silentExecutions += b->bufferExecutions;
        }
        b->bufferExecutions = 0;
        if (!b->soundTouched) {
            b->soundTouched = true;
            Append(&soundBlocks, b);
        }
    }
    if (bufferHasMusic) {
        ++musicBuffers;
        musicCounted += bufferCounted;
    } else {
        ++silentBuffers;
        silentCounted += bufferCounted;
    }
    bufferBlocks.count = 0;
    bufferCounted = 0;
    inBuffer = bufferHasMusic = false;
}

static void SoundExecuted(struct Block* b) {
    Follow(&soundThread, b);
    if (b->marker == kBuffer) {
        EndBuffer();
        inBuffer = true;
    }
    if (soundThread.region == kCounted && b->marker == kOutput) Enter(&soundThread, kInOutput);
    if (soundThread.region == kInOutput) {
        leftOut += b->insns;
        return;
    }
    if (b->marker == kMusic) bufferHasMusic = true;
    if (!inBuffer) {
        beforeBuffers += b->insns;
        return;
    }
    bufferCounted += b->insns;
    if (b->bufferExecutions == 0) Append(&bufferBlocks, b);
    ++b->bufferExecutions;
}

static void Executed(unsigned int vcpu, void* data) {
    struct Block* b = data;
    if (vcpu == 0) {
        MainExecuted(b);
        return;
    }
    if ((int)vcpu != __atomic_load_n(&soundVcpu, __ATOMIC_ACQUIRE)) {
        if (b->marker != kSound) {
            __atomic_fetch_add(&otherThreads, b->insns, __ATOMIC_RELAXED);
            return;
        }
        /* A new sound thread (the sound was opened again): the last
         * buffer of the one before it ends here. */
        EndBuffer();
        memset(&soundThread, 0, sizeof soundThread);
        __atomic_store_n(&soundVcpu, (int)vcpu, __ATOMIC_RELEASE);
    }
    SoundExecuted(b);
}

/* A vCPU's index is given again after its thread ended: the new thread is
 * the sound thread only once it enters the sound function. */
static void VcpuStarted(qemu_plugin_id_t id, unsigned int vcpu) {
    (void)id;
    int expected = (int)vcpu;
    __atomic_compare_exchange_n(&soundVcpu, &expected, -1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

static uint32_t InstructionWord(const struct qemu_plugin_insn* insn) {
    const uint8_t* p = qemu_plugin_insn_data(insn);
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* BL, BLX (immediate and register), and the older "mov lr, pc" followed by
 * the jump. ARM state only: the program and its libraries are ARM code. */
static uint32_t CallReturnAddress(const struct qemu_plugin_tb* tb, size_t n) {
    const struct qemu_plugin_insn* last = qemu_plugin_tb_get_insn(tb, n - 1);
    if (qemu_plugin_insn_size(last) != 4) return 0;
    const uint32_t word = InstructionWord(last);
    const uint32_t next = (uint32_t)qemu_plugin_insn_vaddr(last) + 4;
    const bool bl = (word & 0x0F000000u) == 0x0B000000u && (word >> 28) != 0xFu;
    const bool blxImmediate = (word & 0xFE000000u) == 0xFA000000u;
    const bool blxRegister = (word & 0x0FFFFFF0u) == 0x012FFF30u;
    if (bl || blxImmediate || blxRegister) return next;
    if (n >= 2) {
        const struct qemu_plugin_insn* before = qemu_plugin_tb_get_insn(tb, n - 2);
        if (qemu_plugin_insn_size(before) == 4 && InstructionWord(before) == 0xE1A0E00Fu) return next;
    }
    return 0;
}

static void Translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0) return;
    struct Block* b = calloc(1, sizeof *b);
    if (b == NULL) abort();
    b->vaddr = (uint32_t)qemu_plugin_tb_vaddr(tb);
    b->insns = (uint32_t)n;
    b->returnAddress = CallReturnAddress(tb, n);
    pthread_mutex_lock(&blockLock);
    if (blockCount == 0) {
        loadBias = (uint32_t)qemu_plugin_start_code() - elfCodeStart;
        Write32(tbsFile, loadBias);
    }
    b->marker = MarkerAt(b->vaddr - loadBias);
    b->index = blockCount++;
    Write32(tbsFile, b->vaddr);
    Write32(tbsFile, b->insns);
    pthread_mutex_unlock(&blockLock);
    qemu_plugin_register_vcpu_tb_exec_cb(tb, Executed, QEMU_PLUGIN_CB_NO_REGS, b);
    for (size_t i = 0; i < n; ++i) {
        qemu_plugin_register_vcpu_mem_cb(qemu_plugin_tb_get_insn(tb, i), Accessed, QEMU_PLUGIN_CB_NO_REGS,
                                         QEMU_PLUGIN_MEM_RW, b);
    }
}

static void WriteSound(void) {
    EndBuffer();  /* the buffer in progress was produced too */
    Write64(soundFile, musicBuffers);
    Write64(soundFile, silentBuffers);
    Write64(soundFile, musicCounted);
    Write64(soundFile, silentCounted);
    Write64(soundFile, beforeBuffers);
    Write64(soundFile, leftOut);
    Write64(soundFile, __atomic_load_n(&otherThreads, __ATOMIC_RELAXED));
    Write32(soundFile, (uint32_t)soundBlocks.count);
    for (size_t i = 0; i < soundBlocks.count; ++i) {
        const struct Block* b = soundBlocks.blocks[i];
        Write32(soundFile, b->index);
        Write64(soundFile, b->musicExecutions);
        Write64(soundFile, b->silentExecutions);
    }
    fclose(soundFile);
}

static void Exited(qemu_plugin_id_t id, void* data) {
    (void)id;
    (void)data;
    EndFrame();  /* the part since the last present */
    fclose(framesFile);
    WriteSound();
    pthread_mutex_lock(&blockLock);
    fclose(tbsFile);
    pthread_mutex_unlock(&blockLock);
}

static bool ReadConfig(const char* path) {
    static const struct {
        const char* name;
        enum Marker marker;
    } kKinds[] = {{"frame", kFrame},         {"emulation", kEmulation}, {"register-read", kRegisterRead},
                  {"register-write", kRegisterWrite}, {"spin", kSpin},     {"sound", kSound},
                  {"buffer", kBuffer},       {"music", kMusic},         {"output", kOutput}};
    FILE* f = fopen(path, "r");
    if (f == NULL) return false;
    char kind[32];
    uint32_t address;
    size_t capacity = 0;
    bool haveCodeStart = false;
    while (fscanf(f, "%31s %" SCNx32, kind, &address) == 2) {
        if (strcmp(kind, "code") == 0) {
            elfCodeStart = address;
            haveCodeStart = true;
            continue;
        }
        if (strcmp(kind, "upper") == 0) {
            upperSize = address;
            continue;
        }
        enum Marker m = kPlain;
        for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
            if (strcmp(kind, kKinds[i].name) == 0) m = kKinds[i].marker;
        }
        if (m == kPlain) continue;
        if (entryCount == capacity) {
            capacity = capacity ? 2 * capacity : 64;
            entries = realloc(entries, capacity * sizeof *entries);
            if (entries == NULL) abort();
        }
        entries[entryCount++] = (struct Entry){address, m};
    }
    fclose(f);
    qsort(entries, entryCount, sizeof *entries, CompareEntries);
    return haveCodeStart;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv) {
    if (info->system_emulation) {
        qemu_plugin_outs("frame_counter: for qemu-user only\n");
        return -1;
    }
    const char *config = NULL, *tbs = NULL, *frames = NULL, *sound = NULL;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "config=", 7) == 0) config = argv[i] + 7;
        if (strncmp(argv[i], "tbs=", 4) == 0) tbs = argv[i] + 4;
        if (strncmp(argv[i], "frames=", 7) == 0) frames = argv[i] + 7;
        if (strncmp(argv[i], "sound=", 6) == 0) sound = argv[i] + 6;
    }
    if (config == NULL || tbs == NULL || frames == NULL || sound == NULL || !ReadConfig(config)) {
        qemu_plugin_outs("frame_counter: needs config=FILE (with a code line), tbs=FILE, frames=FILE, sound=FILE\n");
        return -1;
    }
    tbsFile = fopen(tbs, "wb");
    framesFile = fopen(frames, "wb");
    soundFile = fopen(sound, "wb");
    if (tbsFile == NULL || framesFile == NULL || soundFile == NULL) {
        qemu_plugin_outs("frame_counter: cannot write the output files\n");
        return -1;
    }
    qemu_plugin_register_vcpu_init_cb(id, VcpuStarted);
    qemu_plugin_register_vcpu_tb_trans_cb(id, Translated);
    qemu_plugin_register_vcpu_syscall_cb(id, SystemCall);
    qemu_plugin_register_vcpu_syscall_ret_cb(id, SystemCallReturned);
    qemu_plugin_register_atexit_cb(id, Exited, NULL);
    return 0;
}
