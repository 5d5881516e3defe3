// Oscilloscope CSV import: the pieces of the line procedure that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>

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
// it: CR LF reads as LF (a lone CR stays), pieces are cut at 254 characters.
class PieceReader {
  public:
    explicit PieceReader(detail::File& file) : file_(file) {}
    Piece next();
    // The last piece, NUL-terminated.
    const char* text() const { return buf_; }
    std::size_t size() const { return n_; }

  private:
    detail::File& file_;
    char buf_[kPieceChars + 1] = {};
    std::size_t n_ = 0;
};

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
