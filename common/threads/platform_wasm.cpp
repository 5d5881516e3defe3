// WebAssembly: the module runs on one thread, so every job runs inline on the caller.
#include "platform.h"

namespace wavekit::threads {
inline namespace WAVEKIT_THREADS_NS {
namespace platform {

unsigned processorCount() {
    return 1;
}

bool startWorker(void (*)(void*), void*) {
    return false;
}

void registerForkHandlers(void (*)(), void (*)(), void (*)()) {}

}  // namespace platform
}  // namespace WAVEKIT_THREADS_NS
}  // namespace wavekit::threads
