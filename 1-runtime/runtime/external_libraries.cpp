#include "runtime/external_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "runtime/module_state.h"
#include "runtime/settings.h"
#include "runtime/string_utils.h"

namespace {

// Storage whose destructor leaves the table alone: a destructor of a global
// here would run at a point of the exit sequence that depends on the order
// in which the linker placed this file, possibly before the exit handler.
union TableStorage {
    constexpr TableStorage() : table() {}
    ~TableStorage() {}
    ExternalLibraryTable table;
};
constinit TableStorage gTableStorage;

}  // namespace

ExternalLibraryTable& gExternalLibraries = gTableStorage.table;

void CloseExternalLibraries() {
    for (void* handle : gExternalLibraries.handles) {
        if (handle != nullptr) dlclose(handle);
    }
    gExternalLibraries.handles = {};
    gExternalLibraries.names = {};
}

void ResetExternalLibrariesState() { CloseExternalLibraries(); }

void LookupExternalFunction(const DynString& library, const DynString& function, void** out) {
    *out = nullptr;
    const DynString name = StringToLower(library);
    const ExternalLibraryTable& table = gExternalLibraries;
    for (size_t i = 0; i < table.names.size() && i < table.handles.size(); ++i) {
        const DynString& entry = table.names[i];
        if (entry.Length() != name.Length() || std::memcmp(entry.CStr(), name.CStr(), name.Length()) != 0) continue;
        if (table.handles[i] == nullptr) break;
        *out = dlsym(table.handles[i], function.CStr());
        return;
    }
    if (gSettingDebug != 0) std::printf("Failed to load: %s", name.CStr());
}
