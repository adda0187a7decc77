// Fixed-column reading of numbers from a field of given width: blanks inside
// the field are ignored and an all-blank field reads as 0. A fixed-point field
// without a decimal point is read with d implied decimals (1234 in a field
// with 3 decimals is 1.234); a field with a point is read as written.
#pragma once

#include <cstdint>
#include <string_view>

namespace rt {

// Iw: false when the field is not an integer.
bool read_fixed_int(std::string_view field, std::int32_t& v);
// Fw.d: false when the field is not a number.
bool read_fixed_real(std::string_view field, int d, float& v);

}  // namespace rt
