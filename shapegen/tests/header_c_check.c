/* Compiled as C99 with -pedantic: the public header must stay plain C. Reports the layout the
 * C compiler sees, which interface_test.cpp compares with the C++ view. */
#include <stddef.h>
#include <wavekit/shapegen.h>

size_t shapegenCSegmentSize(void);
size_t shapegenCSegmentOffset(int field);
size_t shapegenCParamsSize(int block);

size_t shapegenCSegmentSize(void) {
    return sizeof(WfmSegment);
}

size_t shapegenCSegmentOffset(int field) {
    switch (field) {
        case 0:
            return offsetof(WfmSegment, mode);
        case 1:
            return offsetof(WfmSegment, amplitude);
        case 2:
            return offsetof(WfmSegment, offset);
        case 3:
            return offsetof(WfmSegment, startIndex);
        case 4:
            return offsetof(WfmSegment, endIndex);
        default:
            return offsetof(WfmSegment, totalLength);
    }
}

size_t shapegenCParamsSize(int block) {
    switch (block) {
        case 0:
            return sizeof(PeriodicParams);
        case 1:
            return sizeof(SquareParams);
        case 2:
            return sizeof(PulseParams);
        case 3:
            return sizeof(SincParams);
        case 4:
            return sizeof(ExpParams);
        case 5:
            return sizeof(LorentzParams);
        case 6:
            return sizeof(ToneParams);
        case 7:
            return sizeof(SweepParams);
        default:
            return sizeof(NoiseParams);
    }
}
