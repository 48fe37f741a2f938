#include "engine3d/commands3d.h"

#include "engine3d/context3d.h"
#include "files/archive.h"
#include "runtime/int_math.h"

namespace {

// The context and slot n, or null when either is missing.
Rainbows3D* ContextFor(double n) {
    if (gContext3D == nullptr || gContext3D->Slot(intmath::ToInt32(n)) == nullptr) return nullptr;
    return gContext3D;
}

}  // namespace

void CmdLoadObject(const DynString& name, double n) {
    Rainbows3D* context = ContextFor(n);
    if (context == nullptr || gDataArchive == nullptr) return;
    // The resolved path goes to a buffer of its own, never over the name.
    char resolved[kNameBufferSize];
    if (gDataArchive->ResolveDataFile(name.CStr(), resolved) == 0) return;
    context->LoadObject(resolved, intmath::ToInt32(n));
}
