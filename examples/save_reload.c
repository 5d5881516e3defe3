/* Saves a short waveform as MAGIC 2003 and as text, then detects, sizes and reloads each file
 * the way a host application does. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wavekit/wavio.h>

/* Returns 1 when the save or the final load reports an error, otherwise 0; the largest sample
   difference is only printed and does not affect the result. */
static int roundTrip(int32_t saveType, const char* path, const double* samples, int32_t* m1,
                     int32_t* m2, int32_t n) {
    WfmInfo info = {n, 1.0e9, 14};
    /* Clears any file left by an earlier run, so the reads below cannot pick up old data. */
    remove(path);
    int32_t r = arbSaveWfmData(saveType, path, &info, (double*)samples, m1, m2);
    if (r != WAVIO_OK) {
        fprintf(stderr, "save %s failed: %d\n", path, r);
        return 1;
    }
    int32_t kind = -1, type = -1, count = -1;
    arbCheckFileFormat(path, &kind);
    arbLoadWfmDataSize(&type, path, &count);
    /* A count of zero or less still requests one element, because calloc may return NULL for a
       zero size. */
    double* back = calloc((size_t)(count > 0 ? count : 1), sizeof *back);
    int32_t* b1 = calloc((size_t)(count > 0 ? count : 1), sizeof *b1);
    int32_t* b2 = calloc((size_t)(count > 0 ? count : 1), sizeof *b2);
    WfmInfo in = {count, 0.0, 14};
    r = arbLoadWfmData(type, path, &in, back, b1, b2, type == WAVIO_LOAD_TEXT_FLOAT ? 2 : 0);
    double worst = 0.0;
    /* Bounded by both lengths, since the count comes from the file and samples holds only n
       values. */
    for (int32_t i = 0; i < count && i < n; ++i) {
        double d = fabs(back[i] - samples[i]);
        if (d > worst) worst = d;
    }
    printf("%-18s kind %2d  load type %3d  points %d  result %d  clock %.4g  max error %.3g\n",
           path, kind, type, count, r, in.clock, worst);
    free(back);
    free(b1);
    free(b2);
    return r == WAVIO_OK ? 0 : 1;
}

int main(void) {
    enum { N = 1000 };
    static double samples[N];
    static int32_t m1[N], m2[N];
    for (int i = 0; i < N; ++i) {
        /* Four sine periods over N points, 250 samples each. */
        samples[i] = sin(6.283185307 * 4.0 * i / N);
        m1[i] = i < N / 10;
        m2[i] = 0;
    }
    int failed = 0;
    /* The |= runs all three formats even after one fails. */
    failed |= roundTrip(WAVIO_SAVE_MAGIC2003, "wave_magic2003.wfm", samples, m1, m2, N);
    failed |= roundTrip(WAVIO_SAVE_MAGIC1000, "wave_magic1000.wfm", samples, m1, m2, N);
    failed |= roundTrip(WAVIO_SAVE_TEXT_FLOAT, "wave_text.txt", samples, m1, m2, N);
    return failed;
}
