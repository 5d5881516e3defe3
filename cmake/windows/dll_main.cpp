// Entry point of each wavekit DLL. The libraries keep no per-process or per-thread resources that
// need set-up or clean-up here, so the loader's notifications are acknowledged and nothing more.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
