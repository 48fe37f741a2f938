/*
 * Reads DATA items in order from the one current block, which CmdRestoreData selects and rewinds;
 * each read advances that block's own position, and a read with no block or no item left raises
 * error 20.
 */
#include "runtime/data_statements.h"

#include <cstdlib>

#include "runtime/errors.h"
#include "runtime/module_state.h"

DataBlock* gCurrentDataBlock = nullptr;

void ResetDataStatementsState() { gCurrentDataBlock = nullptr; }

namespace {
// The item at the read position, which then moves on; error 20 past the end.
const DataItem& NextItem() {
    DataBlock* block = gCurrentDataBlock;
    if (block == nullptr || block->readIndex >= block->itemCount) RaiseRuntimeError(kErrorNoData);
    return block->items[block->readIndex++];
}
}  // namespace

void CmdRestoreData(DataBlock* block) {
    // Restoring the block that is already current reads it again from its first item.
    block->readIndex = 0;
    gCurrentDataBlock = block;
}

void CmdReadData(double* out) {
    const DataItem& item = NextItem();
    *out = item.text != nullptr ? std::strtod(item.text, nullptr) : item.value;
}

void CmdReadDataString(DynString& out) {
    const DataItem& item = NextItem();
    if (item.text != nullptr) {
        out.AssignCString(item.text);
    } else {
        out.AssignDouble(item.value);
    }
}
