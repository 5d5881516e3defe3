// Oscilloscope CSV import: the pieces of the line procedure that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../byte_io.h"

namespace wavio::formats::csv {

inline constexpr std::size_t kPieceChars = 254;  // a line read takes at most this many characters

enum class Piece {
    Line,   // ended by a line end ('\n', or CR LF read as '\n')
    Full,   // 254 characters and no line end yet: the rest comes as the next piece
    End,    // the end of the file was met: this piece (possibly empty) is not used
    Error,  // a read failed
};

// Reads a text file the way a text-mode stream with line reads of at most 254 characters sees
// it: CR LF reads as LF (a lone CR stays), pieces are cut at 254 characters. Source is the
// open file, or bytes in memory: buffered(&avail) gives the next bytes (nullptr at the end),
// consume(n) moves past them, readFailed() tells an error from the end.
template <class Source>
class BasicPieceReader {
  public:
    explicit BasicPieceReader(Source& source) : src_(source) {}
    Piece next();
    // The last piece, NUL-terminated.
    const char* text() const { return buf_; }
    std::size_t size() const { return n_; }

  private:
    Source& src_;
    char buf_[kPieceChars + 1] = {};
    std::size_t n_ = 0;
};

using PieceReader = BasicPieceReader<detail::File>;

// Bytes in memory as a piece reader's source: the end of the bytes is the end of the file.
struct MemorySource {
    const unsigned char* pos;
    const unsigned char* end;
    const unsigned char* buffered(std::size_t* available) {
        *available = static_cast<std::size_t>(end - pos);
        return pos == end ? nullptr : pos;
    }
    void consume(std::size_t n) { pos += n; }
    bool readFailed() const { return false; }
};

template <class Source>
Piece BasicPieceReader<Source>::next() {
    n_ = 0;
    for (;;) {
        std::size_t avail = 0;
        const unsigned char* p = src_.buffered(&avail);
        if (p == nullptr) {
            buf_[n_] = '\0';
            if (n_ == kPieceChars) return Piece::Full;
            return src_.readFailed() ? Piece::Error : Piece::End;
        }
        // CR LF reads as LF, also when the CR ended the last buffer fill or filled the piece.
        if (n_ > 0 && buf_[n_ - 1] == '\r' && p[0] == '\n') {
            buf_[n_ - 1] = '\n';
            src_.consume(1);
            buf_[n_] = '\0';
            return Piece::Line;
        }
        if (n_ == kPieceChars) {
            buf_[n_] = '\0';
            return Piece::Full;
        }
        const std::size_t room = kPieceChars - n_;
        const std::size_t window = avail < room + 1 ? avail : room + 1;
        if (const void* nl = std::memchr(p, '\n', window)) {
            const auto i = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - p);
            if (i > 0 && p[i - 1] == '\r') {  // i <= room: the pair fits as one '\n'
                std::memcpy(buf_ + n_, p, i - 1);
                n_ += i - 1;
                buf_[n_++] = '\n';
                src_.consume(i + 1);
                buf_[n_] = '\0';
                return Piece::Line;
            }
            if (i < room) {
                std::memcpy(buf_ + n_, p, i + 1);
                n_ += i + 1;
                src_.consume(i + 1);
                buf_[n_] = '\0';
                return Piece::Line;
            }
        }
        const std::size_t take = avail < room ? avail : room;
        std::memcpy(buf_ + n_, p, take);
        n_ += take;
        src_.consume(take);
    }
}

// A later data line: commas, spaces and tabs separate; up to four numbers as "%lg" reads them,
// from the start of [text, end) (NUL-terminated at end). Returns how many were read in a row:
// 0 when the text does not begin with a number, -1 when it holds nothing but separators.
int scanValues(const char* text, const char* end, double x[4]);

// The first data line: fields split at commas and tabs, spaces dropped, a separator right before
// the line end opens no field; every field from firstColumn on must hold a number. The first
// four numbers go to x (0 for values the line does not have). False when a field is not a
// number or there is no field firstColumn.
bool readFirstLine(const char* text, const char* end, int firstColumn, double x[4]);

}  // namespace wavio::formats::csv
