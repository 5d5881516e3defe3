/* The public header compiles as plain C99. */
#include <wavekit/waveops.h>

int waveops_header_c_check(void) {
    WopWave w = {0, 0, 0, 0, 0, 0.0};
    return (int)w.count + WOP_OK;
}
