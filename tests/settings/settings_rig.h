// Application records for the settings tests: the first-run state, random states on the
// settings file's precision grid, and the file text of a state.
#pragma once

#include <random>
#include <string>

#include "app/app_context.h"

// A zeroed record with the first-run state: parameter defaults, engine option defaults,
// recorder defaults (folder "C:\SonderixRecord"), no devices. Also resets the process-wide
// engine options and recorder options.
AppContext* RIG_NewContext();
void RIG_FreeContext(AppContext* ctx);
// Every value the file holds set at random inside what the readers keep unchanged. When
// wellFormed, texts use only characters that need no escaping.
void RIG_RandomState(AppContext* ctx, std::mt19937& random, bool wellFormed);
// The file's text for the state.
std::string RIG_Text(AppContext* ctx);
// Applies a text as the loader does (from an exact-size copy).
void RIG_Apply(AppContext* ctx, const std::string& text);
