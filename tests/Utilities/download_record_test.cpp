// The scanner of the common download record against the free-format read of
// the cleaned record, over real downloads, generated records and mutations of
// both: wherever the scanner takes a record it must give exactly the values
// the free-format read gives, and where it declines it must change nothing.
// Also the log line of a placed record against the edit descriptors.
#include "download_record.h"
#include "placed_record_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/edit.h"
#include "test_support.h"

namespace {

using rillex::record_values;

// Everything a record read can change, with floats compared bit for bit.
struct state {
  record_values v;
  rt::text<20> junk;
};

std::string show(const state& s) {
  std::ostringstream o;
  o << "sta_key='" << s.v.sta_key.view() << "' year=" << s.v.rec_year << " month=" << s.v.rec_month
    << " day=" << s.v.rec_day << " hour=" << s.v.hour << " minutes='" << s.v.minutes.view()
    << "' junk='" << s.junk.view() << "' level=" << s.v.prvl_level << " flow=" << s.v.prvl_flow;
  return o.str();
}

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const state& a, const state& b) {
  return a.v.sta_key.view() == b.v.sta_key.view() && a.v.rec_year == b.v.rec_year &&
         a.v.rec_month == b.v.rec_month && a.v.rec_day == b.v.rec_day && a.v.hour == b.v.hour &&
         a.v.minutes.view() == b.v.minutes.view() && a.junk.view() == b.junk.view() &&
         same_bits(a.v.prvl_level, b.v.prvl_level) && same_bits(a.v.prvl_flow, b.v.prvl_flow);
}

// The states a record is read over: as at the start of a walk, and as left by
// an earlier record (values that a null field must keep).
std::vector<state> starting_states() {
  state fresh;
  state used;
  used.v.sta_key = "XX99999";
  used.v.rec_year = 1999;
  used.v.rec_month = 7;
  used.v.rec_day = 31;
  used.v.hour = 24;
  used.v.minutes = "55";
  used.junk = "previous junk";
  used.v.prvl_level = 12.5f;
  used.v.prvl_flow = -3.25f;
  return {fresh, used};
}

std::filesystem::path samples() {
  return test_support::test_file("Utilities/inputs/wsc_samples");
}

// The records of a download as the walk reads them: every line after the
// header, without its line end, cut to the characters a record read takes.
std::vector<std::string> records_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  std::string l;
  bool header = true;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (header) {
      header = false;
      continue;
    }
    out.push_back(l.substr(0, rillex::record_read));
  }
  return out;
}

std::vector<std::string> real_records() {
  std::vector<std::string> out;
  for (const auto& f : std::filesystem::directory_iterator(samples())) {
    if (f.path().extension() != ".csv") continue;
    for (auto& r : records_of(f.path())) out.push_back(r);
  }
  // The single records quoted from other sources: "<record> | source | note".
  std::ifstream in(samples() / "record_lines_from_peers.txt", std::ios::binary);
  std::string l;
  while (std::getline(in, l)) {
    if (l.empty() || l[0] == '#' || l.rfind("ID,", 0) == 0) continue;  // notes, a header
    out.push_back(l.substr(0, l.find(" | ")));
  }
  return out;
}

// Records of the common shape with random contents: any digits in the time
// stamp (impossible dates too), numbers of every length and point position,
// codes and empty fields.
std::vector<std::string> generated_records(int n) {
  std::mt19937 rng(20240305);
  auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
  auto digits = [&](int k) {
    std::string s;
    for (int i = 0; i < k; ++i) s += pick("0123456789");
    return s;
  };
  auto number = [&]() -> std::string {
    switch (rng() % 8) {
      case 0:
        return "";
      case 1:
        return digits(1 + rng() % 9);  // no point, up to nine digits
      case 2:
        return "0." + digits(1 + rng() % 12);  // many places after the point
      case 3:
        return digits(1 + rng() % 4) + ".";
      case 4:
        return "." + digits(1 + rng() % 4);
      default: {
        std::string s = digits(1 + rng() % 5) + "." + digits(1 + rng() % 4);
        return s;
      }
    }
  };
  auto code = [&]() -> std::string {
    switch (rng() % 5) {
      case 0:
      case 1:
        return "";
      case 2:
        return "1";
      case 3:
        return std::string(1, pick("ABEIabe"));
      default:
        return digits(1 + rng() % 3);
    }
  };
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string id;
    for (int k = 0; k < 7; ++k) id += pick("0123456789ABCDEFGHTXZabt");
    std::string r = id + "," + digits(4) + "-" + digits(2) + "-" + digits(2) + "T" + digits(2) +
                    ":" + digits(2) + ":" + digits(2) + "-" + digits(2) + ":" + digits(2) + "," +
                    number() + "," + code() + "," + code() + "," + code() + "," + number();
    switch (rng() % 3) {  // the rest of the record, when there is one
      case 0:
        r += "," + code() + "," + code() + "," + code();
        break;
      case 1:
        r += ",,,";
        break;
      default:
        break;
    }
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> split_fields(const std::string& r) {
  std::vector<std::string> f;
  std::size_t b = 0;
  for (;;) {
    std::size_t c = r.find(',', b);
    f.push_back(r.substr(b, c == std::string::npos ? std::string::npos : c - b));
    if (c == std::string::npos) break;
    b = c + 1;
  }
  return f;
}

std::string join_fields(const std::vector<std::string>& f, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n && i < f.size(); ++i) r += (i ? "," : "") + f[i];
  return r;
}

// Mutations of one record: every character replaced by, or preceded by, each
// of the characters that matter to the reading, every character deleted,
// every field emptied or replaced by odd contents, the record cut after each
// field, and lengthened past the parsed and the read lengths.
std::vector<std::string> mutations(const std::string& r) {
  static const std::string kChars = std::string(" ,/-:T+.\"'x0E9\t\r") + '\0';
  std::vector<std::string> out;
  for (std::size_t i = 0; i <= r.size(); ++i) {
    for (char c : kChars) {
      std::string ins = r;
      ins.insert(ins.begin() + static_cast<std::ptrdiff_t>(i), c);
      out.push_back(ins);
      if (i < r.size()) {
        std::string rep = r;
        rep[i] = c;
        out.push_back(rep);
      }
    }
    if (i < r.size()) out.push_back(r.substr(0, i) + r.substr(i + 1));
  }
  static const char* const kFields[] = {"",
                                        "abc",
                                        "1.2x",
                                        "-1.5",
                                        "+1.5",
                                        "1.5E2",
                                        "1.5e-3",
                                        "1e3",
                                        "1.5D0",
                                        "123456789",
                                        "12345678",
                                        "1234567",
                                        "0.00000000001",
                                        "0.0000000001",
                                        ".5",
                                        "5.",
                                        "..5",
                                        "1.2.3",
                                        ".",
                                        " 1.5",
                                        "1.5 ",
                                        "1 5",
                                        "\"1.5\"",
                                        "'a b'",
                                        "a/b",
                                        "/",
                                        "Inf",
                                        "NaN",
                                        "0",
                                        "000.000",
                                        "9999999",
                                        "99999999",
                                        "1.0000001",
                                        "16777217",
                                        "0.1",
                                        "3.4028236e38"};
  auto fields = split_fields(r);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (const char* v : kFields) {
      auto f = fields;
      f[i] = v;
      out.push_back(join_fields(f, f.size()));
    }
    out.push_back(join_fields(fields, i));            // cut after field i
    out.push_back(join_fields(fields, i + 1) + ",");  // and with the comma left on
  }
  out.push_back(r + std::string(40, '7'));
  out.push_back(r + "," + std::string(100, 'x'));
  std::string longer = r;
  while (longer.size() < 130) longer += ",1.25";
  out.push_back(longer);
  out.push_back(longer.substr(0, rillex::record_read));
  // A discharge that begins just before, at and after the last parsed position.
  for (int pad = 0; pad < 30; ++pad) {
    auto f = fields;
    if (f.size() > 5) f[5] = std::string(static_cast<std::size_t>(pad), '1');
    out.push_back(join_fields(f, f.size()));
  }
  for (auto& m : out)
    if (m.size() > rillex::record_read) m.resize(rillex::record_read);
  return out;
}

struct outcome {
  int taken = 0, declined = 0;
};

// Reads rec both ways over every starting state and checks them equal.
void check_record(const std::string& rec, outcome& o) {
  for (const state& start : starting_states()) {
    state fast = start, general = start;
    char line[rillex::parse_line];
    const bool taken = rillex::scan_common_record(rec, fast.v, fast.junk);
    const auto r = rillex::read_cleaned_record(rec, general.v, general.junk, line);
    if (taken) {
      ++o.taken;
      ASSERT_TRUE(r) << "the scanner took a record the free-format read refuses: [" << rec
                     << "] item " << r.item;
      ASSERT_TRUE(same(fast, general))
          << "[" << rec << "]\n scanner: " << show(fast) << "\n general: " << show(general);
    } else {
      ++o.declined;
      ASSERT_TRUE(same(fast, start))
          << "the scanner declined [" << rec << "] but changed the values: " << show(fast);
    }
  }
  // The same record where it lies in a buffer of lines, followed by another
  // record or by the end of the file, with either line end.
  static const std::string kNext = "05ZZ009,2023-01-01T01:00:00-07:00,9.999,,,1,8.888,,,1\n";
  struct window {
    std::string text;
    bool at_eof;
  };
  const window windows[] = {
      {rec + "\n" + kNext, true},
      {rec + "\r\n" + kNext, true},
      {rec + "\n" + kNext + std::string(300, 'x'), false},
      {rec, true},
      {rec + "\r", true},
      {rec + "\r", false},
      {rec + "\n", true},
  };
  for (const window& w : windows) {
    // The line as it is read: up to LF, less a CR before LF or at the end of
    // the file, cut to the characters a record read takes.
    std::size_t nl = w.text.find('\n');
    std::size_t used = nl == std::string::npos ? w.text.size() : nl + 1;
    std::string line_read = w.text.substr(0, nl);
    if (!line_read.empty() && line_read.back() == '\r' && (nl != std::string::npos || w.at_eof))
      line_read.pop_back();
    line_read.resize(std::min(line_read.size(), rillex::record_read));
    for (const state& start : starting_states()) {
      state fast = start, general = start;
      char line[rillex::parse_line];
      const std::size_t n =
          rillex::scan_common_line(w.text.data(), w.text.size(), w.at_eof, fast.v, fast.junk);
      if (n == 0) {
        ASSERT_TRUE(same(fast, start)) << "[" << rec << "] declined but changed";
        continue;
      }
      ++o.taken;
      ASSERT_TRUE(nl != std::string::npos || w.at_eof) << "[" << rec << "] has no end here";
      ASSERT_EQ(n, used) << "[" << rec << "]";
      const auto r = rillex::read_cleaned_record(line_read, general.v, general.junk, line);
      ASSERT_TRUE(r) << "[" << rec << "]";
      ASSERT_TRUE(same(fast, general)) << "[" << rec << "] in a buffer\n scanner: " << show(fast)
                                       << "\n general: " << show(general);
    }
  }
}

TEST(DownloadRecord, ScannerTakesEveryRealRecordOfTheCommonShape) {
  // The real daily downloads and the peers' lines are all of the common shape
  // but for the east offset ("+hh:mm"), which none of them has.
  outcome o;
  const auto recs = real_records();
  ASSERT_GT(recs.size(), 11000u);
  for (const auto& r : recs) {
    ASSERT_NO_FATAL_FAILURE(check_record(r, o));
    record_values v;
    rt::text<20> junk;
    EXPECT_TRUE(rillex::scan_common_record(r, v, junk)) << "[" << r << "]";
    const std::string in_buffer = r + "\r\n" + r + "\n";
    EXPECT_EQ(rillex::scan_common_line(in_buffer.data(), in_buffer.size(), true, v, junk),
              r.size() + 2)
        << "[" << r << "]";
  }
}

TEST(DownloadRecord, ScannerAgreesWithTheFreeFormatReadOnGeneratedRecords) {
  outcome o;
  for (const auto& r : generated_records(20000)) ASSERT_NO_FATAL_FAILURE(check_record(r, o));
  // Most generated records are of the common shape; the rest (more than seven
  // significant digits, more than ten places) go to the general reader.
  EXPECT_GT(o.taken, o.declined);
  EXPECT_GT(o.declined, 0);
}

TEST(DownloadRecord, ScannerAgreesWithTheFreeFormatReadOnMutatedRecords) {
  std::vector<std::string> bases = {
      "05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678,,,1",
      "05EC005,2019-03-01T00:00:00-07:00,2.064,,,1,,,,",
      "08HD018,2019-02-08T00:00:00-08:00,,,,,4.47,,,1",
      "05AA008,2026-10-31T00:00:00-07:00,1.338,,B,1,2.10,,,2",
      "02YD002,2020-01-17T00:00:00-03:30,0.368,,,1,2.86,,,1",
      "05AB001,2024-03-05T13:00:00+05:30,1.234,,,1,5.678,,,1",
      "05AB001,2024-03-05T13:00:00Z,1.234,,,1,5.678,,,1",
      "05AB001,2024-03-05T13:00:00,1.234,,,1,5.678,,,1",
      "05AB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678",
  };
  for (auto& r : generated_records(40)) bases.push_back(r);
  outcome o;
  std::set<std::string> seen;
  for (const auto& b : bases)
    for (const auto& m : mutations(b))
      if (seen.insert(m).second) {
        ASSERT_NO_FATAL_FAILURE(check_record(m, o));
      }
  EXPECT_GT(o.taken, 1000);
  EXPECT_GT(o.declined, 1000);
}

TEST(DownloadRecord, UncommonShapesAreLeftToTheFreeFormatRead) {
  // Each of these reads correctly only through the general reader.
  const char* const cases[] = {
      // The east offset's sign stays glued to the seconds: values move by one.
      "05AB001,2024-03-05T13:00:00+05:30,1.234,,,1,5.678,,,1",
      // A negative level loses its sign to the cleaning; an exponent; a blank.
      "05AB001,2024-03-05T13:00:00-07:00,-1.234,,,1,5.678,,,1",
      "05AB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.6E1,,,1",
      "05AB001,2024-03-05T13:00:00-07:00,1.234, ,,1,5.678,,,1",
      // Eight significant digits; a record that ends with an empty discharge.
      "05AB001,2024-03-05T13:00:00-07:00,1.234,,,1,123.45678,,,1",
      "05AB001,2024-03-05T13:00:00-07:00,1.234,,,1,",
      // A quoted code, a slash, a six-character station number.
      "05AB001,2024-03-05T13:00:00-07:00,1.234,,\"B\",1,5.678,,,1",
      "05AB001,2024-03-05T13:00:00-07:00,1.234,,/,1,5.678,,,1",
      "05AB01,2024-03-05T13:00:00-07:00,1.234,,,1,5.678,,,1",
  };
  for (const char* rec : cases) {
    record_values v;
    rt::text<20> junk;
    EXPECT_FALSE(rillex::scan_common_record(rec, v, junk)) << rec;
    outcome o;
    ASSERT_NO_FATAL_FAILURE(check_record(rec, o));
  }
}

// The pass over an hour filled, after the record `taken`: a record it passes
// over must be one the free-format read takes, with the station, date and hour
// of `taken`, the minutes and last ignored value the pass keeps, and nothing
// else changed but the level and the discharge (which the walk sets anew for
// every record). After a record placed in an hour that stays open, a record
// passed over must also have a null discharge, as the record taken had.
void check_pass(const std::string& taken, const std::string& next, outcome& o) {
  for (const char* end : {"\n", "\r\n"})
    for (const bool filled : {true, false}) {
      const std::string text = taken + end + next + end + "x" + end;
      for (const state& start : starting_states()) {
        state scanned = start;
        rillex::record_pass pass;
        rillex::record_numbers numbers;
        const std::size_t n =
            pass.scan(text.data(), text.size(), true, scanned.v, scanned.junk, numbers);
        if (n == 0) return;
        if (filled)
          pass.filled(true);
        else
          pass.placed_open(false);
        ASSERT_FALSE(pass.placed_again() && (filled || numbers.has_flow));
        state passed = scanned;
        long lines = 0;
        const std::size_t m =
            pass.pass_over(text.data() + n, text.size() - n, passed.v, passed.junk, lines);
        if (m == 0) {
          ++o.declined;
          ASSERT_TRUE(same(passed, scanned)) << "[" << next << "] declined but changed";
          continue;
        }
        ++o.taken;
        ASSERT_EQ(m, next.size() + std::strlen(end));
        ASSERT_EQ(lines, 1);
        state general = scanned;
        general.v.prvl_flow = tarnbeck::missing;
        char line[rillex::parse_line];
        const auto r = rillex::read_cleaned_record(next.substr(0, rillex::record_read), general.v,
                                                   general.junk, line);
        ASSERT_TRUE(r) << "passed over a record the free-format read refuses: [" << next << "]";
        if (!filled) {
          ASSERT_EQ(general.v.prvl_flow, tarnbeck::missing)
              << "placed again a record with a discharge: [" << next << "]";
        }
        general.v.prvl_level = passed.v.prvl_level;
        general.v.prvl_flow = passed.v.prvl_flow;
        ASSERT_TRUE(same(passed, general))
            << "[" << taken << "] then [" << next << "]\n passed: " << show(passed)
            << "\n read:   " << show(general);
      }
    }
}

// Records that differ from r in the digits after its hour, at random.
std::vector<std::string> digit_variants(const std::string& r, std::mt19937& rng, int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    std::string v = r;
    for (std::size_t i = 22; i < v.size(); ++i)
      if (v[i] >= '0' && v[i] <= '9' && rng() % 3 == 0) v[i] = static_cast<char>('0' + rng() % 10);
    out.push_back(v);
  }
  return out;
}

TEST(DownloadRecord, PassOverFilledHourOnlyWhatReadsAsTheRecordBefore) {
  std::mt19937 rng(5);
  outcome o;
  // Real records followed by the next record of their file, and by records
  // that differ from them in digits only.
  const auto recs = real_records();
  for (std::size_t i = 0; i + 1 < recs.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(check_pass(recs[i], recs[i + 1], o));
    if (i % 8 == 0) {
      for (const auto& v : digit_variants(recs[i], rng, 3))
        ASSERT_NO_FATAL_FAILURE(check_pass(recs[i], v, o));
    }
  }
  EXPECT_GT(o.taken, 5000);
  // Generated records, and every mutation of some of them, after the record.
  outcome mutated;
  for (const auto& r : generated_records(3000)) {
    for (const auto& v : digit_variants(r, rng, 2)) ASSERT_NO_FATAL_FAILURE(check_pass(r, v, o));
  }
  for (const auto& r : generated_records(12))
    for (const auto& m : mutations(r)) ASSERT_NO_FATAL_FAILURE(check_pass(r, m, mutated));
  EXPECT_GT(mutated.taken, 100);
  EXPECT_GT(mutated.declined, 1000);
}

// The record after `taken` read as a record of its shape in another hour: when
// taken so, it must read as the free-format read reads it after `taken`, and
// become the record later ones are compared with; when declined, change nothing.
void check_next_hour(const std::string& taken, const std::string& next, outcome& o) {
  for (const char* end : {"\n", "\r\n"}) {
    const std::string text = taken + end + next + end + next + end;
    for (const state& start : starting_states()) {
      state scanned = start;
      rillex::record_pass pass;
      rillex::record_numbers numbers;
      const std::size_t n =
          pass.scan(text.data(), text.size(), true, scanned.v, scanned.junk, numbers);
      if (n == 0) return;
      pass.filled(true);
      state fast = scanned;
      const std::size_t m =
          pass.next_hour(text.data() + n, text.size() - n, fast.v, fast.junk, numbers);
      if (m == 0) {
        ++o.declined;
        ASSERT_TRUE(same(fast, scanned)) << "[" << next << "] declined but changed";
        continue;
      }
      ++o.taken;
      ASSERT_EQ(m, next.size() + std::strlen(end));
      // The walk reads the numbers only for a record it places, over missing values.
      fast.v.prvl_level = fast.v.prvl_flow = tarnbeck::missing;
      numbers.store(fast.v);
      state general = scanned;
      general.v.prvl_level = general.v.prvl_flow = tarnbeck::missing;
      char line[rillex::parse_line];
      const auto r = rillex::read_cleaned_record(next.substr(0, rillex::record_read), general.v,
                                                 general.junk, line);
      ASSERT_TRUE(r) << "took a record the free-format read refuses: [" << next << "]";
      ASSERT_TRUE(same(fast, general)) << "[" << taken << "] then [" << next << "]\n fast:    "
                                       << show(fast) << "\n general: " << show(general);
      // The same record again is now passed over as one of its own hour.
      long lines = 0;
      EXPECT_EQ(pass.pass_over(text.data() + n + m, text.size() - n - m, fast.v, fast.junk, lines),
                m);
    }
  }
}

TEST(DownloadRecord, ARecordOfTheSameShapeInAnotherHourReadsAsTheScannerReadsIt) {
  std::mt19937 rng(11);
  outcome o, mutated;
  // Real records followed by the next record of their file (many of another
  // hour), and records of every hour in place of the next.
  const auto recs = real_records();
  for (std::size_t i = 0; i + 1 < recs.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(check_next_hour(recs[i], recs[i + 1], o));
    if (i % 16 == 0) {
      for (std::string v : digit_variants(recs[i], rng, 2)) {
        v[19] = static_cast<char>('0' + rng() % 3);
        v[20] = static_cast<char>('0' + rng() % 10);
        ASSERT_NO_FATAL_FAILURE(check_next_hour(recs[i], v, o));
      }
    }
  }
  EXPECT_GT(o.taken, 1000);
  // Every mutation of some generated records: another station, date, shape,
  // number of digits, line end.
  for (const auto& r : generated_records(12))
    for (const auto& m : mutations(r)) ASSERT_NO_FATAL_FAILURE(check_next_hour(r, m, mutated));
  EXPECT_GT(mutated.declined, 1000);
}

// The pass over the records of text after its first, which the scanner takes;
// between the two, then(pass) tells the pass what the walk did with it.
struct passed {
  std::size_t characters = 0;
  long lines = 0;
  record_values v;
  rt::text<20> junk;
  bool again = false;
};
template <typename Then>
passed pass_after_first(const std::string& text, Then then) {
  rillex::record_pass pass;
  passed r;
  rillex::record_numbers numbers;
  const std::size_t n = pass.scan(text.data(), text.size(), true, r.v, r.junk, numbers);
  EXPECT_GT(n, 0u) << text;
  if (n == 0) return r;
  then(pass);
  r.characters = pass.pass_over(text.data() + n, text.size() - n, r.v, r.junk, r.lines);
  r.again = pass.placed_again();
  return r;
}

TEST(DownloadRecord, PassOverStopsAtWhatMayReadOtherwise) {
  // After the record taken, each of these is left to the scanner: another
  // hour, a digit where a point was, another length, another line end, a
  // letter for a digit, a number grown past seven digits.
  const std::string taken = "05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678,,,1";
  const std::string others[] = {
      "05BB001,2024-03-05T14:00:00-07:00,1.234,,,1,5.678,,,1",
      "05BB001,2024-03-05T13:05:00-07:00,1.234,,,1,56789,,,1",
      "05BB001,2024-03-05T13:05:00-07:00,1.234,,,1,15.678,,,1",
      "05BB001,2024-03-05T13:05:00-07:00,1.234,,,1,5.678,,,1 ",
      "05BB001,2024-03-05T13:05:00-07:00,1.234,,,1,5.6x8,,,1",
      "05BB001,2024-03-05T13:05:00-07:00,1.234,,,1,5.678,,,A",
      "05BB002,2024-03-05T13:05:00-07:00,1.234,,,1,5.678,,,1",
  };
  for (const auto& next : others) {
    const std::string text = taken + "\n" + next + "\n";
    rillex::record_pass pass;
    record_values v;
    rillex::record_numbers numbers;
    rt::text<20> junk;
    const std::size_t n = pass.scan(text.data(), text.size(), true, v, junk, numbers);
    ASSERT_EQ(n, taken.size() + 1);
    long lines;
    EXPECT_EQ(pass.pass_over(text.data() + n, text.size() - n, v, junk, lines), 0u) << next;
  }
  // A record in the same hour of the same shape is passed over, unless the
  // walk placed nothing in that hour, or a record of another shape came
  // between, or the record taken has a number of eight digits (of which more
  // than seven may be significant in a record of its shape).
  const std::string same_hour = "05BB001,2024-03-05T13:55:00-07:00,9.876,,,7,0.001,,,2\n";
  for (int k = 0; k < 4; ++k) {
    std::string first = taken;
    if (k == 3) first = "05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,00001.678,,,1";
    const passed r =
        pass_after_first(first + "\n" + same_hour + same_hour, [k](rillex::record_pass& pass) {
          if (k == 1) pass.filled(false);
          if (k == 2) pass.clear();
        });
    if (k == 0) {
      EXPECT_EQ(r.characters, 2 * same_hour.size());
      EXPECT_EQ(r.lines, 2);
      EXPECT_EQ(r.v.minutes.view(), "55  ");
      EXPECT_EQ(r.junk.view().substr(0, 2), "7 ");
    } else {
      EXPECT_EQ(r.characters, 0u) << k;
    }
  }
}

TEST(DownloadRecord, PlacedAgainOnlyAfterANullDischargeWhoseLevelCountsForNothing) {
  // A level-only record placed in an hour that stays open: the records of the
  // same hour after it are placed again, unless a rating curve computes their
  // discharge from the level, or the record taken had a discharge.
  const std::string null_flow = "05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,,,,";
  const std::string with_flow = "05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678,,,1";
  const std::string next_null = "05BB001,2024-03-05T13:55:00-07:00,9.876,,,7,,,,\n";
  const std::string next_flow = "05BB001,2024-03-05T13:55:00-07:00,9.876,,,7,0.001,,,2\n";
  struct {
    const std::string& taken;
    const std::string& next;
    bool level_counts;
    long placed_again;  // records passed over and placed again (-1: none passed over)
  } cases[] = {
      {null_flow, next_null, false, 2},
      {null_flow, next_null, true, -1},
      {with_flow, next_flow, false, -1},
  };
  for (const auto& c : cases) {
    const passed r =
        pass_after_first(c.taken + "\n" + c.next + c.next,
                         [&c](rillex::record_pass& pass) { pass.placed_open(c.level_counts); });
    if (c.placed_again < 0) {
      EXPECT_EQ(r.characters, 0u) << c.taken << " " << c.level_counts;
      EXPECT_FALSE(r.again);
    } else {
      EXPECT_EQ(r.characters, 2 * c.next.size());
      EXPECT_EQ(r.lines, c.placed_again);
      EXPECT_TRUE(r.again);
      EXPECT_EQ(r.v.minutes.view(), "55  ");
    }
  }
}

TEST(DownloadRecord, ValuesOfTheCommonShape) {
  // The worked record, an empty discharge, and a discharge cut at position 72.
  record_values v;
  rt::text<20> junk;
  ASSERT_TRUE(
      rillex::scan_common_record("05AB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678,,,1", v, junk));
  EXPECT_EQ(v.sta_key.view(), "05AB001");
  EXPECT_EQ(v.rec_year, 2024);
  EXPECT_EQ(v.rec_month, 3);
  EXPECT_EQ(v.rec_day, 5);
  EXPECT_EQ(v.hour, 13);
  EXPECT_EQ(v.minutes.view(), "00  ");
  EXPECT_EQ(junk.trimmed(), "1");
  EXPECT_EQ(v.prvl_level, 1.234f);
  EXPECT_EQ(v.prvl_flow, 5.678f);

  v.prvl_flow = tarnbeck::missing;
  ASSERT_TRUE(
      rillex::scan_common_record("05EC005,2019-03-01T00:05:00-07:00,2.063,,,,,,,", v, junk));
  EXPECT_EQ(v.prvl_flow, tarnbeck::missing);
  EXPECT_EQ(junk.trimmed(), "00");  // the zone's minutes: the last ignored value read

  std::string cut = "05AB001,2024-03-05T13:00:00-07:00,1.234,,,1234567890123456789012345,";
  cut += "98.76";  // the discharge begins at position 69: "98.7" is parsed
  ASSERT_TRUE(rillex::scan_common_record(cut, v, junk));
  EXPECT_EQ(v.prvl_flow, 98.7f);
}

TEST(DownloadRecord, LogLineOfAPlacedRecordAsTheEditDescriptorsWriteIt) {
  const std::int32_t ints[] = {0,
                               1,
                               9,
                               10,
                               24,
                               99999,
                               100000,
                               -1,
                               -99999,
                               2024,
                               123456,
                               std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()};
  std::vector<float> flows = {-999.0f,
                              0.0f,
                              -0.0f,
                              0.0005f,
                              0.0015f,
                              1.0625f,
                              5.678f,
                              0.999f,
                              0.9995f,
                              999999.9f,
                              999999.94f,
                              1e6f,
                              1e7f,
                              123456.789f,
                              -0.0004f,
                              -0.5f,
                              12000.0f,
                              1e-30f,
                              1e30f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    flows.push_back(f);
    flows.push_back(static_cast<float>(rng() % 100000000) / 1000.0f);
  }
  const rt::text<7> key = "05BB001";
  std::string got, want;
  for (std::int32_t n : ints) {
    for (float f : flows) {
      rillex::put_placed_record(got, n, key, 2024, n, 5, 13, f);
      want.clear();
      rt::put_i(want, n, 5);
      rt::put_a(want, key.view(), 15);
      rt::put_i(want, 2024, 5);
      rt::put_i(want, n, 5);
      rt::put_i(want, 5, 5);
      rt::put_i(want, 13, 5);
      rt::put_f(want, f, 12, 3);
      ASSERT_EQ(got, want) << "nhr " << n << " flow " << f;
    }
  }
}

}  // namespace
