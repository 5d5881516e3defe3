/*
 * Each message looks up the handler in the shared state afresh, so a newly set one applies from
 * the next message, and a null one brings back the system box.
 */
#include "message_box.h"

#include "export.h"
#include "fpenv_guard.h"
#include "platform.h"
#include "state.h"

namespace wavio::detail {

void showMessageBox(const char* text, const char* caption) {
    if (auto handler = state().messageBoxHandler) {
        handler(text, caption);
        return;
    }
    platform::systemMessageBox(text, caption);
}

}  // namespace wavio::detail

WAVIO_EXPORT void WAVIO_CALL arbSetMessageBoxHandler(WavioMessageBoxHandler handler) {
    const wavekit::FpEnvGuard fpEnv;
    wavio::detail::state().messageBoxHandler = handler;
}
