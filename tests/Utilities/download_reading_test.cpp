// Reading a download file as the walk reads it: records taken by the scanner
// where they lie in the channel's buffer read exactly as the free-format read
// of the line the channel gives (line ends, long lines, a last line without a
// terminator, blank lines, a header spread over lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download_record.h"
#include "downloads_ahead.h"
#include "driver.h"
#include "julian_day.h"
#include "placed_record_line.h"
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

// The walk over downloads of many shapes against the walk written out with
// the free-format read of every line and nothing else: the same hours placed,
// the same log lines, the same reports of unreadable records. Downloads of 5-
// and 15-minute and irregular steps, re-sent and reordered hours, empty
// discharges (an hour stays open until a positive one comes), level-only rated
// stations, odd records, both line ends, and a second set over the same days.
struct walk_result {
  std::vector<std::string> log;  // wsc_info.txt
  std::vector<float> values;     // outarray_temp of the hours flagged, by station and hour
  int reports = 0;               // unreadable records reported
};

std::string download(std::mt19937& rng, const std::string& id, bool level_only) {
  std::string text = (rng() % 2 ? "\xEF\xBB\xBF" : "") + kHeader;
  const std::string end = rng() % 2 ? "\r\n" : "\n";
  text += end;
  const int step = std::vector<int>{5, 5, 15, 0}[rng() % 4];
  int minute = static_cast<int>(rng() % 60) + 24 * 60 * static_cast<int>(rng() % 3);
  for (int k = 0; k < 400; ++k) {
    minute += step ? step : 1 + static_cast<int>(rng() % 23);
    if (rng() % 40 == 0) minute -= 60 + static_cast<int>(rng() % 120);  // an hour sent again
    const int m = std::max(minute, 0), day = 1 + m / 1440, hour = m / 60 % 24;
    char buf[128];
    const unsigned level = 500 + rng() % 9, flow = 12000 + rng() % 5;
    const bool empty = level_only || rng() % 9 == 0;
    std::snprintf(buf, sizeof buf, "%s,2024-02-%02dT%02d:%02d:00-07:00,%u.%03u,,,1,", id.c_str(),
                  day, hour, m % 60, level / 1000, level % 1000);
    std::string rec = buf;
    if (empty) {
      rec += ",,,";
    } else {
      rec +=
          std::to_string(flow / 1000) + "." + std::to_string(flow % 1000 + 1000).substr(1) + ",,,1";
    }
    switch (rng() % 60) {
      case 0:
        rec.replace(rec.find(",,,1"), 4, ", ,,1");
        break;  // a blank field
      case 1:
        rec[rec.size() / 2] = 'x';
        break;  // unreadable, perhaps
      case 2:
        rec.insert(40, "7");
        break;  // a longer number
      case 3:
        rec = "";
        break;  // a blank line
      default:
        break;
    }
    text += rec + end;
  }
  return text;
}

enum class walk_kind { reference, as_it_runs, every_file_ahead, none_ahead };

walk_result walk(const std::vector<std::string>& files, int sets, int stations, walk_kind kind) {
  const bool reference = kind == walk_kind::reference;
  auto a = std::make_unique<tarnbeck::area_tarnbeck>();
  a->create_tables(stations);
  a->nsta = stations;
  a->nsets = sets;
  a->year_key = 2024;
  a->jday_start = 1;
  a->nhours = 24 * 366;
  a->data_flag.fill_rows(1, tarnbeck::flag_rows, 0);
  a->outarray_temp.fill_rows(1, tarnbeck::hour_rows, tarnbeck::missing);
  a->nrating_curves = 1;
  a->sta_id(1) = "05CA002";
  a->coeff1(1) = 2.0f;
  a->coeff2(1) = 0.5f;
  for (int set = 1; set <= sets; ++set)
    for (int st = 1; st <= stations; ++st)
      a->fln12(set, 100 + st) = files[static_cast<std::size_t>((set - 1) * stations + st - 1)];
  std::ostringstream out;
  std::istringstream in;
  rt::context io(out, in);
  const std::string info = files[0] + ".info";
  io.units.open(51, info, rt::open_mode::replace);
  walk_result r;
  if (!reference) {
    rillex::driver d(io, *a);
    d.walk_ahead = kind == walk_kind::every_file_ahead ? rillex::walking_ahead::every_file
                   : kind == walk_kind::none_ahead     ? rillex::walking_ahead::never
                                                       : rillex::walking_ahead::when_free;
    d.read_downloads();
  } else {
    rillex::record_values v;
    rt::text<20> junk;
    char line[rillex::parse_line];
    std::string log;
    for (int set = 1; set <= sets; ++set)
      for (int st = 1; st <= stations; ++st) {
        std::ifstream f(a->fln12(set, 100 + st), std::ios::binary);
        if (!f) continue;
        io.units.get(51)->write_line(rt::trim_right(
            (rt::list_line() << "Opened unit=" << std::int32_t{100 + st} << " filename = "
                             << std::string_view(a->fln12(set, 100 + st)).substr(0, 72))
                .str()));
        std::string rec;
        std::getline(f, rec);  // the header
        while (std::getline(f, rec)) {
          if (!rec.empty() && rec.back() == '\r') rec.pop_back();
          v.prvl_level = v.prvl_flow = tarnbeck::missing;
          if (!rillex::read_cleaned_record(rec.substr(0, rillex::record_read), v, junk, line))
            ++r.reports;
          if (v.rec_year != 2024 || v.rec_month < 1 || v.rec_month > 12) continue;
          std::int32_t jday = tarnbeck::julian_day(v.rec_year, v.rec_month, v.rec_day);
          if (jday < 1) continue;
          if (v.hour == 0) {
            v.hour = 24;
            --jday;
          }
          const std::int64_t nhr = (std::int64_t{jday} - 1) * 24 + v.hour;
          if (nhr < 1 || nhr > tarnbeck::hour_rows) continue;
          const auto h = static_cast<int>(nhr);
          if (a->data_flag(h, st)) continue;
          if (v.sta_key == a->sta_id(1) && v.prvl_flow <= 0.0f && v.prvl_level != 0.0f &&
              v.prvl_level != tarnbeck::missing)
            v.prvl_flow =
                std::max(0.0f, 2.0f * v.prvl_level + 0.5f * (v.prvl_level * v.prvl_level));
          if (v.sta_key == a->sta_id(1) && std::fabs(v.prvl_flow) > 10000.0f)
            v.prvl_flow = tarnbeck::missing;
          if (v.prvl_flow > 0.0f) {
            a->outarray_temp(h, st) = v.prvl_flow;
            a->data_flag(h, st) = 1;
          }
          rillex::put_placed_record(log, h, v.sta_key, v.rec_year, v.rec_month, v.rec_day, v.hour,
                                    v.prvl_flow);
          io.units.get(51)->write_line(log);
        }
      }
  }
  io.units.close(51);
  std::ifstream f(info, std::ios::binary);
  for (std::string l; std::getline(f, l);) r.log.push_back(l);
  if (!reference) {
    const std::string console = out.str();
    for (std::size_t at = 0; (at = console.find("hit enter", at)) != std::string::npos; ++at)
      ++r.reports;
  }
  for (int st = 1; st <= stations; ++st)
    for (int h = 1; h <= tarnbeck::hour_rows; ++h)
      if (a->data_flag(h, st)) r.values.push_back(a->outarray_temp(h, st));
  return r;
}

TEST_F(DownloadFile, WalkPlacesWhatTheFreeFormatReadOfEveryLinePlaces) {
  std::mt19937 rng(2024);
  const char* const ids[] = {"05AA001", "05CA002", "05BB003", "05BB004"};
  const int sets = 3, stations = 4;
  std::vector<std::string> files;
  for (int set = 1; set <= sets; ++set) {
    std::string texts[stations];
    // Two level-only stations: the second rated by its curve, the third by none
    // (its records are all placed, its hours stay open).
    for (int st = 0; st < stations; ++st) texts[st] = download(rng, ids[st], st == 1 || st == 2);
    // The fourth station's files hold records of the first station too, and the
    // third's end with the fourth's first record: a record of the same time as
    // the one before, but in the next file (another station's hours).
    texts[3] += download(rng, ids[0], false).substr(kHeader.size() + 4);
    const std::size_t first = texts[3].find('\n') + 1;
    texts[2] += texts[3].substr(first, texts[3].find('\n', first) + 1 - first);
    for (int st = 0; st < stations; ++st) {
      const std::string name = "s" + std::to_string(set) + "_" + ids[st] + ".csv";
      // The third station's second download is missing.
      files.push_back(set == 2 && st == 2 ? (dir_ / name).string() : write(name, texts[st]));
    }
  }
  const walk_result reference = walk(files, sets, stations, walk_kind::reference);
  EXPECT_GT(reference.reports, 0);
  EXPECT_GT(reference.values.size(), 200u);
  // As the walk runs (some files walked ahead, as the reading thread has time
  // for them), with every file walked ahead and merged, and with none.
  for (const walk_kind kind :
       {walk_kind::as_it_runs, walk_kind::every_file_ahead, walk_kind::none_ahead}) {
    const walk_result fast = walk(files, sets, stations, kind);
    ASSERT_EQ(fast.log.size(), reference.log.size());
    for (std::size_t i = 0; i < fast.log.size(); ++i) ASSERT_EQ(fast.log[i], reference.log[i]) << i;
    EXPECT_EQ(fast.values, reference.values);
    EXPECT_EQ(fast.reports, reference.reports);
  }
}

TEST_F(DownloadFile, WalkPlacesTheSameWhereverTheReadPiecesEnd) {
  // Files longer than a piece read, their header longer by one character from
  // one file to the next: the first piece ends at every character of a record
  // in turn (and the later pieces wherever they fall).
  std::mt19937 rng(64);
  const char* const ids[] = {"05AA001", "05CA002", "05BB003", "05BB004"};
  const int sets = 16, stations = 4;
  std::vector<std::string> files;
  int pad = 0;
  for (int set = 1; set <= sets; ++set)
    for (int st = 0; st < stations; ++st, ++pad) {
      std::string text = download(rng, ids[st], st == 1);
      const std::size_t body = text.find('\n') + 1;
      text.insert(body - (text[body - 2] == '\r' ? 2 : 1), std::string(pad, 'x'));
      while (text.size() < (std::size_t{1} << 16) + 2000) {
        const std::string more = download(rng, ids[st], st == 1);
        text += more.substr(more.find('\n') + 1);
      }
      files.push_back(write("p" + std::to_string(pad) + ".csv", text));
    }
  const walk_result reference = walk(files, sets, stations, walk_kind::reference);
  EXPECT_GT(reference.values.size(), 200u);
  for (const walk_kind kind :
       {walk_kind::as_it_runs, walk_kind::every_file_ahead, walk_kind::none_ahead}) {
    const walk_result fast = walk(files, sets, stations, kind);
    EXPECT_TRUE(fast.log == reference.log);
    EXPECT_EQ(fast.values, reference.values);
    EXPECT_EQ(fast.reports, reference.reports);
  }
}

TEST_F(DownloadFile, FilesWalkedAheadComeInOrderEachWalkedOnce) {
  // Files of any size, some missing, a folder among them; walked ahead by the
  // second thread as it comes to them, every file, or none, with the walk in
  // order taking its time or none, and given up before the end.
  std::mt19937 rng(3);
  std::vector<std::string> names, contents;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i) + ".csv";
    if (i % 7 == 3 || i == 11) {
      if (i == 11) fs::create_directories(dir_ / name);
      names.push_back((dir_ / name).string());  // missing, or a folder
      contents.push_back("");
      continue;
    }
    std::string text(rng() % 3000, 'a');
    for (auto& c : text) c = static_cast<char>('a' + rng() % 26);
    names.push_back(write(name, text));
    contents.push_back(text);
  }
  // The walker walks the files whose text begins with a letter before 'n'
  // (its result: the text's first three characters) and gives up the others.
  std::mutex m;
  std::vector<int> walks(names.size());
  auto walker = [&](const std::string& name, rillex::walked_file& out) {
    const auto i = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    {
      std::lock_guard<std::mutex> lock(m);
      ++walks[i];
    }
    out.clear();
    std::ifstream f(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.is_open() || text.empty() || text[0] >= 'n') return false;
    out.log = text.substr(0, 3);
    return true;
  };
  using state = rillex::downloads_ahead::file_state;
  for (const auto mode : {rillex::walking_ahead::never, rillex::walking_ahead::when_free,
                          rillex::walking_ahead::every_file})
    for (int slow = 0; slow < 2; ++slow) {
      std::fill(walks.begin(), walks.end(), 0);
      int walked = 0;
      {
        rillex::downloads_ahead files(names, walker, mode);
        // A slow walk in order gives the other thread its start (a thread
        // may take milliseconds to run, under Wine most of all).
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (std::size_t i = 0; i < names.size(); ++i) {
          const rillex::walked_file* result = nullptr;
          const bool walkable = !contents[i].empty() && contents[i][0] < 'n';
          if (files.next(result) == state::walked) {
            ++walked;
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->log, contents[i].substr(0, 3)) << i;
            EXPECT_TRUE(walkable) << i;
          } else {
            // Left to the walk in order: every file the walker takes is
            // walked ahead when every file is.
            EXPECT_FALSE(mode == rillex::walking_ahead::every_file && walkable) << i;
          }
          if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const rillex::walked_file* result = nullptr;
        EXPECT_EQ(files.next(result), state::unread);  // past the list
      }
      for (std::size_t i = 0; i < names.size(); ++i) EXPECT_LE(walks[i], 1) << i;
      if (mode == rillex::walking_ahead::never) {
        EXPECT_EQ(walked, 0);
      } else if (slow) {
        EXPECT_GT(walked, 10);
      }
    }
  {
    rillex::downloads_ahead files(names, walker);
    const rillex::walked_file* result = nullptr;
    files.next(result);
  }  // given up: the walks ahead stop
  rillex::downloads_ahead none({});
}

}  // namespace
