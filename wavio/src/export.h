// Export macro for the library's C entry points: extern "C", default visibility (the rest of the
// library is built hidden), and the platform's calling convention from the public header.
#pragma once

#ifndef WAVIO_BUILDING
#define WAVIO_BUILDING 1
#endif
#include <wavekit/wavio.h>

#define WAVIO_EXPORT extern "C" WAVIO_API
