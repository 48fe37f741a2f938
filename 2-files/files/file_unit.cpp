// The file unit's globals, defined in one place so that they come up in a
// fixed order: the exit handler of the external-library table (the table is
// the runtime's), line data, the channels, the INI document, then the command
// line's exit handler. Each registers its exit handler right after it is set
// up, so at exit they are torn down in the reverse order: the command line
// freed, the INI document saved, the channels closed (7 to 0), the line data
// written back, the external libraries closed.
//
// Exit handlers do not run when program end hands the process to the
// launcher, so the same handlers are also program-end flushes, in the same
// order. All three are safe to run more than once.
#include <cstdlib>

#include "files/file_channel.h"
#include "files/ini_file.h"
#include "files/line_data.h"
#include "files/module_state.h"
#include "runtime/command_line.h"
#include "runtime/external_libraries.h"
#include "runtime/program_end_flushes.h"

namespace {
const int kExternalLibrariesReady = std::atexit(CloseExternalLibraries);
}  // namespace

LineDataFile gLineDataFile;
namespace {
const int kLineDataReady = (gLineDataFile.Select(nullptr), std::atexit(FlushDataLinesAtExit));
}  // namespace

FileChannel gFileChannels[kFileChannelCount];
namespace {
const int kChannelsReady = std::atexit(CloseChannelsAtExit);
}  // namespace

IniFile gIniFile;
namespace {
const int kIniReady = std::atexit(SaveIniAtExit);
const int kCommandLineReady = std::atexit(DestroyCommandLine);

const bool kFlushesRegistered = [] {
    RegisterProgramEndFlush(SaveIniAtExit);
    RegisterProgramEndFlush(CloseChannelsAtExit);
    RegisterProgramEndFlush(FlushDataLinesAtExit);
    return true;
}();
}  // namespace

void ResetFileUnitState() {
    CloseExternalLibraries();
    // The documents are dropped unsaved: a reset writes no files.
    gIniFile.dirty = 0;
    DynString none;
    gIniFile.Load(none);
    gLineDataFile.dirty = 0;
    gLineDataFile.Select(nullptr);
    CloseChannelsAtExit();
}
