// The start and end banners and the disclaimer shown on the console.
#include <array>
#include <string>
#include <string_view>

#include "driver.h"
#include "shell/version.h"

namespace rillex {

namespace {

// Builds the start and end banners and prints them line by line through the run's context. Each
// banner pads its variable text with boxed() and hands the rows to box(), which draws the frame
// and the block letters before them; text outside the box goes out separately. A row is 56
// columns, these 54 plus a '*' at each end, so the rows typed out whole in the banners must be
// counted by hand.
constexpr std::size_t inner = 54;  // characters between the box's borders

// The program's name in block letters, seven rows.
constexpr std::array<std::string_view, 7> name_art = {
    "####   ###  #      #      #####  #   #", "#   #   #   #      #      #      #   #",
    "#   #   #   #      #      #       # # ", "####    #   #      #      ####     #  ",
    "# #     #   #      #      #       # # ", "#  #    #   #      #      #      #   #",
    "#   #  ###  #####  #####  #####  #   #",
};

// Display width: a UTF-8 sequence counts as one column.
std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  // Continuation bytes (10xxxxxx) are not counted: the registered sign in the end banner is the
  // two bytes C2 AE in UTF-8, and only C2 adds to n.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The body may be at most 54 columns wide: the padding is unsigned and would wrap for a wider one.
// When centring, an odd blank goes to the right: 9 columns get 22 blanks before and 23 after.
std::string boxed(std::string_view body, bool centre) {
  std::size_t w = columns(body);
  std::size_t left = centre ? (inner - w) / 2 : 0;
  std::string s = "*";
  s.append(left, ' ');
  s.append(body);
  s.append(inner - w - left, ' ');
  s.push_back('*');
  return s;
}

// The build date (YYYY-MM-DD) in the form "Mar. 09, 2024".
std::string banner_date() {
  static constexpr std::array<std::string_view, 12> months = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view d = shell::build_date();
  // Only a ten-character date is indexed; another length gives month 0, and the text is returned
  // unchanged. For 2024-03-09 the month is 0 * 10 + 3 = 3, and months[2] is "Mar".
  int month = d.size() == 10 ? (d[5] - '0') * 10 + (d[6] - '0') : 0;
  if (month < 1 || month > 12) return std::string(d);
  return std::string(months[month - 1]) + ". " + std::string(d.substr(8, 2)) + ", " +
         std::string(d.substr(0, 4));
}

void say(rt::context& io, std::string_view s) {
  io.print(rt::list_line() << s);
}

// A box: its top, an empty line, the name art, then the given lines and the bottom.
void box(rt::context& io, std::initializer_list<std::string_view> after_art) {
  say(io, std::string(inner + 2, '*'));
  say(io, boxed("", false));
  for (auto row : name_art) say(io, boxed(row, true));
  // These rows get no padding or borders here, so callers pass them complete.
  for (auto line : after_art) say(io, line);
  say(io, std::string(inner + 2, '*'));
}

}  // namespace

void show_start_banner(rt::context& io) {
  std::string compile = boxed("  Compile date " + banner_date(), false);
  std::string system = boxed("TARNBECK  (R)", true);
  std::string empty = boxed("", false);
  box(io, {empty, "*     Write yyymmdd_str.tb0 files from raw data        *", empty, system, empty,
           boxed("  Rillex - the Rillex developers", false), compile, empty});
  io.print_raw("");
  say(io, "Must be executed in the watershed working directory");
  io.print_raw("");
}

void show_end_banner(rt::context& io) {
  say(io, std::string(57, '~'));
  io.print_raw("");
  std::string empty = boxed("", false);
  // The version and compile date come from the shell, but the release date beside them is fixed
  // text and has to be edited by hand.
  box(io, {empty, "*         Write yyymmdd_str.tb0 files from             *",
           "*               WSC provisional data                   *", empty,
           boxed("TARNBECK\u00AE", true),
           boxed("  Version " + std::string(shell::version()) + "   released Dec. 17, 2026", false),
           boxed("  Compile date " + banner_date(), false), empty,
           boxed("  Rillex - the Rillex developers", false), empty,
           boxed("  Distributed with the TARNBECK modelling system", false),
           boxed("  under the licence terms of that system.", false), empty});
  io.print_raw("");
  io.print_raw("");
  say(io, "DISCLAIMER");
  for (std::string_view l : {
           "This program is furnished by the Rillex developers and the",
           "institution that distributes the TARNBECK modelling system.",
           "Neither the developers nor that institution give any warranty",
           "of any kind for this program, expressed or implied, including",
           "warranties of merchantability or fitness for a purpose, nor",
           "for the accuracy, completeness or usefulness of its results.",
           "Neither accepts liability for any loss arising from its use",
           "or from the use of the data it produces.",
       })
    say(io, l);
  io.print_raw("");
  say(io, "This material is supplied without guarantee of any kind.");
  say(io, "The user bears the whole risk as to its quality and performance.");
  io.print_raw("");
}

}  // namespace rillex
