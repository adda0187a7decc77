// Reading a download file as the walk reads it: records taken by the scanner
// where they lie in the channel's buffer read exactly as the free-format read
// of the line the channel gives (line ends, long lines, a last line without a
// terminator, blank lines, a header spread over lines).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "download_record.h"
#include "runtime/channels.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class DownloadFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    return dir_.write(name, content);
  }
  test_support::scratch_dir dir_;
};

// What one record read left: the line's values after the read, and its status.
struct read_step {
  std::string values;
  int status;
  bool operator==(const read_step&) const = default;
};

std::string values_of(const rillex::record_values& v, const rt::text<20>& junk) {
  char lf[sizeof v.prvl_level], ff[sizeof v.prvl_flow];
  std::memcpy(lf, &v.prvl_level, sizeof lf);
  std::memcpy(ff, &v.prvl_flow, sizeof ff);
  return std::string(v.sta_key.view()) + "|" + std::to_string(v.rec_year) + "|" +
         std::to_string(v.rec_month) + "|" + std::to_string(v.rec_day) + "|" +
         std::to_string(v.hour) + "|" + std::string(v.minutes.view()) + "|" +
         std::string(junk.view()) + "|" + std::string(lf, sizeof lf) + std::string(ff, sizeof ff);
}

// The walk's way: the header by a free-format read, then each record by the
// scanner where it lies in the buffer, or else as a line by the free-format read.
std::vector<read_step> walk_reads(const std::string& path, int& scanned) {
  std::vector<read_step> out;
  rt::channels units;
  rt::channel* file = units.open(101, path, rt::open_mode::read);
  if (!file) return out;
  const rt::item header[] = {rt::skip_item()};
  out.push_back({"header", static_cast<int>(file->read_list(header).status)});
  rillex::record_values v;
  rt::text<20> junk;
  char line[rillex::parse_line];
  for (;;) {
    v.prvl_level = v.prvl_flow = tarnbeck::missing;
    const char* p;
    std::size_t avail;
    bool at_eof;
    if (!file->peek(p, avail, at_eof)) break;
    rillex::record_numbers numbers;
    if (std::size_t n = rillex::scan_common_line(p, avail, at_eof, v, junk, numbers)) {
      numbers.store(v);
      file->advance_line(n);
      ++scanned;
      out.push_back({values_of(v, junk), 0});
      continue;
    }
    std::string_view rec;
    if (!file->read_line(rec, rillex::record_read)) break;
    auto r = rillex::read_cleaned_record(rec, v, junk, line);
    out.push_back({values_of(v, junk), static_cast<int>(r.status)});
  }
  return out;
}

// The same through a read channel, every record by the free-format read.
std::vector<read_step> channel_reads(const std::string& path) {
  std::vector<read_step> out;
  rt::channels units;
  rt::channel* ch = units.open(101, path, rt::open_mode::read);
  if (!ch) return out;
  const rt::item header[] = {rt::skip_item()};
  out.push_back({"header", static_cast<int>(ch->read_list(header).status)});
  rillex::record_values v;
  rt::text<20> junk;
  char line[rillex::parse_line];
  std::string_view rec;
  for (;;) {
    v.prvl_level = v.prvl_flow = tarnbeck::missing;
    if (!ch->read_line(rec, rillex::record_read)) break;
    auto r = rillex::read_cleaned_record(rec, v, junk, line);
    out.push_back({values_of(v, junk), static_cast<int>(r.status)});
  }
  return out;
}

const std::string kHeader =
    "\xEF\xBB\xBF ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
    "Discharge / D\xC3\xA9"
    "bit (cms),Grade,Symbol / Symbole,QA/QC";

TEST_F(DownloadFile, RecordsReadInTheBufferAsThroughAChannel) {
  // Real downloads (LF and CRLF) and a long file of records mixed with odd
  // ones, with both line ends, crossing many buffer refills.
  const fs::path samples = test_support::test_file("Utilities/inputs/wsc_samples");
  std::vector<std::string> paths;
  for (const auto& f : fs::directory_iterator(samples))
    if (f.path().extension() == ".csv") paths.push_back(f.path().string());

  const std::string odd[] = {
      "05AA001,2024-03-05T13:00:00+05:30,1.234,,,1,5.678,,,1",
      "05AA001,2024-03-05T14:00:00-07:00,-1.234,,,1,5.678,,,1",
      "05AA001,2024-03-05T16:00:00-07:00,1.234,,,1,abc,,,1",
      "05AA001,2024-03-05T17:00:00-07:00,1.234,,,1",
      "",
      "   ",
      "05AA001,2024-03-05T18:00:00-07:00,1.234,,,1,123.456789,,,1",
      "05AA001,2024-03-05T19:00:00-07:00,1.234,,,1,12.5" + std::string(200, ','),
      "05AA001,2024-03-05T19:00:00-07:00,1.234,,,1,12.5,\r,,1",
      "05AA001,2024-03-05T19:00:00-07:00,1.234,,,1,12.5\r\r",
      "05AA001,2024-03-05T20:00:00-07:00,1.234,,,1234567890123456789012345,98.76,,,1",
      "05AA001,2024-03-05T21:00:00-07:00,1.234,,'B',1,7.5,,,1",
      "05AA001,2024-03-05T23:00:00-07:00, 1.234 , , ,1, 7.5 ,,,1",
  };
  std::mt19937 rng(11);
  std::string content = kHeader + "\n";
  for (int i = 0; i < 40000; ++i) {
    std::string rec;
    if (rng() % 10 == 0) {
      rec = odd[rng() % std::size(odd)];
    } else {
      char buf[80];
      std::snprintf(buf, sizeof buf,
                    "05BB%03d,2024-%02d-%02dT%02d:%02d:00-07:00,%u.%03u,,,1,%s,,,1",
                    static_cast<int>(rng() % 1000), static_cast<int>(1 + rng() % 12),
                    static_cast<int>(1 + rng() % 28), static_cast<int>(rng() % 24),
                    static_cast<int>(rng() % 12 * 5), static_cast<unsigned>(rng() % 10),
                    static_cast<unsigned>(rng() % 1000), rng() % 50 ? "12.5" : "");
      rec = buf;
    }
    content += rec + (rng() % 2 ? "\r\n" : "\n");
  }
  paths.push_back(write("mixed.csv", content));
  paths.push_back(
      write("no_end.csv", content + "05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678"));
  paths.push_back(
      write("cr_end.csv", content + "05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.6\r"));
  // A header over two lines (the first holds no item), and a header alone.
  paths.push_back(
      write("blank_first.csv", "\n" + kHeader + "\n" + content.substr(kHeader.size() + 1)));
  paths.push_back(write("header_only.csv", kHeader));

  for (const auto& path : paths) {
    int scanned = 0;
    const auto walk = walk_reads(path, scanned);
    const auto channel = channel_reads(path);
    ASSERT_EQ(walk.size(), channel.size()) << path;
    for (std::size_t i = 0; i < walk.size(); ++i)
      ASSERT_EQ(walk[i], channel[i]) << path << " record " << i;
    if (walk.size() > 1000) {
      EXPECT_GT(scanned, static_cast<int>(walk.size()) / 2) << path;
    }
  }
}

}  // namespace
