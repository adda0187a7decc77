// The end-to-end working directories of workdir.h.
#include "workdir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "Rillex.h"
#include "runtime/channels.h"
#include "test_support.h"

namespace e2e {

namespace {

using test_support::read_bytes;
using test_support::write_bytes;

// Turns each backslash into a slash, so that a path spelled the Windows way, such as
// "strfw\glb_str.tb0", can be joined to work_ on either platform. expect_golden() also relies on
// this before it flattens a path into one file name.
std::string local(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Splits at "\n" and drops one carriage return in front of it. Text after the last "\n" counts as
// a line only when it is not empty: "a\r\nb" gives "a" and "b", "a\n" gives just "a".
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The text of a file written by the program, with each platform line
// terminator (rt::eol) turned into "\n". A line ending any other way (LF alone
// on Windows, CRLF elsewhere) keeps a visible mark, so that it differs from the
// golden line.
std::string as_platform_lines(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') {
      out.push_back(s[i]);
      continue;
    }
    // The "\r" was copied to out one step earlier, so it is looked for and taken back there. Where
    // rt::eol is "\n", the input "a\r\n" becomes "a<CRLF line end>\n".
    const bool crlf = !out.empty() && out.back() == '\r';
    if (crlf) out.pop_back();
    if (crlf != (rt::eol == "\r\n")) out += crlf ? "<CRLF line end>" : "<LF line end>";
    out.push_back('\n');
  }
  return out;
}

// Lines split at "\n" alone: a carriage return stays part of its line.
std::vector<std::string> split_lf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t e = s.find('\n', b);
    // A last line without "\n" is still returned; b then lies past the end and the loop stops. So
    // "a" and "a\n" give the same single line.
    if (e == std::string::npos) e = s.size();
    out.push_back(s.substr(b, e - b));
    b = e + 1;
  }
  return out;
}

// Lines that differ from run to run for reasons other than the program.
std::string masked(const std::string& line) {
  // Static, so the pattern is compiled once and not for each line. It matches text such as
  // "Compile date Mar. 05, 2024" anywhere in a line.
  static const std::regex build_date("Compile date [A-Z][a-z][a-z]\\. [0-9][0-9], [0-9]{4}");
  return std::regex_replace(line, build_date, "Compile date <build date>");
}

// Run-length coding that expand() undoes. Five lines "x" become "@@repeat 5@@" and one "x"; three
// lines "x" are written out as they are.
std::string compress(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i;
    while (j < lines.size() && lines[j] == lines[i]) ++j;
    if (j - i >= 4) {
      out += "@@repeat " + std::to_string(j - i) + "@@\n" + lines[i] + "\n";
    } else {
      for (std::size_t k = i; k < j; ++k) out += lines[k] + "\n";
    }
    i = j;
  }
  return out;
}

// Rebuilds the full list of lines from the stored form. A marker uses up the line after it; a
// marker on the very last line has nothing to repeat and is kept as ordinary text.
std::vector<std::string> expand(const std::string& golden) {
  std::vector<std::string> in = lines_of(golden), out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i].rfind("@@repeat ", 0) == 0 && i + 1 < in.size()) {
      // "@@repeat " is 9 characters long, and stoi stops at the closing "@@". A marker with no
      // number after it makes stoi throw.
      int n = std::stoi(in[i].substr(9));
      for (int k = 0; k < n; ++k) out.push_back(in[i + 1]);
      ++i;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Returns an empty string when both lists are equal, which is what expect_golden() tests for. The
// shorter list is padded with "<end of file>", so surplus lines count as a difference. Line
// numbers refer to the expanded text, not to the stored golden file.
std::string first_difference(const std::vector<std::string>& want,
                             const std::vector<std::string>& got) {
  std::size_t n = std::max(want.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string w = i < want.size() ? want[i] : "<end of file>";
    std::string g = i < got.size() ? got[i] : "<end of file>";
    if (w != g) {
      std::string s = "first difference at line " + std::to_string(i + 1) + ":\n";
      // Shows up to two lines on either side: a difference at index 10 prints indexes 8 to 12. The
      // test on i keeps the unsigned subtraction from wrapping near the start.
      for (std::size_t k = i > 2 ? i - 2 : 0; k < std::min(n, i + 3); ++k) {
        std::string wk = k < want.size() ? want[k] : "<end of file>";
        std::string gk = k < got.size() ? got[k] : "<end of file>";
        if (wk == gk) {
          s += "  " + wk + "\n";
        } else {
          s += "- " + wk + "\n+ " + gk + "\n";
        }
      }
      return s;
    }
  }
  return "";
}

}  // namespace

fs::path case_dir(const std::string& name) {
  return test_support::test_file("converter/cases") / name;
}

rt::clock_reading at(int year, int month, int day, int hour, int minute, int second, int millis) {
  return {year, month, day, hour, minute, second, millis};
}

workdir::workdir() {
  std::random_device rd;
  // Two random numbers in the name keep test processes running side by side out of each other's
  // trees.
  root_ = fs::temp_directory_path() / ("rillex-e2e-" + std::to_string(rd()) + std::to_string(rd()));
  work_ = root_ / "basins" / "run";
  fs::create_directories(work_);
}

workdir::~workdir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor. Setting
  // RILLEX_KEEP_WORKDIR to any value leaves the tree in place for inspection.
  if (!std::getenv("RILLEX_KEEP_WORKDIR")) fs::remove_all(root_, ec);
}

void workdir::file(const std::string& path, const std::string& content) {
  write_bytes(work_ / local(path), content);
}

void workdir::load_case(const std::string& name) {
  // The target is root_, not work_, because the input tree brings its own basins/run. Files of the
  // same name are overwritten, so call file() after load_case() to alter a case, not before.
  fs::copy(case_dir(name) / "input", root_,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool workdir::exists(const std::string& path) const {
  return fs::exists(work_ / local(path));
}

std::string workdir::read(const std::string& path) const {
  std::string s = read_bytes(work_ / local(path));
  // Where the terminator is "\n" the text is returned as it is, stray carriage returns included.
  // Otherwise only a "\r" directly before "\n" is dropped.
  if (rt::eol == "\n") return s;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

void workdir::remove(const std::string& path) {
  // Takes a whole folder as well as a file, and a path that does not exist is no error.
  fs::remove_all(work_ / local(path));
}

run_result workdir::run(const std::vector<std::string>& args, rt::clock_reading clock,
                        const std::string& input) {
  // The current directory belongs to the whole process, so in-process runs must not overlap in
  // threads. The guard restores it even when the run throws.
  cwd_guard in_work(work_);
  std::ostringstream out;
  std::istringstream in(input);
  run_result r;
  r.status = rillex::run(args, out, in, [clock] { return clock; });
  r.console = out.str();
  return r;
}

run_result workdir::run_binary(const std::string& args, const std::string& prefix,
                               const std::string& input) {
  // Both redirection files lie in root_, outside the working directory, so they do not mix with
  // what the program writes there. Each call overwrites them.
  fs::path in_file = root_ / "stdin.txt";
  fs::path out_file = root_ / "stdout.txt";
  write_bytes(in_file, input);
#ifdef _WIN32
  // cmd.exe: double quotes, and a program path with backslashes.
  fs::path exe = fs::path(RILLEX_BINARY).make_preferred();
  std::string cmd = "cd /d \"" + work_.string() + "\" && " + prefix + " \"" + exe.string() + "\" " +
                    args + " <\"" + in_file.string() + "\" >\"" + out_file.string() + "\" 2>&1";
#else
  // prefix and args go in unquoted, so they may hold several words and the caller does any
  // quoting. If the cd fails, "&&" skips the program and the shell's failure status is returned.
  std::string cmd = "cd '" + work_.string() + "' && " + prefix + " '" + RILLEX_BINARY + "' " +
                    args + " <'" + in_file.string() + "' >'" + out_file.string() + "' 2>&1";
#endif
  int rc = std::system(cmd.c_str());
  run_result r;
#ifdef _WIN32
  r.status = rc;
#else
  // Here std::system returns a wait status that has to be unpacked; -1 stands for a command that
  // did not exit normally.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
  // The console of a real run ends its lines the platform's way.
  r.console = as_platform_lines(read_bytes(out_file));
  return r;
}

float workdir::value(const std::string& table, int r, int c) const {
  std::vector<std::string> lines = lines_of(read(table));
  std::size_t k = 0;
  while (k < lines.size() && lines[k].rfind(":endHeader", 0) != 0) ++k;
  // k is the index of the ":endHeader" line, so adding the 1-based r lands on the data row.
  // Without such a line k equals lines.size(), and any r from 1 up is reported as missing.
  std::size_t row = k + static_cast<std::size_t>(r);
  if (row >= lines.size()) {
    ADD_FAILURE() << table << " has no data row " << r;
    return 0.0f;
  }
  std::istringstream s(lines[row]);
  float v = 0.0f;
  // Reads c fields one after another and keeps the last: column 3 of "1.0 2.0 3.5" is 3.5.
  for (int i = 0; i < c; ++i) s >> v;
  return v;
}

int workdir::data_lines(const std::string& table) const {
  std::vector<std::string> lines = lines_of(read(table));
  std::size_t k = 0;
  while (k < lines.size() && lines[k].rfind(":endHeader", 0) != 0) ++k;
  // -1 means that no ":endHeader" line was found, 0 that the table ends with its header. Blank
  // lines after the header are counted too.
  return k < lines.size() ? static_cast<int>(lines.size() - k - 1) : -1;
}

std::vector<std::string> all_outputs(const std::string& main_table) {
  std::vector<std::string> v;
  // An empty name leaves the main table out of the list.
  if (!main_table.empty()) v.push_back(main_table);
  for (const char* t : {"strfw\\regl_str.tb0", "strfw\\glb_str.tb0", "strfw\\geps16_str.tb0",
                        "strfw\\climate_str.tb0", "runReport.txt", "wsc_info.txt"})
    v.emplace_back(t);
  return v;
}

void workdir::expect_golden(const std::string& case_name, const run_result& r,
                            const std::vector<std::string>& outputs) const {
  fs::path dir = case_dir(case_name) / "expected";
  bool update = std::getenv("RILLEX_UPDATE_GOLDEN") != nullptr;
  std::vector<std::pair<std::string, std::string>> files;
  // The exit status is appended to the console text, so a changed status shows up as a difference
  // in console.txt.
  files.emplace_back("console.txt", r.console + "exit status " + std::to_string(r.status) + "\n");
  for (const auto& o : outputs) {
    std::string name = local(o);
    for (char& c : name)
      if (c == '/') c = '_';
    // A missing output becomes a text of its own, so a golden file can demand that the run does
    // not write it. The name is flattened: "strfw\glb_str.tb0" is stored as "strfw_glb_str.tb0".
    files.emplace_back(
        name, exists(o) ? as_platform_lines(read_bytes(work_ / local(o))) : "<no such file>\n");
  }
  for (const auto& [name, content] : files) {
    std::vector<std::string> got;
    for (const auto& l : split_lf(content)) got.push_back(masked(l));
    // In update mode nothing is compared, so the test passes whatever the run wrote. The lines are
    // masked first, which keeps the build date out of the stored files.
    if (update) {
      write_bytes(dir / name, compress(got));
      continue;
    }
    fs::path golden = dir / name;
    if (!fs::exists(golden)) {
      ADD_FAILURE() << "no golden file " << golden << " (run with RILLEX_UPDATE_GOLDEN=1)";
      continue;
    }
    // expand() splits with lines_of(), so a golden file checked out with CRLF line ends still
    // matches. The run's own line ends were already judged by as_platform_lines().
    std::vector<std::string> want = expand(read_bytes(golden));
    std::string diff = first_difference(want, got);
    EXPECT_TRUE(diff.empty()) << case_name << "/" << name << ": " << diff;
  }
}

}  // namespace e2e
