// Export macro for the library's C entry points: extern "C", default visibility (the rest of the
// library is built hidden), and the platform's calling convention from the public header.
#pragma once

#ifndef WAVERULES_BUILDING
#define WAVERULES_BUILDING 1
#endif
#include <wavekit/waverules.h>

#define WAVERULES_EXPORT extern "C" WAVERULES_API
