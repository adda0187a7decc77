// The free-format reader against gfortran's list-directed READ: generated
// records, read into typed item lists both from a text in memory (one record)
// and from a file (as many lines as the read needs), must give the same values
// (reals bit for bit), the same outcome (done / end of file / bad value) and
// keep the same values when a read fails half-way.
//
// Not generated, because this system's free format deliberately differs there
// (list_read.h tells the rules):
//  - repeat counts ("2*5.0", "3*"): the system's files never hold them, and a
//    word such as "2*5.0" is a bad number here (gfortran would repeat it);
//  - semicolons: gfortran takes ";" as a separator even with decimal points;
//    here it is an ordinary character of a word;
//  - files with a line of a comma alone, a line that begins with a comma after
//    a blank line, or a line that begins with a slash (gfortran_stumbles);
//  - quoted texts left open (gfortran's outcome depends on where the record or
//    file ends; here the read ends with an end-of-file failure).
// Generated, with gfortran's outcome accepted in place of ours:
//  - a point without digits as a real (gfortran stores 0 before failing);
//  - a number cut short by the end of a file without a line end (gfortran
//    reports the end of the file, here it is a bad value).
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gfortran_harness.h"
#include "runtime/channels.h"
#include "runtime/list_read.h"

namespace {

namespace gh = gfortran_harness;

enum class ty { integer, real, text };
struct slot {
  ty t;
  int width = 0;  // text only
};
using signature = std::vector<slot>;

constexpr std::int32_t kIntSentinel = -777777;
constexpr float kRealSentinel = -12345.0f;
constexpr char kTextSentinel = '~';
constexpr int kRestWidth = 30;

// The download record as the converter reads it: station, four integers, the
// minutes, three ignored texts, the level, three ignored texts, the discharge.
signature download_signature() {
  signature s = {{ty::text, 7},  {ty::integer},  {ty::integer},  {ty::integer},  {ty::integer},
                 {ty::text, 4},  {ty::text, 20}, {ty::text, 20}, {ty::text, 20}, {ty::real},
                 {ty::text, 20}, {ty::text, 20}, {ty::text, 20}, {ty::real}};
  return s;
}

struct test_case {
  int id;
  std::size_t sig;
  bool file;
  std::string text;  // the record (in memory) or the whole file
};

class generator {
 public:
  explicit generator(unsigned seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  template <typename T>
  const T& one_of(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }

  signature random_signature() {
    signature s(static_cast<std::size_t>(pick(1, 6)));
    for (auto& sl : s) {
      int k = pick(0, 2);
      sl.t = k == 0 ? ty::integer : k == 1 ? ty::real : ty::text;
      if (sl.t == ty::text) sl.width = one_of(std::vector<int>{1, 3, 4, 7, 12, 20});
    }
    return s;
  }

  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + pick(0, 9)));
    return s;
  }

  std::string sign() {
    int k = pick(0, 9);
    return k == 0 ? "+" : k <= 3 ? "-" : "";
  }

  std::string integer_word() {
    if (chance(0.08)) {
      return one_of(std::vector<std::string>{
          "12.0", "1.",  ".5",          "1e3",        "12a",         "a",    "--3",   "+",
          "-",    "3-",  "99999999999", "2147483648", "-2147483649", "'12'", "\"7\"", "0x1F",
          "1.5",  "+-1", "1d2",         "x"});
    }
    if (chance(0.05))
      return one_of(
          std::vector<std::string>{"2147483647", "-2147483648", "0", "-0", "+0", "007", "-00012"});
    return sign() + digits(pick(1, 9));
  }

  std::string real_word() {
    if (chance(0.08)) {
      return one_of(std::vector<std::string>{"1.2.3", "x1",  "1e",   "1.5e+", ".",       "e5",
                                             "1.0f",  "abc", "1..2", "++1",   "1e5.5",   "'1.5'",
                                             "1.5x",  "-",   "+",    "1e+-2", "1.5e2e3", "d5",
                                             ".e3",   "1+",  "--1.0"});
    }
    if (chance(0.02))
      return one_of(std::vector<std::string>{"Inf", "-Infinity", "infinity", "+inf", "NaN"});
    std::string s = sign();
    int lead = pick(0, 9) == 0 ? pick(10, 22) : pick(1, 7);
    switch (pick(0, 3)) {
      case 0:
        s += digits(lead);
        break;
      case 1:
        s += digits(lead) + ".";
        break;
      case 2:
        s += gh::cat(".", digits(pick(1, 8)));
        break;
      default:
        s += gh::cat(digits(lead), ".", digits(pick(1, 9)));
        break;
    }
    if (chance(0.4)) {
      int e = chance(0.1) ? pick(-60, 60) : pick(-12, 12);
      std::string es = std::to_string(e < 0 ? -e : e);
      if (chance(0.85)) {
        s += one_of(std::vector<std::string>{"e", "E", "d", "D"});
        s += e < 0 ? "-" : chance(0.3) ? "+" : "";
      } else {
        s += e < 0 ? "-" : "+";  // an exponent given by its sign alone
      }
      s += es;
    }
    return s;
  }

  std::string text_word() {
    static const std::string plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-:#";
    if (chance(0.6)) {
      // An unquoted word: no separator in it, and it does not begin with a quote.
      std::string s;
      int n = chance(0.15) ? pick(21, 40) : pick(1, 12);
      for (int i = 0; i < n; ++i) {
        if (i > 0 && chance(0.05))
          s.push_back(chance(0.5) ? '\'' : '"');
        else
          s.push_back(plain[static_cast<std::size_t>(pick(0, int(plain.size()) - 1))]);
      }
      return s;
    }
    // A quoted text: blanks, commas, slashes and the other quote are part of it,
    // a doubled quote stands for one.
    char q = chance(0.5) ? '\'' : '"';
    std::string s(1, q);
    int n = chance(0.15) ? pick(21, 40) : pick(0, 12);
    for (int i = 0; i < n; ++i) {
      int k = pick(0, 19);
      if (k == 0)
        s += " ";
      else if (k == 1)
        s += ",";
      else if (k == 2)
        s += "/";
      else if (k == 3)
        s.push_back(q == '\'' ? '"' : '\'');
      else if (k == 4)
        s += std::string(2, q);
      else
        s.push_back(plain[static_cast<std::size_t>(pick(0, int(plain.size()) - 1))]);
    }
    s.push_back(q);
    // Rarely, a word glued to the closing quote: a bad value that leaves the
    // item as it was.
    if (chance(0.02)) s += one_of(std::vector<std::string>{"x", "5", "abc", ".", "+"});
    return s;
  }

  std::string word_for(const slot& s) {
    if (chance(0.03)) return text_word();  // a word of the wrong kind
    switch (s.t) {
      case ty::integer:
        return integer_word();
      case ty::real:
        return real_word();
      case ty::text:
        return text_word();
    }
    return {};
  }

  std::string blank_sep() {
    return one_of(std::vector<std::string>{" ", "  ", "   ", "\t", " \t "});
  }
  std::string comma_sep() {
    return one_of(std::vector<std::string>{",", ", ", " ,", " , ", ",  ", "\t,", ", \t"});
  }

  // The words of one read, joined by separators. An empty word is a null item.
  // Breaks (where a file may start a new line) are marked by '\x01'.
  std::string record_for(const signature& sig) {
    std::vector<std::string> words;
    std::size_t n = sig.size();
    int shape = pick(0, 9);
    std::size_t given = n;
    if (shape == 0) given = static_cast<std::size_t>(pick(0, int(n) - 1));  // ends too early
    if (shape == 1) given = n + static_cast<std::size_t>(pick(1, 3));       // words to spare
    for (std::size_t i = 0; i < given; ++i) {
      if (chance(0.12))
        words.emplace_back();  // null
      else
        words.push_back(word_for(i < n ? sig[i] : slot{ty::text, 5}));
    }
    std::size_t slash_after =
        chance(0.08) ? static_cast<std::size_t>(pick(0, int(given))) : given + 1;
    std::string r;
    if (chance(0.2)) r += blank_sep();
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i == slash_after) {
        r += one_of(std::vector<std::string>{"/", " /", " / ", ",/", "/ 5 x"});
        r += gh::cat("\x01", word_for(slot{ty::integer}), " junk");
        return r;
      }
      if (i > 0) {
        bool null_near = words[i].empty() || words[i - 1].empty();
        r += "\x01";
        r += null_near || chance(0.5) ? comma_sep() : blank_sep();
      }
      r += words[i];
    }
    if (slash_after == words.size())
      r += "/ trailing";
    else if (!words.empty() && words.back().empty())
      r += ",";  // a null at the end
    if (chance(0.2)) r += chance(0.5) ? blank_sep() : comma_sep();
    return r;
  }

  // One record in memory: the break marks go.
  std::string memory_record(const signature& sig) {
    std::string r = record_for(sig);
    std::string out;
    for (char c : r)
      if (c != '\x01') out.push_back(c);
    return out;
  }

  // A whole file: the read spread over lines, blank lines between, and the
  // lines after the read that the next read takes.
  std::string file_text(const signature& sig) {
    for (;;) {
      std::string t = file_text_once(sig);
      if (!gfortran_stumbles(t)) return t;
    }
  }

  // gfortran takes a comma met after a line end (with nothing but blanks and
  // line ends since the last value or the start of the read) as a separator
  // even where the comma itself is followed by a line end and another comma,
  // and so loses the null item of "5 <eol> , <eol> ,7" and of a read that
  // starts on a blank line with ",7". Here line ends count as blanks: both
  // give a null item, as on a single line. Likewise gfortran does not always
  // end the read at a slash that begins a line (after a line ending with a
  // comma, or at the start of a read after a blank line); here a slash ends
  // the read wherever it stands. Files with a line of a comma alone, a line
  // that begins with a comma after a blank line, or a line that begins with a
  // slash are not generated.
  static bool gfortran_stumbles(const std::string& t) {
    std::istringstream in(t);
    std::string line;
    bool after_blank = true;  // the start of the file counts as a blank line
    bool first = true;
    while (std::getline(in, line)) {
      std::size_t b = line.find_first_not_of(" \t\r");
      std::size_t e = line.find_last_not_of(" \t\r");
      if (b != std::string::npos && line[b] == '/') return true;
      if (b != std::string::npos && line[b] == ',' && (b == e || (after_blank && !first)))
        return true;
      after_blank = b == std::string::npos;
      first = false;
    }
    return false;
  }

  std::string file_text_once(const signature& sig) {
    std::string r = record_for(sig);
    std::string out;
    if (chance(0.2)) out += chance(0.5) ? "\n" : "   \n";
    for (std::size_t i = 0; i < r.size(); ++i) {
      char c = r[i];
      if (c != '\x01') {
        out.push_back(c);
        continue;
      }
      if (!chance(0.3)) continue;
      // A new line here: the separator that follows goes to either line.
      std::size_t j = i + 1;
      while (j < r.size() && (r[j] == ' ' || r[j] == '\t' || r[j] == ',')) ++j;
      std::string sep = r.substr(i + 1, j - i - 1);
      bool comma = sep.find(',') != std::string::npos;
      if (comma && chance(0.5))
        out += ",\n";
      else if (comma)
        out += "\n,";
      else
        out += "\n";
      if (chance(0.15)) out += chance(0.5) ? "\n" : " \t \n";
      i = j - 1;
    }
    switch (pick(0, 3)) {
      case 0:
        break;  // the file ends with the read's last line, without terminator
      case 1:
        out += "\n";
        break;
      case 2:
        out += gh::cat(" rest_of_line 99\nnext ", text_word(), "\n");
        break;
      default:
        out += gh::cat("\n\n  ", text_word(), " more\nlast");
        break;
    }
    if (chance(0.3)) {  // a file written on Windows
      std::string crlf;
      for (char c : out) {
        if (c == '\n') crlf += '\r';
        crlf.push_back(c);
      }
      return crlf;
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

std::string fortran_type(const slot& s) {
  switch (s.t) {
    case ty::integer:
      return "integer";
    case ty::real:
      return "real";
    case ty::text:
      return gh::cat("character(len=", std::to_string(s.width), ")");
  }
  return {};
}

// One subroutine per item list: it fills the items with sentinels, reads,
// and writes the outcome and every value on one line.
std::string fortran_reader(std::size_t k, const signature& sig) {
  std::ostringstream f;
  std::string args, fmt = "(I0,\"|\",I0,\"|\",I0,\"|\",A,\"|\"";
  std::string outs;
  f << "  subroutine sig" << k << "(kind, rec, fname, out, id)\n"
    << "    integer, intent(in) :: kind, out, id\n"
    << "    character(len=*), intent(in) :: rec, fname\n"
    << "    character(len=" << kRestWidth << ") :: rest\n"
    << "    integer :: ios, ios2\n";
  for (std::size_t i = 0; i < sig.size(); ++i) {
    std::string v = gh::cat("v", std::to_string(i + 1));
    f << "    " << fortran_type(sig[i]) << " :: " << v << "\n";
    args += (i ? ", " : "") + v;
    if (sig[i].t == ty::integer) {
      fmt += ",I0,\"|\"";
      outs += ", " + v;
    } else if (sig[i].t == ty::real) {
      fmt += ",Z8.8,\"|\"";
      outs += ", transfer(" + v + ", 0)";
    } else {
      fmt += ",A,\"|\"";
      outs += ", " + v;
    }
  }
  fmt += ")";
  for (std::size_t i = 0; i < sig.size(); ++i) {
    std::string v = gh::cat("v", std::to_string(i + 1));
    if (sig[i].t == ty::integer)
      f << "    " << v << " = " << kIntSentinel << "\n";
    else if (sig[i].t == ty::real)
      f << "    " << v << " = " << kRealSentinel << "\n";
    else
      f << "    " << v << " = repeat('" << kTextSentinel << "', " << sig[i].width << ")\n";
  }
  f << "    rest = repeat('" << kTextSentinel << "', " << kRestWidth << ")\n"
    << "    ios2 = 99\n"
    << "    if (kind == 0) then\n"
    << "      read(rec, *, iostat=ios) " << args << "\n"
    << "    else\n"
    << "      open(20, file=fname, status='old', action='read')\n"
    << "      read(20, *, iostat=ios) " << args << "\n"
    << "      if (ios == 0) read(20, *, iostat=ios2) rest\n"
    << "      close(20)\n"
    << "    end if\n"
    << "    write(out, '" << fmt << "') id, cls(ios), cls(ios2), rest" << outs << "\n"
    << "  end subroutine\n";
  return f.str();
}

std::string fortran_program(const std::vector<signature>& sigs) {
  std::ostringstream f;
  f << "program lists\n"
    << "  implicit none\n"
    << "  integer :: id, sig, kind, n, ios\n"
    << "  character(len=4096) :: buf\n"
    << "  character(len=64) :: fname\n"
    << "  open(10, file='cases.txt', status='old', action='read')\n"
    << "  open(11, file='lists.out', status='replace', action='write')\n"
    << "  do\n"
    << "    read(10, *, iostat=ios) id, sig, kind, n\n"
    << "    if (ios /= 0) exit\n"
    << "    buf = ' '\n"
    << "    if (kind == 0) read(10, '(A)') buf\n"
    << "    write(fname, '(\"f\",I0,\".txt\")') id\n"
    << "    select case (sig)\n";
  for (std::size_t k = 0; k < sigs.size(); ++k)
    f << "    case (" << k << ")\n      call sig" << k << "(kind, buf(1:n), trim(fname), 11, id)\n";
  f << "    end select\n"
    << "  end do\n"
    << "  close(11)\n"
    << "contains\n"
    << "  integer function cls(ios)\n"
    << "    integer, intent(in) :: ios\n"
    << "    if (ios == 99) then\n"
    << "      cls = 9\n"
    << "    else if (ios < 0) then\n"
    << "      cls = -1\n"
    << "    else if (ios > 0) then\n"
    << "      cls = 1\n"
    << "    else\n"
    << "      cls = 0\n"
    << "    end if\n"
    << "  end function\n";
  for (std::size_t k = 0; k < sigs.size(); ++k) f << fortran_reader(k, sigs[k]);
  f << "end program lists\n";
  return f.str();
}

// A real word whose mantissa is a point without digits and which would be a
// number with a 0 after the point ("." "-." ".e3" ".+3").
bool lone_point(std::string_view w) {
  std::size_t p = !w.empty() && (w[0] == '+' || w[0] == '-') ? 1 : 0;
  if (p >= w.size() || w[p] != '.' || (p + 1 < w.size() && w[p + 1] >= '0' && w[p + 1] <= '9'))
    return false;
  std::string with_zero = gh::cat(w.substr(0, p + 1), "0", w.substr(p + 1));
  float x = 0;
  return bool(rt::read_items(with_zero, x));
}

// A word that more characters would make a number of its kind: a sign alone,
// an exponent without digits, the start of "infinity" or "nan". (A point
// without digits is not: gfortran takes it as a bad number.)
bool cut_short(std::string_view w, ty t) {
  if (t == ty::text || w.empty() || w.back() == '.') return false;
  std::string longer = std::string(w) + "1";
  std::int32_t i = 0;
  float x = 0;
  if (t == ty::integer) return bool(rt::read_items(longer, i));
  if (rt::read_items(longer, x)) return true;
  std::string lower;
  for (char c : w.substr(w[0] == '+' || w[0] == '-' ? 1 : 0))
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return !lower.empty() && (std::string_view("infinity").starts_with(lower) ||
                            std::string_view("nan").starts_with(lower));
}

// gfortran stores 0 in a real item before it rejects a point without digits
// ("." "-." ".e3", but not ".x"); here the item that fails keeps its value, like any other.
void gfortran_zeroes_lone_point(const rt::read_result& r, const signature& sig,
                                std::vector<float>& reals) {
  if (r.status == rt::read_status::bad_value && sig[r.item - 1].t == ty::real &&
      lone_point(r.token))
    reals[r.item - 1] = 0.0f;
}

int status_class(rt::read_status s) {
  return static_cast<int>(s);
}

std::string hex(std::uint32_t bits) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", bits);
  return b;
}

// The same read by this system's reader, written as the Fortran side writes it.
std::string our_line(const test_case& c, const signature& sig, const std::string& path) {
  std::vector<std::int32_t> ints(sig.size(), kIntSentinel);
  std::vector<float> reals(sig.size(), kRealSentinel);
  std::vector<std::string> texts(sig.size());
  std::vector<rt::item> items;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (sig[i].t == ty::integer) items.push_back(rt::int_item(ints[i]));
    if (sig[i].t == ty::real) items.push_back(rt::real_item(reals[i]));
    if (sig[i].t == ty::text) {
      texts[i].assign(static_cast<std::size_t>(sig[i].width), kTextSentinel);
      items.push_back(rt::text_item(rt::field{texts[i].data(), texts[i].size()}));
    }
  }
  rt::text<kRestWidth> rest(std::string(kRestWidth, kTextSentinel));
  int cls2 = 9;
  rt::read_result r;
  if (!c.file) {
    r = rt::read_list(c.text, items);
    gfortran_zeroes_lone_point(r, sig, reals);
  } else {
    rt::channel ch(path, rt::open_mode::read);
    if (!ch.open()) return "cannot open " + path;
    r = ch.read_list(items);
    gfortran_zeroes_lone_point(r, sig, reals);
    // A number cut short at the end of a file without a line end ("1e",
    // "2.5e-", "-", "inf"): gfortran meets the end of the file while it still expects
    // digits and reports the end of the file; here it is a bad number.
    if (r.status == rt::read_status::bad_value && std::string_view(c.text).ends_with(r.token) &&
        cut_short(r.token, sig[r.item - 1].t))
      r.status = rt::read_status::end;
    if (r) cls2 = status_class(ch.read_items(rest).status);
  }
  int cls = status_class(r.status);
  std::string s = gh::cat(std::to_string(c.id), "|", std::to_string(cls), "|", std::to_string(cls2),
                          "|", rest.view(), "|");
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (sig[i].t == ty::integer) s += std::to_string(ints[i]);
    if (sig[i].t == ty::real) s += hex(std::bit_cast<std::uint32_t>(reals[i]));
    if (sig[i].t == ty::text) s += texts[i];
    s += "|";
  }
  return s;
}

std::string visible(const std::string& s) {
  std::string v;
  for (char c : s) {
    if (c == '\n')
      v += "\\n";
    else if (c == '\t')
      v += "\\t";
    else if (c == '\r')
      v += "\\r";
    else
      v.push_back(c);
  }
  return v;
}

TEST(ListReadAgainstGfortran, GeneratedRecordsInMemoryAndInFiles) {
  const auto gfortran = gh::find_gfortran();
  if (gfortran.empty())
    GTEST_SKIP() << "gfortran not found: differential test of the free-format reader skipped";

  generator g(1729);
  std::vector<signature> sigs = {download_signature()};
  for (int i = 0; i < 30; ++i) sigs.push_back(g.random_signature());

  std::vector<test_case> cases;
  for (int i = 0; i < 4000; ++i) {
    std::size_t k = i % 4 == 0 ? 0 : static_cast<std::size_t>(g.pick(0, int(sigs.size()) - 1));
    cases.push_back({i, k, false, g.memory_record(sigs[k])});
  }
  for (int i = 4000; i < 5200; ++i) {
    std::size_t k = i % 4 == 0 ? 0 : static_cast<std::size_t>(g.pick(0, int(sigs.size()) - 1));
    cases.push_back({i, k, true, g.file_text(sigs[k])});
  }

  gh::temp_dir dir;
  std::string index;
  for (const auto& c : cases) {
    index += gh::cat(std::to_string(c.id), " ", std::to_string(c.sig), " ", c.file ? "1" : "0", " ",
                     std::to_string(c.file ? 0 : c.text.size()), "\n");
    if (!c.file)
      index += c.text + "\n";
    else
      test_support::write_bytes(dir / gh::cat("f", std::to_string(c.id), ".txt"), c.text);
  }
  test_support::write_bytes(dir / "cases.txt", index);
  const std::string failure = gh::compile_and_run(gfortran, dir, fortran_program(sigs));
  ASSERT_TRUE(failure.empty()) << failure;

  std::istringstream in(test_support::read_bytes(dir / "lists.out"));
  std::string want;
  std::size_t n = 0;
  int mismatches = 0;
  std::map<std::string, int> outcomes;  // how the reads ended, to show the cases reach every path
  while (std::getline(in, want)) {
    ASSERT_LT(n, cases.size());
    const test_case& c = cases[n];
    std::string path = (dir / gh::cat("f", std::to_string(c.id), ".txt")).string();
    std::string got = our_line(c, sigs[c.sig], path);
    if (got != want && ++mismatches <= 40)
      ADD_FAILURE() << (c.file ? "file " : "record ") << "'" << visible(c.text) << "'\n  gfortran "
                    << want << "\n  ours     " << got;
    auto fields = want.substr(want.find('|') + 1);
    ++outcomes[std::string(c.file ? "file " : "memory ") + fields.substr(0, fields.find('|'))];
    if (c.file)
      ++outcomes["next read " +
                 fields.substr(fields.find('|') + 1,
                               fields.find('|', fields.find('|') + 1) - fields.find('|') - 1)];
    ++n;
  }
  EXPECT_EQ(n, cases.size());
  EXPECT_EQ(mismatches, 0);
  for (const char* o : {"memory 0", "memory -1", "memory 1", "file 0", "file -1", "file 1",
                        "next read 0", "next read -1"})
    EXPECT_GE(outcomes[o], 40) << "too few generated reads end as " << o;
  for (const auto& [o, k] : outcomes) RecordProperty(o, k);
}

}  // namespace
