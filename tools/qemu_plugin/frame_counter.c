/*
 * Instructions per presented frame of an ARM program under qemu-user, for
 * tools/measure_frames.py --arch gp2x.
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
 * Arguments: config=FILE, tbs=FILE, frames=FILE.
 * The config holds lines "code ADDR" (the lowest address of the program's
 * executable segments, which gives its load bias), "frame ADDR", "emulation ADDR" and "spin ADDR"
 * (function entries, ELF addresses of the program, in hexadecimal).
 * Output, little-endian 32-bit words:
 *   tbs:    the program's load bias, then per translated block in order:
 *           guest address, instructions
 *   frames: per frame: counted (2 words, low first), emulation (2), spin
 *           (2), n, then n pairs (block index, executions) of the blocks
 *           counted in the frame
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

enum Marker { kPlain, kFrame, kEmulation, kSpin };
enum Region { kCounted, kInEmulation, kInSpin };

struct Block {
    uint32_t index;
    uint32_t vaddr;
    uint32_t insns;
    uint32_t returnAddress;  /* 0 unless the block ends in a call */
    enum Marker marker;
    uint32_t frame;          /* the frame that executions counts for */
    uint32_t executions;
};

struct Entry {
    uint32_t address;
    enum Marker marker;
};

static struct Entry* entries;
static size_t entryCount;
static uint32_t elfCodeStart;
static uint32_t loadBias;  /* known once the program is loaded: at its first block */

static pthread_mutex_t blockLock = PTHREAD_MUTEX_INITIALIZER;
static FILE* tbsFile;
static uint32_t blockCount;

/* vCPU 0 only, so without locks. */
static FILE* framesFile;
static uint32_t frameNumber;
static uint64_t counted, emulation, spin;
static struct Block** touched;
static size_t touchedCount, touchedCapacity;
static struct Block* previous;
#define kStackDepth 65536
static uint32_t stack[kStackDepth];
static uint32_t depth;
static enum Region region = kCounted;
static uint32_t regionDepth;  /* the region ends when depth falls below it */

static int CompareEntries(const void* a, const void* b) {
    uint32_t x = ((const struct Entry*)a)->address, y = ((const struct Entry*)b)->address;
    return x < y ? -1 : x > y;
}

static enum Marker MarkerAt(uint32_t vaddr) {
    struct Entry key = {vaddr, kPlain};
    const struct Entry* e = bsearch(&key, entries, entryCount, sizeof *entries, CompareEntries);
    return e ? e->marker : kPlain;
}

static void Write32(FILE* f, uint32_t value) {
    uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    fwrite(bytes, 1, 4, f);
}

static void Write64(FILE* f, uint64_t value) {
    Write32(f, (uint32_t)value);
    Write32(f, (uint32_t)(value >> 32));
}

static void EndFrame(void) {
    Write64(framesFile, counted);
    Write64(framesFile, emulation);
    Write64(framesFile, spin);
    Write32(framesFile, (uint32_t)touchedCount);
    for (size_t i = 0; i < touchedCount; ++i) {
        Write32(framesFile, touched[i]->index);
        Write32(framesFile, touched[i]->executions);
    }
    counted = emulation = spin = 0;
    touchedCount = 0;
    ++frameNumber;
}

static void Executed(unsigned int vcpu, void* data) {
    if (vcpu != 0) return;  /* the main thread only: not the music */
    struct Block* b = data;
    if (previous != NULL && previous->returnAddress != 0) {
        if (depth < kStackDepth) stack[depth] = previous->returnAddress;
        ++depth;
    }
    previous = b;
    if (depth > 0 && depth <= kStackDepth && stack[depth - 1] == b->vaddr) {
        --depth;
        if (region != kCounted && depth < regionDepth) region = kCounted;
    }
    if (b->marker == kFrame) EndFrame();
    if (region == kCounted && (b->marker == kEmulation || b->marker == kSpin)) {
        region = b->marker == kEmulation ? kInEmulation : kInSpin;
        regionDepth = depth;
    }
    if (region == kInEmulation) {
        emulation += b->insns;
    } else if (region == kInSpin) {
        spin += b->insns;
    } else {
        counted += b->insns;
        if (b->frame != frameNumber || b->executions == 0) {
            if (touchedCount == touchedCapacity) {
                touchedCapacity = touchedCapacity ? 2 * touchedCapacity : 4096;
                touched = realloc(touched, touchedCapacity * sizeof *touched);
                if (touched == NULL) abort();
            }
            touched[touchedCount++] = b;
            b->frame = frameNumber;
            b->executions = 0;
        }
        ++b->executions;
    }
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
}

static void Exited(qemu_plugin_id_t id, void* data) {
    (void)id;
    (void)data;
    EndFrame();  /* the part since the last present */
    fclose(framesFile);
    pthread_mutex_lock(&blockLock);
    fclose(tbsFile);
    pthread_mutex_unlock(&blockLock);
}

static bool ReadConfig(const char* path) {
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
        enum Marker m = strcmp(kind, "frame") == 0       ? kFrame
                        : strcmp(kind, "emulation") == 0 ? kEmulation
                        : strcmp(kind, "spin") == 0      ? kSpin
                                                         : kPlain;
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
    const char *config = NULL, *tbs = NULL, *frames = NULL;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "config=", 7) == 0) config = argv[i] + 7;
        if (strncmp(argv[i], "tbs=", 4) == 0) tbs = argv[i] + 4;
        if (strncmp(argv[i], "frames=", 7) == 0) frames = argv[i] + 7;
    }
    if (config == NULL || tbs == NULL || frames == NULL || !ReadConfig(config)) {
        qemu_plugin_outs("frame_counter: needs config=FILE (with a code line), tbs=FILE, frames=FILE\n");
        return -1;
    }
    tbsFile = fopen(tbs, "wb");
    framesFile = fopen(frames, "wb");
    if (tbsFile == NULL || framesFile == NULL) {
        qemu_plugin_outs("frame_counter: cannot write the output files\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, Translated);
    qemu_plugin_register_atexit_cb(id, Exited, NULL);
    return 0;
}
