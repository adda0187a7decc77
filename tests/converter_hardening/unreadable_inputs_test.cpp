// Inputs that cannot be read as they should: a file without read permission,
// a folder where a file should be, an empty file, binary bytes with NULs, and
// one line of 10 MB. Every input the converter reads meets each of them; each
// case has its defined outcome (exit status and message), and the memory of
// the run stays bounded by the record lengths read, not by the line length.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "child_process.h"
#include "watershed.h"

namespace hardening {
namespace {

enum class damage { no_permission, folder, empty, binary, long_line };

const char* name_of(damage d) {
  switch (d) {
    case damage::no_permission:
      return "no read permission";
    case damage::folder:
      return "a folder in place of the file";
    case damage::empty:
      return "an empty file";
    case damage::binary:
      return "binary bytes with NULs";
    case damage::long_line:
      return "a single line of 10 MB";
  }
  return "";
}

std::string binary_bytes() {
  std::mt19937 rng(7);
  std::string s(64 * 1024, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
  return s;
}

// Ten megabytes of numbers and commas on one line, with no line end.
std::string long_line() {
  std::string s;
  s.reserve(10 << 20);
  while (s.size() < (10u << 20)) s += "12345.678, ";
  return s;
}

fs::path path_in(const e2e::workdir& w, std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return fs::weakly_canonical(w.work() / name);
}

void apply(e2e::workdir& w, const std::string& name, damage d) {
  w.remove(name);
  switch (d) {
    case damage::no_permission:
      w.file(name, "1.0 2.0 05BB001\n");
      fs::permissions(path_in(w, name), fs::perms::none);
      break;
    case damage::folder:
      w.file(name + "/inside.txt", "x\n");
      break;
    case damage::empty:
      w.file(name, "");
      break;
    case damage::binary:
      w.file(name, binary_bytes());
      break;
    case damage::long_line:
      w.file(name, long_line());
      break;
  }
}

// Outcome: exit status 0 or not, and a text the console must hold.
struct outcome {
  bool ok;
  std::string says;
};

struct input_case {
  const char* input;
  std::function<std::string()> name;
  bool yearly_fill;  // the watershed has the yearly fill
  outcome when[5];   // by damage, in the order of the enum
};

const std::string kEnter = "@ 544 in rillex - hit enter to continue";

std::vector<input_case> cases() {
  return {
      {"download",
       [] { return download_name(1); },
       false,
       {{true, "Normal ending"},  // a download that cannot be opened is passed over
        {true, "Normal ending"},
        {true, "Normal ending"},
        {true, kEnter},             // every unreadable record is reported (and the run goes on)
        {true, "Normal ending"}}},  // the long line is the header, read and discarded
      {"station list",
       [] { return std::string("flow_station_list.xyz"); },
       false,
       {{false, "Problem opening flow_station_list.xyz"},
        {false, "Problem opening flow_station_list.xyz"},
        // No station: nothing to convert.
        {false, "flow_station_list.xyz lists no station"},
        {false, "in rillex at 241"},
        {true, "Normal ending"}}},  // one station: its first three items are read
      {"configuration",
       [] { return configuration_name(); },
       false,
       {{false, "Rillex stopped @ 128"},
        {false, "Rillex stopped @ 128"},
        {false, "Error reading file " + configuration_name()},
        {false, "the time step must be a positive number of hours"},
        {false, "Error reading file " + configuration_name()}}},
      {"rating-curve table",
       [] { return std::string(rating_table); },
       false,
       {{false, "Program aborted in rillex @ 475"},
        {false, "Program aborted in rillex @ 475"},
        {false, "Error reading file strfw\\wsc_data\\rating_curve_coefficients.txt"},
        // Slashes and commas in the bytes may end a curve's read early: a
        // curve of a station number that matches no station.
        {true, "Normal ending"},
        {true, "# rating curves found =           0"}}},
      {"earlier table",
       [] { return main_table(); },
       false,
       {{false, " Stopped in read_flow_ef"},
        {false, " Stopped in read_flow_ef"},
        {false, "ERROR: Premature EndOfFile encountered"},
        {false, " Stopped in read_flow_ef"},
        {false, "line 1 has more than 98304 characters, the most a table line may hold"}}},
      {"yearly-fill configuration",
       [] { return fill_configuration(); },
       true,
       {{false, "cannot be opened"},
        {false, "cannot be opened"},
        {false, "Error reading file " + fill_configuration()},
        {false, "Error reading file " + fill_configuration()},
        {false, "Error reading file " + fill_configuration()}}},
      {"yearly flow file",
       [] { return std::string(fill_flows); },
       true,
       {{false, "Program aborted @ 42"},
        {false, "Program aborted @ 42"},
        {false, "Error reading file yearly_flows.txt"},
        {false, "program aborted @ 99"},
        {false, "program aborted @ 99"}}},
  };
}

std::string tail(const std::string& s) {
  return s.substr(s.size() > 1500 ? s.size() - 1500 : 0);
}

TEST(UnreadableInputs, EachInputAndEachDamageHasItsDefinedOutcomeAndMemoryStaysBounded) {
  const bool root = geteuid() == 0;
  long baseline_kb = 0;
  {
    e2e::workdir w;
    build_watershed(w, {.yearly_fill = true});
    const child_result r =
        run_converter(w.work(), {configuration_name()}, {.measure_memory = true});
    ASSERT_EQ(r.status, 0) << tail(r.console);
    ASSERT_GT(r.max_rss_kb, 0);
    baseline_kb = r.max_rss_kb;
  }
  for (const input_case& c : cases()) {
    for (int k = 0; k < 5; ++k) {
      const auto d = static_cast<damage>(k);
      SCOPED_TRACE(std::string(c.input) + ", " + name_of(d));
      e2e::workdir w;
      build_watershed(w, {.yearly_fill = c.yearly_fill});
      // The earlier table exists only where it is the input being damaged.
      apply(w, c.name(), d);
      child_options o;
      o.measure_memory = d == damage::long_line;
      if (d == damage::no_permission && root) {
        // Root reads anything: the run goes as an ordinary user instead.
        // Every folder and every other file of the tree is open to that user.
        o.as_nobody = true;
        const fs::path damaged = path_in(w, c.name());
        fs::permissions(w.root(), fs::perms::all, fs::perm_options::add);
        for (const auto& e : fs::recursive_directory_iterator(w.root())) {
          if (e.is_directory()) {
            fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
          } else if (fs::weakly_canonical(e.path()) != damaged) {
            fs::permissions(e.path(), fs::perms::others_read | fs::perms::others_write,
                            fs::perm_options::add);
          }
        }
      }
      const child_result r = run_converter(w.work(), {configuration_name()}, o);
      if (o.as_nobody && r.exited && r.status >= 125) {
        GTEST_SKIP() << "the converter cannot be run as user 65534 here (status " << r.status
                     << ")";
      }
      const outcome& want = c.when[k];
      if (std::getenv("RILLEX_SHOW_OUTCOMES")) {
        std::string shown = r.console;
        for (char& ch : shown)
          if (ch == '\0') ch = '@';
        std::printf("=== %s, %s: status %d, %ld kB\n%s\n", c.input, name_of(d), r.status,
                    r.max_rss_kb, shown.c_str());
      }
      ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << tail(r.console);
      EXPECT_EQ(r.status == 0, want.ok) << "status " << r.status << "\n" << tail(r.console);
      EXPECT_NE(r.console.find(want.says), std::string::npos)
          << "expected \"" << want.says << "\" on the console:\n"
          << tail(r.console);
      if (d == damage::long_line) {
        // Bounded by the records read (at most 1 MB each), not by the 10 MB line.
        EXPECT_GT(r.max_rss_kb, 0);
        EXPECT_LT(r.max_rss_kb - baseline_kb, 5 * 1024)
            << "peak memory " << r.max_rss_kb << " kB, baseline " << baseline_kb << " kB";
        std::printf("%s, 10 MB line: peak memory %ld kB (intact inputs: %ld kB)\n", c.input,
                    r.max_rss_kb, baseline_kb);
      }
    }
  }
}

}  // namespace
}  // namespace hardening

#endif
