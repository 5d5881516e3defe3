// Export macro for the library's C entry points: extern "C", default visibility (the rest of the
// library is built hidden), and the platform's calling convention from the public header.
#pragma once

#ifndef SHAPEGEN_BUILDING
#define SHAPEGEN_BUILDING 1
#endif
#include <wavekit/shapegen.h>

#define SHAPEGEN_EXPORT extern "C" SHAPEGEN_API
