/*
 * Tests LookupExternalFunction. It finds a library in gExternalLibraries by name, ignoring letter
 * case, and resolves the function in that library's handle. out becomes null when no library or
 * function matches. With gSettingDebug set, a missing library or one with a null handle prints
 * "Failed to load: " and a name.
 */
#include "runtime/external_libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/settings.h"
#include "support/process_fake.h"
#include "support/engine_state.h"

namespace {

using ExternalFunctions = EngineTest;

TEST_F(ExternalFunctions, FoundOnlyInALoadedLibrary) {
    // out starts non-null, so a lookup that clears it can be seen.
    void* out = &out;
    EXPECT_EQ(Printed([&] { LookupExternalFunction(DynString("libm"), DynString("cos"), &out); }), "");
    EXPECT_EQ(out, nullptr) << "the table is empty";

    void* libm = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(libm, nullptr);
    // Slot 0 has a null handle, as for a library that failed to load.
    gExternalLibraries.handles = {nullptr, libm};
    gExternalLibraries.names.resize(2);
    gExternalLibraries.names[0].AssignCString("dead");
    gExternalLibraries.names[1].AssignCString("libm");
    LookupExternalFunction(DynString("LibM"), DynString("cos"), &out);
    EXPECT_EQ(out, dlsym(libm, "cos"));
    LookupExternalFunction(DynString("libm"), DynString("no_such_function"), &out);
    EXPECT_EQ(out, nullptr);

    gSettingDebug = 1;
    // The name printed is the table's "dead", not the "DEAD" that was asked for.
    EXPECT_EQ(Printed([&] { LookupExternalFunction(DynString("DEAD"), DynString("cos"), &out); }),
              "Failed to load: dead");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Printed([&] { LookupExternalFunction(DynString("libmx"), DynString("cos"), &out); }),
              "Failed to load: libmx");
}

}  // namespace
