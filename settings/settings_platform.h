// What the settings code asks of the window system.
#pragma once
#include <cstdint>

// The left and top of a window's restored rectangle (also while it is minimised or
// maximised). 1 ok; 0 no window or no answer.
int32_t CFG_GetNormalWindowPos(void* window, int32_t* x, int32_t* y);
