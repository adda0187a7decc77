// filecode: the type (extension) of a name in the file-name table, and the
// derivation of a new name that keeps the old extension inside the name.
#pragma once

#include <string_view>

#include "area_tarnbeck.h"
#include "runtime/context.h"

namespace tarnbeck {

// Scans fln(file_number) from its first character until the first "." (or
// 225 characters) and sets, with p the number of characters read:
//   chars(1..p)     the characters read, the "." included;
//   filetype        characters p+1 to p+3 of the name, case kept;
//   filename_length p + 3.
// The first "." counts, not the last: "..\x.tb0" gives ".\x" and 4. A name
// without a "." gives its characters 226 to 228 (blanks) and 228.
void find_filetype(area_tarnbeck& a, int file_number);

// Sets fln(new_number) to fln(old_number) with its extension moved into the
// name and new_extension (its first 3 characters) appended:
// basin\20240501.met with r2c gives basin\20240501_met.r2c. The name is built
// on the scratch file "abcxyz" (unit 99, deleted afterwards), the type found
// is reported on the diagnostic channel and the new name on the console.
void create_filename(rt::context& io, area_tarnbeck& a, int old_number, int new_number,
                     std::string_view new_extension);

}  // namespace tarnbeck
