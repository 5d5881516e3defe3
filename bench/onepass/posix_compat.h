// The two POSIX calls the benchmarks' fixtures use, for the Windows build (force-included there).
#pragma once
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <malloc.h>
#include <stdlib.h>

#ifdef __cplusplus
#include <cstdlib>
extern "C++" {
namespace std {
// The fixtures release these buffers with std::free, which _aligned_malloc's memory does not
// survive: plain malloc, with the runtime's own alignment (the baselines need no more).
inline void* aligned_alloc(size_t, size_t size) {
    return std::malloc(size);
}
}  // namespace std
}
#endif

static inline char* mkdtemp(char* tmpl) {
    if (_mktemp(tmpl) == NULL || _mkdir(tmpl) != 0) return NULL;
    return tmpl;
}
#endif
