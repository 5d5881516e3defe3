// Markers over a range: set, clear or invert them (on every point or where a threshold rule
// holds), mark the edges of the pulses a rule finds, and copy them from another waveform.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>
#include <vector>

#include "export.h"
#include "status.h"
#include "threads/thread_pool.h"
#include "wave_args.h"

namespace waveops {
namespace {

using detail::num;
namespace wt = wavekit::threads;

// Points per chunk for the parallel loops. It affects speed and not results, since markEdges
// carries the last edge across chunk borders.
constexpr size_t kMarkChunk = size_t{1} << 15;

// x OP threshold, with the operands in that order.
struct Rule {
    // The order of these names matters: RuleReader::read uses the value as an index into kMirror.
    enum Op { Less, LessEqual, Greater, GreaterEqual } op = Greater;
    double threshold = 0.0;

    // A NaN sample compares false under all four operators, so the rule does not hold there,
    // whichever way it points.
    bool holds(double x) const {
        switch (op) {
            case Less:
                return x < threshold;
            case LessEqual:
                return x <= threshold;
            case Greater:
                return x > threshold;
            case GreaterEqual:
                return x >= threshold;
        }
        return false;
    }
};

// A parser with one cursor, i_, that moves forward as pieces are accepted; where a piece is
// refused, i_ marks the column for the message. It keeps the caller's pointer without copying the
// text, and i_ is not reset, so one reader serves one read.
class RuleReader {
  public:
    explicit RuleReader(const char* text) : s_(text), n_(std::strlen(text)) {}

    // rule := ws ( "x" ws op ws number | number ws op ws "x" ) ws
    int32_t read(Rule& rule) {
        skip();
        bool xFirst = false;
        double value = 0.0;
        if (peek() == 'x' || peek() == 'X') {
            ++i_;
            xFirst = true;
        } else if (!number(value)) {
            return wrong("a rule starts with x or a number");
        }
        skip();
        Rule::Op op;
        if (!oper(op)) return wrong("expected one of < <= > >= after the first operand");
        skip();
        if (xFirst) {
            if (!number(value)) return wrong("expected a number after the operator");
        } else {
            if (peek() != 'x' && peek() != 'X') return wrong("expected x after the operator");
            ++i_;
            // number OP x is x (OP mirrored) number.
            static constexpr Rule::Op kMirror[] = {Rule::Greater, Rule::GreaterEqual, Rule::Less,
                                                   Rule::LessEqual};
            // Example: "0.5 < x" arrives as Less and becomes Greater, so it is stored as x > 0.5,
            // the same rule as when x is written first.
            op = kMirror[op];
        }
        skip();
        // The whole text has to be used up: "x > 0.5 V" is refused at column 9 rather than read as
        // x > 0.5.
        if (i_ != n_) return wrong("unexpected text after the rule");
        // The caller's rule is written only here, after the last check, so a failed read leaves it
        // as it was.
        rule.op = op;
        rule.threshold = value;
        return WOP_OK;
    }

  private:
    // Gives '\0' at the end of the text, which matches none of the characters tested for, so the
    // callers need no length check of their own.
    char peek() const { return i_ < n_ ? s_[i_] : '\0'; }
    void skip() {
        while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool digit() const { return peek() >= '0' && peek() <= '9'; }

    // The '=' has to follow directly: "<=" is one operator, while in "< =" the operator is read as
    // < and the '=' then fails as a number. A lone '=' is no operator.
    bool oper(Rule::Op& op) {
        if (peek() != '<' && peek() != '>') return false;
        const bool less = peek() == '<';
        ++i_;
        const bool equal = peek() == '=';
        if (equal) ++i_;
        op = less ? (equal ? Rule::LessEqual : Rule::Less)
                  : (equal ? Rule::GreaterEqual : Rule::Greater);
        return true;
    }

    // [+-] digits [. digits] [(e|E) [+-] digits], or with the digits after the point only.
    bool number(double& value) {
        // Every failure below puts i_ back here, so that the message points at the start of the
        // number and not into its middle.
        const size_t start = i_;
        if (peek() == '+' || peek() == '-') ++i_;
        // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and
        // "+" do not.
        size_t digits = 0;
        while (digit()) ++i_, ++digits;
        if (peek() == '.') {
            ++i_;
            while (digit()) ++i_, ++digits;
        }
        if (digits == 0) {
            i_ = start;
            return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            // An 'e' with no digits after it is not part of the number. The cursor returns to it,
            // so "x > 2e" reads 2 and then fails on the left-over text at column 6.
            const size_t mark = i_;
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            if (!digit()) {
                i_ = mark;
            } else {
                while (digit()) ++i_;
            }
        }
        // The classic locale: a decimal point whatever locale the host has set.
        std::istringstream in(std::string(s_ + start, i_ - start));
        in.imbue(std::locale::classic());
        in >> value;
        // The syntax is already right here; this catches values out of a double's range, such as
        // 1e999.
        if (in.fail() || !std::isfinite(value)) {
            i_ = start;
            return false;
        }
        return true;
    }

    // Returns the failure code, so read can return the call directly. Columns count from 1, hence
    // the added one.
    int32_t wrong(const char* what) const {
        return fail(WOP_E_ARGUMENT, std::string("rule '") + s_ + "': " + what + " (at column " +
                                        num(static_cast<int64_t>(i_) + 1) +
                                        "; rules read like x > 0.5)");
    }

    const char* s_;
    size_t n_;
    size_t i_ = 0;
};

// The null test has to come before the reader is built, as its constructor calls strlen. A text
// with no characters fails in read, which wants x or a number first.
int32_t parseRule(const char* text, Rule& rule) {
    if (!text) return fail(WOP_E_ARGUMENT, "rule is null");
    return RuleReader(text).read(rule);
}

// The marker arrays a mask names; each named one must be there.
int32_t chosenMarkers(const WopWave& w, int32_t markers, int32_t* out[2]) {
    // The mask is tested as a range here and bit by bit below. An array that is not chosen comes
    // back as null in out, which the writing loops take as a sign to skip it.
    if (markers < WOP_MARKER_1 || markers > WOP_MARKER_BOTH)
        return fail(WOP_E_ARGUMENT, "markers is " + num(markers) +
                                        ", not WOP_MARKER_1, WOP_MARKER_2 or WOP_MARKER_BOTH");
    out[0] = (markers & WOP_MARKER_1) ? w.marker1 : nullptr;
    out[1] = (markers & WOP_MARKER_2) ? w.marker2 : nullptr;
    // A waveform without points may have null marker arrays, as there is nothing to write.
    if (w.count > 0) {
        if ((markers & WOP_MARKER_1) && !w.marker1)
            return fail(WOP_E_ARGUMENT, "marker 1 is chosen but its array is null");
        if ((markers & WOP_MARKER_2) && !w.marker2)
            return fail(WOP_E_ARGUMENT, "marker 2 is chosen but its array is null");
    }
    return WOP_OK;
}

// An edge is a sample where the rule's outcome differs from that of the sample before it. Each
// chosen marker becomes 1 for width points from an edge on and 0 elsewhere in the range, so
// earlier marks there are overwritten. Samples 0 0 1 1 0 0 with x > 0.5, rising edges and width 3
// give 0 0 1 1 1 0.
int32_t markEdges(WopWave& w, int32_t* marks[2], const Rule& rule, int32_t edges, int64_t width,
                  int64_t first, int64_t last) {
    const double* x = w.samples;
    const auto isEdge = [&](bool now, bool before) {
        return ((edges & WOP_EDGE_RISING) && now && !before) ||
               ((edges & WOP_EDGE_FALLING) && !now && before);
    };
    const size_t n = static_cast<size_t>(last - first);
    if (n == 0) return WOP_OK;
    const wt::ChunkPlan plan = wt::planChunks(n, kMarkChunk);
    // With several chunks, the last edge of each chunk (or -1) first, so that every chunk knows
    // the edge before it.
    std::vector<int64_t> before(plan.chunks, -1);
    if (plan.chunks > 1) {
        std::vector<int64_t> lastEdge(plan.chunks, -1);
        auto find = [&](const wt::Chunk& c) {
            // The first sample of the range has no predecessor inside it and cannot be an edge, so
            // the first chunk's search stops one later. That also keeps x[j - 1] from reading
            // before the range.
            const int64_t lo = std::max(first + static_cast<int64_t>(c.begin), first + 1);
            bool now = rule.holds(x[first + static_cast<int64_t>(c.end) - 1]);
            // Searches backwards because the last edge is all that is needed; the scan ends at the
            // first one met.
            for (int64_t j = first + static_cast<int64_t>(c.end) - 1; j >= lo; --j) {
                const bool prev = rule.holds(x[j - 1]);
                if (isEdge(now, prev)) {
                    lastEdge[c.index] = j;
                    return;
                }
                now = prev;
            }
        };
        wt::runChunks(plan, wt::ChunkFn(find));
        // A chunk without an edge hands on the one it was given, so a pulse may run across several
        // chunks: last edges 10, -1, -1 give before = -1, 10, 10. The loop must go upwards, as
        // each entry may use the one below it.
        for (size_t c = 1; c < plan.chunks; ++c)
            before[c] = lastEdge[c - 1] >= 0 ? lastEdge[c - 1] : before[c - 1];
    }
    const bool rise = (edges & WOP_EDGE_RISING) != 0, fall = (edges & WOP_EDGE_FALLING) != 0;
    // The loop once per comparison, so that the test of a sample is a plain compare.
    auto writeWith = [&](const wt::Chunk& c, auto holds) {
        int64_t edge = before[c.index];
        const int64_t lo = first + static_cast<int64_t>(c.begin);
        const int64_t hi = first + static_cast<int64_t>(c.end);
        // A later chunk starts from the state of the sample just before it, which belongs to its
        // neighbour. This is a read of the samples, which no thread writes here, so the chunks
        // stay independent.
        bool prev = lo > first && holds(x[lo - 1]);
        for (int64_t i = lo; i < hi; ++i) {
            const bool now = holds(x[i]);
            // The test i > first matters when the first sample already satisfies the rule: prev
            // starts as false there, and without the test a rising edge would be reported.
            if (now != prev && (now ? rise : fall) && i > first) edge = i;
            prev = now;
            // Written as a difference because edge + width could overflow for a very large width.
            // A new edge inside a running pulse replaces edge, so the width counts afresh from it.
            const int32_t v = edge >= 0 && i - edge < width ? 1 : 0;
            if (marks[0]) marks[0][i] = v;
            if (marks[1]) marks[1][i] = v;
        }
    };
    const double t = rule.threshold;
    auto write = [&](const wt::Chunk& c) {
        switch (rule.op) {
            case Rule::Less:
                return writeWith(c, [t](double v) { return v < t; });
            case Rule::LessEqual:
                return writeWith(c, [t](double v) { return v <= t; });
            case Rule::Greater:
                return writeWith(c, [t](double v) { return v > t; });
            case Rule::GreaterEqual:
                return writeWith(c, [t](double v) { return v >= t; });
        }
    };
    // The second pass may start only when before is complete, since each chunk takes its starting
    // edge from there.
    wt::runChunks(plan, wt::ChunkFn(write));
    return WOP_OK;
}

}  // namespace
}  // namespace waveops

using waveops::fail;
using waveops::detail::checkRange;
using waveops::detail::checkWave;
using waveops::detail::num;

// Parses the rule and drops the result; the caller gets the status and, on failure, the detail
// with the column.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopCheckRule(const char* rule) {
    waveops::clearDetail();
    waveops::Rule r;
    return waveops::parseRule(rule, r);
}

// A null or empty rule means every point of the range, unlike in wopCheckRule and wopMarkEdges,
// where it is an error. All arguments are checked before the first write, so a refused call leaves
// the markers unchanged.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopMarkers(WopWave* wave, int32_t markers, int32_t action,
                                               int64_t first, int64_t last, const char* rule) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    int32_t* marks[2] = {};
    if (int32_t rc = waveops::chosenMarkers(*wave, markers, marks)) return rc;
    if (action < WOP_MARK_SET || action > WOP_MARK_INVERT)
        return fail(WOP_E_ARGUMENT, "action is " + num(action) +
                                        ", not WOP_MARK_SET, WOP_MARK_CLEAR or WOP_MARK_INVERT");
    const bool everywhere = !rule || rule[0] == '\0';
    waveops::Rule r;
    if (!everywhere)
        if (int32_t rc = waveops::parseRule(rule, r)) return rc;
    if (int32_t rc = checkRange(*wave, first, last)) return rc;
    const double* x = wave->samples;
    // b and e count from the start of the range, while i indexes the whole waveform, so first is
    // added to both.
    auto body = [&](size_t b, size_t e) {
        for (int64_t i = first + static_cast<int64_t>(b); i < first + static_cast<int64_t>(e);
             ++i) {
            const bool chosen = everywhere || r.holds(x[i]);
            for (int k = 0; k < 2; ++k) {
                int32_t* m = marks[k];
                if (!m) continue;
                // Any nonzero marker counts as set. Points the rule leaves out are written back
                // too, reduced to 0 or 1: a stored 7 becomes 1 there, and 0 where it is chosen for
                // inversion.
                const int32_t old = m[i] != 0 ? 1 : 0;
                if (!chosen)
                    m[i] = old;
                else
                    m[i] = action == WOP_MARK_SET ? 1 : action == WOP_MARK_CLEAR ? 0 : 1 - old;
            }
        }
    };
    const int64_t n = last - first;
    // An empty range is a success that changes nothing.
    if (n > 0) waveops::wt::parallelFor(static_cast<size_t>(n), waveops::kMarkChunk, body);
    return WOP_OK;
}

WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopMarkEdges(WopWave* wave, int32_t markers, const char* rule,
                                                 int32_t edges, int64_t width, int64_t first,
                                                 int64_t last) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    int32_t* marks[2] = {};
    if (int32_t rc = waveops::chosenMarkers(*wave, markers, marks)) return rc;
    waveops::Rule r;
    if (int32_t rc = waveops::parseRule(rule, r)) return rc;
    if (edges < WOP_EDGE_RISING || edges > WOP_EDGE_BOTH)
        return fail(WOP_E_ARGUMENT, "edges is " + num(edges) +
                                        ", not WOP_EDGE_RISING, WOP_EDGE_FALLING or WOP_EDGE_BOTH");
    if (width < 1) return fail(WOP_E_ARGUMENT, "width is " + num(width) + ", not 1 or more");
    if (int32_t rc = checkRange(*wave, first, last)) return rc;
    // The chunk tables in markEdges are allocated before any marker is written, so when one of
    // them cannot be had the markers still hold their old values.
    try {
        return waveops::markEdges(*wave, marks, r, edges, width, first, last);
    } catch (const std::bad_alloc&) {
        return fail(WOP_E_MEMORY, "no memory for the chunk table");
    }
}

// Copies marker 1 to marker 1 and marker 2 to marker 2, from the start of from to position at in
// wave. What would run past the end of wave is cut off without an error.
WAVEOPS_EXPORT int32_t WAVEOPS_CALL wopCopyMarkers(WopWave* wave, const WopWave* from,
                                                   int32_t markers, int64_t at) {
    waveops::clearDetail();
    if (int32_t rc = checkWave(wave, "wave", false)) return rc;
    if (int32_t rc = checkWave(from, "from", false)) return rc;
    int32_t* marks[2] = {};
    if (int32_t rc = waveops::chosenMarkers(*wave, markers, marks)) return rc;
    if (at < 0 || at > wave->count)
        return fail(WOP_E_RANGE, "at is " + num(at) + ", not within 0.." + num(wave->count));
    // With 100 points in wave, at = 90 and 30 points in from, 10 are copied. at may equal the
    // count, which leaves n = 0 and nothing to do.
    const int64_t n = std::min(from->count, wave->count - at);
    const int32_t* src[2] = {from->marker1, from->marker2};
    // Both markers are checked in this loop before the next one copies, so a fault in the second
    // does not leave the first already changed.
    for (int k = 0; k < 2; ++k) {
        if (!marks[k] || n == 0) continue;
        if (!src[k])
            return fail(WOP_E_ARGUMENT,
                        "from's marker " + num(k + 1) + " is null but is to be copied");
        const auto a = reinterpret_cast<std::uintptr_t>(marks[k] + at);
        const auto b = reinterpret_cast<std::uintptr_t>(src[k]);
        const auto bytes = static_cast<std::uintptr_t>(n) * sizeof(int32_t);
        // Two half-open byte ranges overlap when each starts before the other ends; arrays that
        // merely touch pass. The addresses are compared as integers because ordering pointers into
        // different arrays has no specified result.
        if (a < b + bytes && b < a + bytes)
            return fail(WOP_E_ARGUMENT, "from's marker " + num(k + 1) + " overlaps wave's");
    }
    for (int k = 0; k < 2; ++k)
        if (marks[k] && n > 0) waveops::detail::copyMarkers(marks[k] + at, src[k], n);
    return WOP_OK;
}
