/*
 * Loads the slot table's entries for one group, in table order, choosing the font or sprite loader
 * per entry.
 */
#include "game/slots.h"

#include "gfx2d/commands_2d.h"
#include "runtime/dyn_string.h"

void LoadSlots(SlotGroup group) {
    for (const SlotFile& s : kSlotFiles) {
        // Other groups' entries are skipped, so a group's rows need not sit together.
        if (s.group != group) continue;
        if (s.kind == SlotKind::kFont) {
            CmdLoadFont(DynString(s.file), s.slot);
        } else {
            LOADSPRITE(DynString(s.file), s.slot);
        }
    }
}
