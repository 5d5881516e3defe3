// Export macro for the library's C entry points: extern "C", default visibility (the rest of the
// library is built hidden), and the platform's calling convention from the public header.
#pragma once

#ifndef RULES_BUILDING
#define RULES_BUILDING 1
#endif
#include <wavekit/rules.h>

#define RULES_EXPORT extern "C" RULES_API
