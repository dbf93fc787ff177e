// Persistence of the console: the engine options in the per-user registry, and the whole
// console in the settings XML file (written at every close and on demand, read back at start
// and on demand). GUI thread only.
#pragma once

#include <cstdint>

#include "foundation/byte_buffer.h"
#include "foundation/xml.h"
#include "settings/engine_options.h"

struct AppContext;

// The per-user key of the engine options, directly under the user's root: "Corvane\\Sonderix"
// (tests point it elsewhere).
extern const char* g_cfgRegistryKey;

enum {
    CFG_MAX_FILE_BYTES = 1048576,
};

// Writes every saved engine option, then the main window's normal position (when there is a
// window), as REG_DWORDs. Failures are silent.
void CFG_SaveRegistry(AppContext* ctx);
// Reads the engine options in table order: a value missing, of another type or size, or out of
// its range leaves the current value. A missing key changes nothing.
void CFG_LoadRegistry(EngineOptions* options);

// Saves the registry values, builds the whole file in the work text buffer and writes it to
// path through the temporary-file route (a failed build or write keeps the old file).
void CFG_WriteSettingsXml(AppContext* ctx, const char16_t* path);
// The file's text into buffer (emptied first). 0 ok; -1 out of memory (the text is then
// incomplete and must not be written).
int32_t CFG_BuildSettingsXml(AppContext* ctx, ByteBuffer* buffer);

// 0 loaded; -1 the file cannot be opened or is empty; -2 larger than 1 MiB; -3 the work text
// buffer cannot hold it; -4 it cannot be read. The state changes only after a whole read.
int32_t CFG_LoadSettingsXml(AppContext* ctx, const char16_t* path);
// Applies a settings text already in memory (one readable byte after it): the sections found
// at any depth, in any order, each occurrence in turn.
void CFG_ApplySettingsText(AppContext* ctx, const char* text, int32_t length);
void CFG_ReadDeviceSection(AppContext* ctx, XmlCursor* section);
void CFG_ReadParameterSection(AppContext* ctx, XmlCursor* section);
void CFG_ReadFxSection(AppContext* ctx, XmlCursor* section);
void CFG_ReadRecorderSection(AppContext* ctx, XmlCursor* section);
// Registry, then the -l file or the default settings file, then (when it loaded) the steps
// after a load. 0.
int32_t CFG_LoadStartup(AppContext* ctx);
// The start-up file: the -l path (ANSI) when given - absolute when a ':' comes before its first
// backslash or it begins with two, else joined to the current directory with one backslash - converted to
// UTF-16 and cut to 1,023 characters; without -l the default path.
void CFG_StartupPath(const char* given, const char16_t* currentDirectory, const char16_t* defaultPath,
                     char16_t out[1024]);
// After a successful load: the published state refreshed, the parameters handed to the engine,
// the client snapshot rebuilt and pushed, the equaliser memories refilled.
void CFG_AfterLoad(AppContext* ctx);

// Numbers as the files hold them. Integers: optional blanks and sign, then decimal digits up to
// the first other byte, saturated to 32 bits; no digits reads as 0. Reals: optional blanks and
// sign, digits with an optional point and exponent; nan, inf, hex and values outside double
// range are no number and read as 0.
int32_t CFG_ParseInt(const char* text);
double CFG_ParseReal(const char* text);
