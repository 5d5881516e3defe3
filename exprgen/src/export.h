// Export macro for the library's C entry points: extern "C", default visibility (the rest of the
// library is built hidden), and the platform's calling convention from the public header.
#pragma once

#ifndef EXPRGEN_BUILDING
#define EXPRGEN_BUILDING 1
#endif
#include <wavekit/exprgen.h>

#define EXPRGEN_EXPORT extern "C" EXPRGEN_API
