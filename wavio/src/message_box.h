// The library's one modal message. This platform has no message box of its own: a host installs
// a handler through arbSetMessageBoxHandler; without one the text goes to standard error.
#pragma once

namespace wavio::detail {
void showMessageBox(const char* text, const char* caption);
}
