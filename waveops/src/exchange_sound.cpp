// WAV, FLAC and AIFF through the sound file library, where the build has it.
//
// Integer encodings go through the library's 32-bit integer interface, which holds a b-bit code
// c as c x 2^(32 - b): a code reads as c / 2^(b-1) and a value is written as the nearest code,
// so a file read and written again keeps its codes. (The library's own double conversion scales
// by 2^(b-1) - 1 one way and 2^(b-1) the other, which moves codes on every round trip.) Float
// encodings are read and written as they are.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "export.h"
#include "status.h"

#if defined(WAVEOPS_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace waveops {
namespace {

#if defined(WAVEOPS_HAVE_SNDFILE)

// The result guards the lookups in wopSoundSave, which indexes kSub and kBits directly with the
// encoding. The range test relies on the encodings from PCM16 to DOUBLE having consecutive values.
bool validEncoding(int32_t e) {
    return e >= WOP_SOUND_PCM16 && e <= WOP_SOUND_DOUBLE;
}

// Counts values per buffer, 16384 of them. The mono writer takes it as frames; the reader divides
// it by the channel count.
constexpr sf_count_t kFrames = 1 << 14;

// Owns the handle, so the early returns after an open need no close of their own. A null handle is
// skipped, which covers a failed open and the explicit close at the end of wopSoundSave. Keep it a
// local that is not copied: a copy would close the same handle twice.
struct Closer {
    SNDFILE* f;
    ~Closer() {
        if (f) sf_close(f);
    }
};

// A bit count of 0 means a float encoding or one not listed here. 8-bit files report
// WOP_SOUND_OTHER but still give their width.
int32_t encodingOf(int format, int32_t* bits) {
    *bits = 0;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            *bits = 16;
            return WOP_SOUND_PCM16;
        case SF_FORMAT_PCM_24:
            *bits = 24;
            return WOP_SOUND_PCM24;
        case SF_FORMAT_PCM_32:
            *bits = 32;
            return WOP_SOUND_PCM32;
        case SF_FORMAT_FLOAT:
            return WOP_SOUND_FLOAT;
        case SF_FORMAT_DOUBLE:
            return WOP_SOUND_DOUBLE;
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            *bits = 8;
            return WOP_SOUND_OTHER;
        default:
            return WOP_SOUND_OTHER;
    }
}

// The extended and 64-bit WAV variants count as plain WAV. A result of 0 does not stop
// wopSoundLoad, which doesn't consult the container.
int32_t containerOf(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return WOP_SOUND_WAV;
        case SF_FORMAT_FLAC:
            return WOP_SOUND_FLAC;
        case SF_FORMAT_AIFF:
            return WOP_SOUND_AIFF;
        default:
            return 0;
    }
}

// Picks the library interface in wopSoundLoad: whatever is not float, 8-bit codes included, is
// read as 32-bit integers.
bool isFloat(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// With no handle to ask, sf_strerror(nullptr) describes the latest failed open, so call this
// before another open. The message text separates a file that can't be reached from one that can't
// be parsed; "ermission" matches with either case of the first letter.
int32_t openFailed(const char* path) {
    const std::string why = sf_strerror(nullptr);
    const bool missing = why.find("No such file") != std::string::npos ||
                         why.find("ermission") != std::string::npos ||
                         why.find("not open") != std::string::npos;
    return fail(missing ? WOP_E_IO : WOP_E_FORMAT, std::string(path) + ": " + why);
}

#endif

}  // namespace
}  // namespace waveops

using namespace waveops;

#if defined(WAVEOPS_HAVE_SNDFILE)

// The result is built in a local and copied out at the end, so a failure leaves the caller's
// structure as it was.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSoundInfo(const char* path, WopSoundInfo* info) {
    clearDetail();
    if (path == nullptr || info == nullptr) return fail(WOP_E_ARGUMENT, "a pointer is null");
    // The library expects the format field to be zero when opening for reading; it fills the
    // structure from the header.
    SF_INFO si{};
    Closer f{sf_open(path, SFM_READ, &si)};
    if (!f.f) return openFailed(path);
    WopSoundInfo r{};
    r.frames = si.frames;
    r.rate = static_cast<double>(si.samplerate);
    r.channels = si.channels;
    r.container = containerOf(si.format);
    r.encoding = encodingOf(si.format, &r.bits);
    *info = r;
    return WOP_OK;
}

// Copies one channel out of the interleaved frames into the caller's array. Count and clock are
// set only on success, but a read that fails midway has already overwritten some samples.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSoundLoad(const char* path, int32_t channel, WopWave* out) {
    clearDetail();
    if (path == nullptr || out == nullptr) return fail(WOP_E_ARGUMENT, "a pointer is null");
    SF_INFO si{};
    Closer f{sf_open(path, SFM_READ, &si)};
    if (!f.f) return openFailed(path);
    // Passing this test also proves there is at least one channel, which the division for the
    // block size needs.
    if (channel < 0 || channel >= si.channels)
        return fail(WOP_E_ARGUMENT, "channel " + std::to_string(channel) + " of a file with " +
                                        std::to_string(si.channels) + " channels (0-based)");
    const int64_t n = si.frames;
    if (n < 0) return fail(WOP_E_FORMAT, std::string(path) + ": the frame count is unknown");
    // An empty file may be loaded with a null sample array.
    if (n > 0 && out->samples == nullptr) return fail(WOP_E_ARGUMENT, "the sample array is null");
    if (out->capacity < n)
        return fail(WOP_E_CAPACITY, "the file has " + std::to_string(n) +
                                        " frames, the output holds " +
                                        std::to_string(out->capacity));
    const bool floats = isFloat(si.format);
    const size_t ch = static_cast<size_t>(si.channels);
    // About 16k values a block, however many channels the file interleaves.
    const sf_count_t block = std::max<sf_count_t>(1, kFrames / si.channels);
    std::vector<int> ints;
    std::vector<double> doubles;
    // Only the buffer that matches the encoding gets memory. The exception is turned into a status
    // here so that it doesn't leave a C entry point.
    try {
        if (floats)
            doubles.resize(static_cast<size_t>(block) * ch);
        else
            ints.resize(static_cast<size_t>(block) * ch);
    } catch (const std::bad_alloc&) {
        return fail(WOP_E_MEMORY, "no memory for the read buffer");
    }
    int64_t done = 0;
    while (done < n) {
        const sf_count_t want = std::min<sf_count_t>(block, n - done);
        const sf_count_t got = floats ? sf_readf_double(f.f, doubles.data(), want)
                                      : sf_readf_int(f.f, ints.data(), want);
        if (got <= 0) break;
        for (sf_count_t k = 0; k < got; ++k) {
            // Frame k starts at k x ch: with 2 channels, channel 1 of frame 3 is value 7.
            const size_t at = static_cast<size_t>(k) * ch + static_cast<size_t>(channel);
            // A 16-bit code 16384 arrives as 2^30 and gives 0.5. The division is exact, as a
            // double holds any 32-bit integer.
            out->samples[done + k] =
                floats ? doubles[at] : static_cast<double>(ints[at]) / 2147483648.0;
        }
        done += got;
    }
    if (done < n)
        return fail(WOP_E_FORMAT, std::string(path) + ": the file ends after " +
                                      std::to_string(done) + " of " + std::to_string(n) +
                                      " frames");
    if (out->marker1) std::memset(out->marker1, 0, static_cast<size_t>(n) * sizeof(int32_t));
    if (out->marker2) std::memset(out->marker2, 0, static_cast<size_t>(n) * sizeof(int32_t));
    out->count = n;
    out->clock = static_cast<double>(si.samplerate);
    return WOP_OK;
}

// Arguments are checked before the file is opened, because opening for writing creates or
// truncates it. The count in limited is optional and set only on success.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSoundSave(const char* path, const WopWave* in,
                                                 int32_t container, int32_t encoding,
                                                 int64_t* limited) {
    clearDetail();
    if (path == nullptr || in == nullptr || in->count < 0 ||
        (in->count > 0 && in->samples == nullptr))
        return fail(WOP_E_ARGUMENT, "a pointer is null or the count negative");
    if (!validEncoding(encoding))
        return fail(WOP_E_ARGUMENT, "unknown encoding " + std::to_string(encoding));
    int major = 0;
    switch (container) {
        case WOP_SOUND_WAV:
            major = SF_FORMAT_WAV;
            break;
        case WOP_SOUND_FLAC:
            major = SF_FORMAT_FLAC;
            break;
        case WOP_SOUND_AIFF:
            major = SF_FORMAT_AIFF;
            break;
        default:
            return fail(WOP_E_ARGUMENT, "unknown container " + std::to_string(container));
    }
    // Both tables are indexed by encoding, so their order must follow the constants. Entry 0 is a
    // filler, and a width of 0 marks the float encodings.
    static constexpr int kSub[] = {
        0, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE};
    static constexpr int kBits[] = {0, 16, 24, 32, 0, 0};
    if (container == WOP_SOUND_FLAC && encoding != WOP_SOUND_PCM16 && encoding != WOP_SOUND_PCM24)
        return fail(WOP_E_ARGUMENT, "FLAC stores 16- or 24-bit integers only");
    const double maxRate = container == WOP_SOUND_FLAC ? 655350.0 : 2147483647.0;
    // The negated range test also rejects NaN, for which both comparisons are false. The upper
    // bound keeps the conversion to int in range.
    if (!(in->clock >= 1.0 && in->clock <= maxRate) || in->clock != std::floor(in->clock))
        return fail(WOP_E_ARGUMENT, "the clock " + std::to_string(in->clock) +
                                        " Hz is not a whole number within 1.." +
                                        std::to_string(static_cast<int64_t>(maxRate)));
    SF_INFO si{};
    si.samplerate = static_cast<int>(in->clock);
    si.channels = 1;
    si.format = major | kSub[encoding];
    if (!sf_format_check(&si))
        return fail(WOP_E_ARGUMENT, "the container does not take this encoding");
    Closer f{sf_open(path, SFM_WRITE, &si)};
    if (!f.f) return fail(WOP_E_IO, std::string(path) + ": " + sf_strerror(nullptr));
    // The float encodings would get a PEAK chunk, which carries the time of writing:
    // without it the same waveform always gives the same bytes.
    sf_command(f.f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const int bits = kBits[encoding];
    const bool floats = bits == 0;
    // For 16 bits: scale 32768, top 32767, shift 16. Float encodings skip the code that uses top
    // and shift.
    const double scale = floats ? 1.0 : std::ldexp(1.0, bits - 1);
    const double top = scale - 1.0;
    const int shift = 32 - bits;
    std::vector<int> ints;
    std::vector<double> doubles;
    try {
        if (floats)
            doubles.resize(static_cast<size_t>(kFrames));
        else
            ints.resize(static_cast<size_t>(kFrames));
    } catch (const std::bad_alloc&) {
        return fail(WOP_E_MEMORY, "no memory for the write buffer");
    }
    int64_t lim = 0;
    for (int64_t done = 0; done < in->count;) {
        const int64_t k = std::min<int64_t>(kFrames, in->count - done);
        for (int64_t i = 0; i < k; ++i) {
            const double x = in->samples[done + i];
            if (floats) {
                doubles[static_cast<size_t>(i)] = x;
                // A NaN is stored unchanged in a float file but still counted.
                if (std::isnan(x)) ++lim;
                continue;
            }
            // Rounds to the nearest code, ties upward. At 16 bits 0.5 gives 16384, while 1.0 gives
            // 32768, which is clamped to 32767 and counted; -1.0 fits exactly.
            double c = std::floor(x * scale + 0.5);
            // NaN would pass both range tests below, and converting it to an integer is undefined.
            if (std::isnan(c)) {
                c = 0.0;
                ++lim;
            } else if (c < -scale) {
                c = -scale;
                ++lim;
            } else if (c > top) {
                c = top;
                ++lim;
            }
            // The shift is done unsigned so that negative codes keep their bit pattern: -1 at 16
            // bits becomes 0xFFFF0000, which is -65536.
            const auto code = static_cast<int64_t>(c);
            ints[static_cast<size_t>(i)] =
                static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(code) << shift));
        }
        const sf_count_t wrote =
            floats ? sf_writef_double(f.f, doubles.data(), k) : sf_writef_int(f.f, ints.data(), k);
        if (wrote != k) return fail(WOP_E_IO, std::string(path) + ": " + sf_strerror(f.f));
        done += k;
    }
    // Closed by hand because closing can still write data and fail. Clearing the handle keeps
    // Closer from closing it again, and the error text comes from the code since the handle is
    // gone.
    const int rc = sf_close(f.f);
    f.f = nullptr;
    if (rc != 0) return fail(WOP_E_IO, std::string(path) + ": " + sf_error_number(rc));
    if (limited) *limited = lim;
    return WOP_OK;
}

#else

namespace {
// Shared result of the three entry points below, which keep the same signatures so callers link
// against either build.
int32_t unsupported() {
    return fail(WOP_E_UNSUPPORTED,
                "this build has no sound file library: WAV, FLAC and AIFF are read and written by "
                "the Linux build");
}
}  // namespace

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSoundInfo(const char* path, WopSoundInfo* info) {
    clearDetail();
    (void)path;
    // Here the structure is zeroed on failure, unlike in the build with the library.
    if (info) std::memset(info, 0, sizeof *info);
    return unsupported();
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSoundLoad(const char* path, int32_t channel, WopWave* out) {
    clearDetail();
    (void)path;
    (void)channel;
    (void)out;
    return unsupported();
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopSoundSave(const char* path, const WopWave* in,
                                                 int32_t container, int32_t encoding,
                                                 int64_t* limited) {
    clearDetail();
    (void)path;
    (void)in;
    (void)container;
    (void)encoding;
    if (limited) *limited = 0;
    return unsupported();
}

#endif
