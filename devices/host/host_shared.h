// Words the GUI thread may change while the engine thread reads them (routing, patches,
// delays) and the counters the engine thread writes for the GUI: each one atomic word.
#pragma once

#include <atomic>
#include <cstdint>

inline int32_t AUDHOST_LoadWord(const int32_t* word)
{
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(word)).load(std::memory_order_acquire);
}

template <typename T>
inline void AUDHOST_StoreWord(T* word, T value)
{
    std::atomic_ref<T>(*word).store(value, std::memory_order_release);
}

template <typename T>
inline T AUDHOST_LoadCounter(const T* word)
{
    return std::atomic_ref<T>(*const_cast<T*>(word)).load(std::memory_order_acquire);
}

struct AppContext;
// The ASIO buffer switch: converts the driver's input block into the matrix, runs the buffer
// and converts the matrix back into the output block; 1.
int32_t AUDHOST_AsioProcess(AppContext* app, const int32_t* inputBlock, int32_t* outputBlock);
