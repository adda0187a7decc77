// Edit descriptors of the fixed-column layouts: Aw, Iw, Iw.m, Fw.d, Ew.d, nX.
// Each routine appends exactly w characters to the output (n for nX).
//
// Numbers are 32-bit reals written from their exact binary value rounded to
// d decimals (or d significant digits for Ew.d). Two choices where the value
// lies on a boundary, both as the Fortran runtime the system's files were
// first written with does:
//   - an exact decimal half rounds to the even neighbour (0.125 -> 0.12);
//   - a negative value that rounds to zero keeps its minus sign (-0.001 in
//     F6.2 is " -0.00"), as does negative zero.
// A number that does not fit its width is written as w asterisks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// Text right-justified in w columns; a longer text keeps its first w characters.
void put_a(std::string& out, std::string_view v, int w);
// Integer right-justified in w columns with at least m digits (m < 0: no minimum).
void put_i(std::string& out, std::int64_t v, int w, int m = -1);
// Fixed point: w columns, d decimals.
void put_f(std::string& out, float v, int w, int d);
// Exponent form 0.ddddE+ee: w columns, d digits after the point.
void put_e(std::string& out, float v, int w, int d);
// n blanks.
inline void put_x(std::string& out, int n) { out.append(static_cast<std::size_t>(n), ' '); }

// Convenience: the edited text alone.
std::string edit_f(float v, int w, int d);
std::string edit_e(float v, int w, int d);
std::string edit_i(std::int64_t v, int w, int m = -1);

}  // namespace rt
