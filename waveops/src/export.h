// Export macro for the library's C entry points: extern "C", default visibility (the rest of the
// library is built hidden), and the platform's calling convention from the public header.
#pragma once

#ifndef WAVEOPS_BUILDING
#define WAVEOPS_BUILDING 1
#endif
#include <wavekit/waveops.h>

#define WAVEOPS_EXPORT extern "C" WAVEOPS_API
