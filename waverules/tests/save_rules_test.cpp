// The save rules: what each writable format is handed and what is said about it, over a table
// of small waveforms; the point counts the MAGIC formats hold; the words of a quantisation.
#include <gtest/gtest.h>
#include <wavekit/waverules.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks what wkrCheckSave hands to a writer and which messages it gives, using small waveforms
// with exact expected values and words. The first table goes through check, which runs one case,
// and sameValues, which compares samples with NaN allowed; the exchange formats have their own
// table because they can refuse a clock. Further tests cover the counters, in-place use, record
// capacity and bad arguments. The last two check the point limits and the wording of the
// quantisation and seed notes.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so expected lists holding it must go through sameValues; a plain
// vector comparison would fail even on the right result.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// One row of the first table: the input and options, then the samples and messages expected back.
// The messages are compared by position, so their order in said matters.
struct SaveCase {
    const char* format;
    const char* encoding;
    std::vector<double> samples;
    // A list that is not empty must be as long as samples, because check passes one count for all
    // the arrays.
    std::vector<int32_t> marker1, marker2;  // empty: none passed
    double clock;
    bool clip;
    std::vector<double> written;  // what the writer is to get (NaN compares equal to NaN)
    std::vector<std::string> said;
};

// Holds what one call gave back, with messages already cut to the number of records reported.
struct SaveOutcome {
    int32_t rc;
    WkrSaveResult result;
    std::vector<double> written;
    std::vector<WkrMessage> messages;
};

// Runs one case with separate input and output buffers, so the row's samples stay untouched. It
// asserts nothing itself; the calling test judges the outcome.
SaveOutcome check(const SaveCase& c) {
    const WkrSaveOptions o{c.format, c.encoding, c.clock, c.clip ? 1 : 0, WKR_SPELL_COMMAND_LINE};
    SaveOutcome out{};
    // No row expects -7, so a sample the call fails to write shows up as a mismatch.
    out.written.assign(c.samples.size(), -7.0);
    // Eight records are more than any row expects, so a correct run does not end in
    // WKR_E_CAPACITY.
    std::vector<WkrMessage> records(8);
    // Starts at -1 so that a call that never sets it can be told from one that reports a count;
    // the resize below turns a negative value into 0.
    int32_t count = -1;
    // An empty vector's data() need not be null, so absent markers are turned into an explicit
    // nullptr.
    out.rc = wkrCheckSave(
        &o, c.samples.data(), out.written.data(), c.marker1.empty() ? nullptr : c.marker1.data(),
        c.marker2.empty() ? nullptr : c.marker2.data(), static_cast<int64_t>(c.samples.size()),
        &out.result, records.data(), static_cast<int32_t>(records.size()), &count);
    // Drops the unused records, so that the size of messages is the number of findings. Without
    // the clamp, a count of -1 would become a huge size_t.
    records.resize(static_cast<std::size_t>(std::max(count, 0)));
    out.messages = records;
    return out;
}

// Compares exactly, with no tolerance: samples are expected to pass through unchanged or land on
// -1, 0 or 1. Infinities of the same sign match through ==, and two NaNs match through the second
// test.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    // Has to come first, since the loop indexes b by the length of a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

TEST(SaveRules, EachFormatGetsWhatItHoldsAndSaysWhatItDrops) {
    // Counts in the messages include NaN: in the int row 2.0, -inf and NaN change, giving "3 of 4"
    // with "1 NaN" among them. In the small text row, 1e-10 saves as zero, an error of 1e-10
    // against a limit of a millionth of 2e-10, or 2e-16; the 0.0 is exact, hence "2 of 3". Most
    // rows use a clock of 1e8 because fg reads back as 100 MHz and so has nothing to report about
    // it.
    const std::vector<SaveCase> cases = {
        // Nothing to say.
        {"magic2000", nullptr, {0.5, -1.0, 1.0}, {}, {}, 1e8, true, {0.5, -1.0, 1.0}, {}},
        {"fg", nullptr, {0.5, -0.5}, {}, {}, 1e8, true, {0.5, -0.5}, {}},
        // Code formats: clipped to -1..+1, NaN to 0.
        {"int",
         nullptr,
         {0.5, 2.0, -kInf, kNan},
         {},
         {},
         1e8,
         true,
         {0.5, 1.0, -1.0, 0.0},
         {"clipped 3 of 4 samples to -1..+1 (1 NaN to 0)"}},
        {"magic2003",
         nullptr,
         {1.5},
         {},
         {},
         1e8,
         true,
         {1.0},
         {"clipped 1 of 1 samples to -1..+1"}},
        // Text keeps any finite value: only the others change.
        {"text",
         nullptr,
         {5.0, kInf, kNan},
         {},
         {},
         1e8,
         true,
         {5.0, 1.0, 0.0},
         {"clipped 2 of 3 samples to -1..+1 (1 NaN to 0)"}},
        // magic1000 keeps every value as a 32-bit float; what that loses is said.
        {"magic1000",
         nullptr,
         {0.5, 1e39, -1e39, 1e-60, kInf},
         {},
         {},
         1e8,
         true,
         {0.5, 1e39, -1e39, 1e-60, kInf},
         {"magic1000 keeps 32-bit floats: 2 of 5 samples lie beyond +-3.4e38 and save as inf",
          "magic1000 keeps 32-bit floats: 1 of 5 samples are smaller than 1.4e-45 in size and "
          "save as 0"}},
        // Without clipping the samples go as they are, and what the format does is said; legacy
        // alone is clipped all the same (its codes wrap and flip rails), NaN to -1 as the
        // others make it.
        {"fg",
         nullptr,
         {0.5, 2.0},
         {},
         {},
         1e8,
         false,
         {0.5, 2.0},
         {"1 of 2 samples lie outside -1..+1 and the fg format wraps them (a code keeps its low "
          "16 bits)"}},
        {"text",
         nullptr,
         {kInf, 0.5},
         {},
         {},
         1e8,
         false,
         {kInf, 0.5},
         {"1 of 2 samples are not finite; the text format writes them as 'nan' or 'inf', which "
          "read back as 0"}},
        {"magic2000",
         nullptr,
         {3.0, kNan},
         {},
         {},
         1e8,
         false,
         {3.0, kNan},
         {"2 of 2 samples lie outside -1..+1; the magic2000 format clips them and makes NaN -1"}},
        {"legacy",
         nullptr,
         {20.0, -14.0, kNan, 0.25},
         {},
         {},
         1e8,
         false,
         {1.0, -1.0, -1.0, 0.25},
         {"3 of 4 samples lie outside -1..+1; the legacy format clips them and makes NaN -1"}},
        // Text's nine decimals, judged on the samples as written: a clipped infinity is the
        // largest sample, and then nothing is too small.
        {"text",
         nullptr,
         {1e-10, 2e-10, 0.0},
         {},
         {},
         1e8,
         true,
         {1e-10, 2e-10, 0.0},
         {"the text format keeps 9 decimals, too few for samples this small (the largest is "
          "2e-10): 2 of 3 samples change by more than a millionth of it (1e-10 saves as "
          "0.000000000); magic1000 keeps them"}},
        {"text",
         nullptr,
         {1e-10, kInf},
         {},
         {},
         1e8,
         true,
         {1e-10, 1.0},
         {"clipped 1 of 2 samples to -1..+1"}},
        {"text",
         nullptr,
         {0.5, 1e299},
         {},
         {},
         1e8,
         true,
         {0.5, 1e299},
         {"1 of 2 samples are 1e240 or more in size: their lines pass the 254 characters the "
          "text format reads, and they do not read back; magic1000 keeps them"}},
        // fg keeps neither markers nor a clock; magic2003 one marker.
        {"fg",
         nullptr,
         {0.1, 0.2, 0.3},
         {1, 0, 1},
         {0, 5, 0},
         2.5e6,
         true,
         {0.1, 0.2, 0.3},
         {"the fg format keeps no markers: 2 set marker 1 and 1 set marker 2 samples are dropped",
          "the fg format keeps no clock: 2.5 MHz is dropped (the file reads back as 100 MHz)"}},
        {"fg",
         nullptr,
         {0.1},
         {},
         {},
         999.0,
         true,
         {0.1},
         {"the fg format keeps no clock: 999 Hz is "
          "dropped (the file reads back as 100 MHz)"}},
        {"magic2003",
         nullptr,
         {0.1, 0.2},
         {1, 0},
         {1, 1},
         1e8,
         true,
         {0.1, 0.2},
         {"magic2003 keeps one marker: marker 2 (2 set) is merged into marker 1 (1 set)"}},
        {"magic2000", nullptr, {0.1, 0.2}, {1, 0}, {1, 1}, 2.5e6, true, {0.1, 0.2}, {}},
    };
    for (const SaveCase& c : cases) {
        // Several rows share a format, so the trace adds the sample count and the clipping choice
        // to help find the failing one.
        SCOPED_TRACE(std::string(c.format) + " of " + std::to_string(c.samples.size()) +
                     (c.clip ? "" : " unclipped"));
        const SaveOutcome got = check(c);
        // Losing markers, a clock or precision is a warning here, never a refusal, so each row
        // must return WKR_OK.
        EXPECT_EQ(got.rc, WKR_OK);
        EXPECT_TRUE(sameValues(got.written, c.written));
        // Stops the test on a mismatch, because the loop below indexes the messages by the length
        // of said.
        ASSERT_EQ(got.messages.size(), c.said.size());
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            EXPECT_EQ(got.messages[i].text, c.said[i]);
            EXPECT_EQ(got.messages[i].severity, WKR_WARNING);
        }
    }
}

// Checks the result counters and the edges of the call itself. The refused options are a format
// name that cannot be saved, a wav without an encoding, and wav and raw each given an encoding
// name of the other's kind.
TEST(SaveRules, CountsCodesAndTheSamplesInPlace) {
    std::vector<double> s = {2.0, kNan, 0.5, -3.0};
    // Markers are counted by samples set, not by value: the lone 7 in m2 counts as one, just as a
    // 1 would.
    const std::vector<int32_t> m1 = {1, 1, 0, 0}, m2 = {0, 0, 0, 7};
    const WkrSaveOptions o{"magic2003", nullptr, 1e8, 1, WKR_SPELL_PYTHON};
    WkrSaveResult r{};
    WkrMessage records[4];
    int32_t count = 0;
    // out may be the samples themselves.
    ASSERT_EQ(wkrCheckSave(&o, s.data(), s.data(), m1.data(), m2.data(), 4, &r, records, 4, &count),
              WKR_OK);
    // Plain vector equality works here because the NaN has become 0.
    EXPECT_EQ(s, (std::vector<double>{1.0, 0.0, 0.5, -1.0}));
    // NaN counts as outside the range as well as in nan: 2.0, NaN and -3.0 make 3.
    EXPECT_EQ(r.outside, 3);
    EXPECT_EQ(r.nan, 1);
    // Equals outside here because clipping is on and each sample outside the range was replaced;
    // 0.5 is kept.
    EXPECT_EQ(r.changed, 3);
    EXPECT_EQ(r.marker1, 2);
    EXPECT_EQ(r.marker2, 1);
    // Has to hold before the records are read; the two findings are the clipping and the merging
    // of marker 2 into marker 1.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].code, WKR_SAVE_CLIPPED);
    EXPECT_EQ(records[1].code, WKR_SAVE_ONE_MARKER);

    // Without `out` the findings are the same and the samples stay as they are.
    std::vector<double> t = {1e-10, kInf};
    const WkrSaveOptions text{"text", nullptr, 1e8, 1, WKR_SPELL_COMMAND_LINE};
    ASSERT_EQ(wkrCheckSave(&text, t.data(), nullptr, nullptr, nullptr, 2, &r, records, 4, &count),
              WKR_OK);
    // The size check still works on the clipped values, although none are stored. The infinity
    // counts as 1.0, the largest sample, so 1e-10 raises no message about too few decimals.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(records[0].code, WKR_SAVE_CLIPPED);
    EXPECT_TRUE(std::isinf(t[1]));

    // Too little room: the first records, and the code says so.
    const WkrSaveOptions fg{"fg", nullptr, 1e6, 1, WKR_SPELL_COMMAND_LINE};
    // One sample with three things to report: 2.0 is clipped, its marker is dropped, and so is the
    // 1 MHz clock. With room for one record, the call must run out.
    std::vector<double> f = {2.0};
    const int32_t one = 1;
    ASSERT_EQ(wkrCheckSave(&fg, f.data(), f.data(), &one, nullptr, 1, &r, records, 1, &count),
              WKR_E_CAPACITY);
    // On overflow the count is the number of records stored, not the number of findings, so a
    // caller can loop over it without passing the end of the array.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(records[0].code, WKR_SAVE_CLIPPED);

    // Refused arguments.
    for (const WkrSaveOptions& bad :
         {WkrSaveOptions{"scope-wfm", nullptr, 1e8, 1, 0},
          WkrSaveOptions{"wav", nullptr, 1e8, 1, 0}, WkrSaveOptions{"wav", "i16", 1e8, 1, 0},
          WkrSaveOptions{"raw", "pcm16", 1e8, 1, 0}})
        EXPECT_EQ(
            wkrCheckSave(&bad, f.data(), nullptr, nullptr, nullptr, 1, &r, records, 4, &count),
            WKR_E_ARGUMENT)
            << bad.format;
    // Null samples are an error only when the count says there are some; the same call with a
    // count of 0 succeeds below.
    EXPECT_EQ(wkrCheckSave(&fg, nullptr, nullptr, nullptr, nullptr, 1, &r, records, 4, &count),
              WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckSave(&fg, f.data(), nullptr, nullptr, nullptr, -1, &r, records, 4, &count),
              WKR_E_ARGUMENT);
    EXPECT_EQ(wkrCheckSave(&fg, nullptr, nullptr, nullptr, nullptr, 0, &r, records, 4, &count),
              WKR_OK);
}

// Covers the formats that take an encoding. Whether samples are clipped depends on the encoding,
// while the range and rounding of the clock depend on the format.
TEST(SaveRules, ExchangeFormatsKeepNoMarkersAndWholeRates) {
    struct ExchangeCase {
        const char* format;
        const char* encoding;
        std::vector<double> samples;
        double clock;
        bool clip;
        // Given per row because a clock outside the format's range is refused, unlike in the table
        // above.
        int32_t rc;
        // Rounded to a whole number where the format needs it, as 44100.4 becomes 44100. In the
        // refused rows it stays as given, 1e8 or 0.4.
        double rate;  // the clock the file is to carry
        std::vector<double> written;
        std::vector<std::string> said;
    };
    // Passed as both markers in each row, which is why the marker message opens each list with 2
    // and 2. Its length ties the rows to three samples.
    const std::vector<int32_t> marks = {1, 0, 1};
    // Messages come in a fixed order: markers, then samples, then clock. A refused clock does not
    // stop the sample work, so the flac row still expects 2.0 written as 1.0. The float and f64
    // rows keep NaN and infinity even with clipping on.
    const std::vector<ExchangeCase> cases = {
        {"wav",
         "pcm16",
         {0.5, 2.0, kNan},
         48000,
         true,
         WKR_OK,
         48000,
         {0.5, 1.0, 0.0},
         {"the wav format keeps no markers: 2 set marker 1 and 2 set marker 2 samples are dropped",
          "clipped 2 of 3 samples to -1..+1 (1 NaN to 0)"}},
        {"aiff",
         "pcm24",
         {0.5, 2.0, kNan},
         44100.4,
         false,
         WKR_OK,
         44100,
         {0.5, 2.0, kNan},
         {"the aiff format keeps no markers: 2 set marker 1 and 2 set marker 2 samples are dropped",
          "2 of 3 samples lie outside -1..+1; the pcm24 encoding limits them to its codes and "
          "writes NaN as 0",
          "the aiff format stores whole sample rates: 44100.4 Hz is written as 44100 Hz"}},
        // Float encodings keep any value.
        {"wav",
         "float",
         {0.5, 2.0, kNan},
         48000,
         true,
         WKR_OK,
         48000,
         {0.5, 2.0, kNan},
         {"the wav format keeps no markers: 2 set marker 1 and 2 set marker 2 samples are "
          "dropped"}},
        {"flac",
         "pcm16",
         {0.5, 2.0, 0.25},
         1e8,
         true,
         WKR_REFUSED,
         1e8,
         {0.5, 1.0, 0.25},
         {"the flac format keeps no markers: 2 set marker 1 and 2 set marker 2 samples are dropped",
          "clipped 1 of 3 samples to -1..+1",
          "the flac format stores sample rates of 1..655350 Hz, not 100000000 Hz (give another "
          "--clock)"}},
        {"wav",
         "pcm32",
         {0.5, 0.25, 0.0},
         0.4,
         true,
         WKR_REFUSED,
         0.4,
         {0.5, 0.25, 0.0},
         {"the wav format keeps no markers: 2 set marker 1 and 2 set marker 2 samples are dropped",
          "the wav format stores sample rates of 1..2147483647 Hz, not 0.4 Hz (give another "
          "--clock)"}},
        {"raw",
         "i16",
         {-kInf, 0.5, 0.25},
         2.5e6,
         true,
         WKR_OK,
         2.5e6,
         {-1.0, 0.5, 0.25},
         {"the raw format keeps no markers: 2 set marker 1 and 2 set marker 2 samples are dropped",
          "clipped 1 of 3 samples to -1..+1",
          "raw samples keep no clock (2500000 Hz is not stored)"}},
        {"raw",
         "f64",
         {-kInf, 0.5, 0.25},
         1e8,
         true,
         WKR_OK,
         1e8,
         {-kInf, 0.5, 0.25},
         {"the raw format keeps no markers: 2 set marker 1 and 2 set marker 2 samples are dropped",
          "raw samples keep no clock (100000000 Hz is not stored)"}},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.encoding);
        const WkrSaveOptions o{c.format, c.encoding, c.clock, c.clip ? 1 : 0,
                               WKR_SPELL_COMMAND_LINE};
        std::vector<double> out(c.samples.size(), -7.0);
        WkrSaveResult r{};
        WkrMessage records[8];
        int32_t count = 0;
        // The literal 3 is the length of marks and of each row's samples; a longer row would leave
        // its tail at -7 and fail the comparison.
        EXPECT_EQ(wkrCheckSave(&o, c.samples.data(), out.data(), marks.data(), marks.data(), 3, &r,
                               records, 8, &count),
                  c.rc);
        EXPECT_TRUE(sameValues(out, c.written));
        EXPECT_EQ(r.clock, c.rate);
        // Also guards the read of records[count - 1] below, which would fall before the array if
        // count were 0; each row expects at least one message.
        ASSERT_EQ(count, static_cast<int32_t>(c.said.size()));
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ(records[i].text, c.said[i]);
        // Only the last record is checked, because the clock message comes last and is the one
        // that turns into an error on refusal.
        EXPECT_EQ(records[count - 1].severity, c.rc == WKR_REFUSED ? WKR_ERROR : WKR_WARNING);
    }
    // The Python spelling names no option.
    const WkrSaveOptions py{"flac", "pcm24", 1e6, 1, WKR_SPELL_PYTHON};
    // In range and without markers, so the refused clock is the only finding and a single record
    // is enough room.
    const double one = 0.5;
    WkrSaveResult r{};
    WkrMessage m{};
    int32_t count = 0;
    ASSERT_EQ(wkrCheckSave(&py, &one, nullptr, nullptr, nullptr, 1, &r, &m, 1, &count),
              WKR_REFUSED);
    EXPECT_STREQ(m.text, "the flac format stores sample rates of 1..655350 Hz, not 1000000 Hz");
}

// The limits are 999,999,999 divided by 5, 2 and 3 for magic1000, magic2000 and magic2003, rounded
// down. For magic1000, 199,999,999 points times 5 is 999,999,995, still nine digits; one point
// more gives 1,000,000,000, which has ten.
TEST(SaveRules, MagicFormatsHoldNineDigitsOfBytes) {
    struct {
        const char* format;
        // 64 bits wide because the text and fg rows use 2 to the power of 40, far past a 32-bit
        // count, to show that no such limit applies to them.
        int64_t points;
        const char* refusal;  // nullptr: it fits
    } cases[] = {
        {"magic1000", 199'999'999, nullptr},
        {"magic1000", 200'000'000, "magic1000 holds at most 199999999 points, not 200000000"},
        {"magic2000", 499'999'999, nullptr},
        {"magic2000", 500'000'000, "magic2000 holds at most 499999999 points, not 500000000"},
        {"magic2003", 333'333'334, "magic2003 holds at most 333333333 points, not 333333334"},
        {"text", int64_t{1} << 40, nullptr},
        {"fg", int64_t{1} << 40, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.points));
        WkrMessage m{};
        const int32_t rc = wkrCheckSaveCount(c.format, c.points, &m);
        if (!c.refusal) {
            EXPECT_EQ(rc, WKR_OK);
            continue;
        }
        EXPECT_EQ(rc, WKR_REFUSED);
        EXPECT_EQ(m.severity, WKR_ERROR);
        EXPECT_EQ(m.code, WKR_SAVE_TOO_MANY_POINTS);
        EXPECT_STREQ(m.text, c.refusal);
    }
    WkrMessage m{};
    // A format that cannot be saved is an argument error, kept apart from WKR_REFUSED, which means
    // that a known format cannot hold that many points.
    EXPECT_EQ(wkrCheckSaveCount("scope-wfm", 1, &m), WKR_E_ARGUMENT);
}

TEST(SaveRules, QuantisationAndSeedNotes) {
    WkrMessage m{};
    // Numbers are cut to four significant digits without trailing zeros: 0.28867 prints as 0.2887,
    // 98.0891 as 98.09 and 0.5 as 0.5. The final 0 means that no sample was limited, so the text
    // leaves that part out.
    const WkrQuantization round{"round", "magic2000", 0.28867, 0.5, 98.0891, 0};
    ASSERT_EQ(wkrDescribeQuantization(&round, &m), WKR_OK);
    EXPECT_STREQ(m.text,
                 "quantisation (round) to magic2000 codes: RMS 0.2887 codes, peak 0.5 codes, SNR "
                 "98.09 dB");
    EXPECT_EQ(m.code, WKR_SAVE_QUANTIZATION);
    EXPECT_EQ(m.severity, WKR_NOTE);
    // With both names null the opening words up to the colon are dropped. An infinite SNR prints
    // as inf, and the nonzero last field adds the closing part about limited samples.
    const WkrQuantization exact{nullptr, nullptr, 0.0, 0.0, kInf, 3};
    ASSERT_EQ(wkrDescribeQuantization(&exact, &m), WKR_OK);
    EXPECT_STREQ(m.text, "RMS 0 codes, peak 0 codes, SNR inf dB, 3 limited to the code range");
    // The largest unsigned 32-bit value: printed as a signed number it would come out as -1, and
    // the repeat hint would be wrong.
    ASSERT_EQ(wkrDescribeDitherSeed(4294967295u, WKR_SPELL_COMMAND_LINE, &m), WKR_OK);
    EXPECT_STREQ(m.text, "dither seed 4294967295 (repeat with --dither-seed 4294967295)");
    ASSERT_EQ(wkrDescribeDitherSeed(7, WKR_SPELL_PYTHON, &m), WKR_OK);
    EXPECT_STREQ(m.text, "dither seed 7 (repeat with dither_seed=7)");
}

}  // namespace
