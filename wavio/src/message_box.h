// The library's one modal message: the host's handler (arbSetMessageBoxHandler) when one is set,
// else the system's message box (on Windows MessageBoxA; elsewhere a line on standard error).
#pragma once

namespace wavio::detail {
void showMessageBox(const char* text, const char* caption);
}
