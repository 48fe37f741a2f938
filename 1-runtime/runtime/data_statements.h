// DATA lists: constant items that the compiled program emits as static
// blocks, read one at a time into numbers or texts.
#pragma once

#include <cstdint>

#include "runtime/dyn_string.h"

// One item: a number (text null) or a text.
struct DataItem {
    double value;
    const char* text;
};

// One DATA list with its own read position.
struct DataBlock {
    const DataItem* items;
    int32_t itemCount;
    int32_t readIndex;  // the next item to read
};

// The block being read; null until the first CmdRestoreData.
extern DataBlock* gCurrentDataBlock;

// Makes block current and starts it from its first item.
void CmdRestoreData(DataBlock* block);

// The next item as a number (a text item as strtod reads it, 0.0 when it does
// not start with a number). Error 20 when no item is left or no block is
// current.
void CmdReadData(double* out);

// The next item as text (a number item in the runtime's number text). Error
// 20 as CmdReadData.
void CmdReadDataString(DynString& out);
