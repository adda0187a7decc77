// find_filetype and create_filename.
#include "filecode.h"

#include <string>

#include "runtime/list_write.h"
#include "runtime/text.h"

namespace tarnbeck {

namespace {
constexpr int kScanLimit = 225;  // characters scanned for the "."
constexpr int kScratchUnit = 99;
constexpr std::string_view kScratchName = "abcxyz";
}  // namespace

void find_filetype(area_tarnbeck& a, int file_number) {
  const rt::text<256>& name = a.fln(file_number);
  int p = 0;
  while (p < kScanLimit) {
    const char c = name(static_cast<std::size_t>(p) + 1);
    a.chars(static_cast<std::size_t>(p) + 1) = c;
    ++p;
    if (c == '.') break;
  }
  a.filetype = name.sub(static_cast<std::size_t>(p) + 1, static_cast<std::size_t>(p) + 3);
  a.filename_length = p + 3;
}

void create_filename(rt::context& io, area_tarnbeck& a, int old_number, int new_number,
                     std::string_view new_extension) {
  const rt::text<30> old_name = a.fln(old_number);
  find_filetype(a, old_number);

  std::ostream& diag = io.diagnostics();
  diag << (rt::list_line() << "filetype=" << a.filetype).str() << '\n';
  diag << (rt::list_line() << "filename_length=" << a.filename_length).str() << '\n';
  diag << '\n';

  // The name before the ".", "_", the old type, "." and the new type, as one
  // list-style line (which begins with a blank) on the scratch file.
  const rt::text<3> extension = new_extension;
  const std::size_t stem = static_cast<std::size_t>(a.filename_length - 4);
  rt::list_line built;
  built << a.chars.sub(1, stem) << "_" << a.filetype << "." << extension;

  rt::channel* scratch = io.units.open(kScratchUnit, kScratchName, rt::open_mode::replace);
  std::string new_name;
  if (scratch && scratch->write_line(built.str())) {
    io.units.close(kScratchUnit);
    scratch = io.units.open(kScratchUnit, kScratchName, rt::open_mode::read);
    std::string_view back;
    if (scratch && scratch->read_line(back)) new_name = back;
  }
  if (scratch) io.units.close(kScratchUnit, false);
  // Without a scratch file the name is the line that would have been written.
  if (new_name.empty()) new_name = built.str();
  // The blank that begins every list-style line is no part of the name; the
  // whole rest of the line is, so that a long name keeps its new type.
  std::string_view name = new_name;
  if (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  a.fln(new_number) = name;

  io.print_raw("");
  io.print(rt::list_line() << std::string(57, '~'));
  io.print(rt::list_line() << "IMPORTANT NOTE:");
  io.print(rt::list_line() << "A new filename       " << a.fln(new_number).trimmed());
  io.print(rt::list_line() << "has been created from " << old_name.trimmed());
  io.print(rt::list_line() << "in accordance with the new ENSIM compatible file formats");
  io.print_raw("");
  io.print(rt::list_line() << std::string(57, '~'));
  io.print_raw("");
}

}  // namespace tarnbeck
