// What a run of rillex-fetch is to fetch: the converter's plan of a run
// (rillex::plan, Rillex.h) on the watershed's own files, seen as the folder
// of today's downloads and the station whose download goes in it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/context.h"

namespace fetch {

struct planned_station {
  std::string number;  // the station number as the list gives it (blanks trimmed)
  std::string file;    // today's download as the converter names it (backslashes)
};

struct fetch_plan {
  int year_key = 0;                  // the year of the configuration's name
  int current_year = 0;              // the clock's
  std::string today;                 // yyyymmdd, the local date
  std::string folder;                // the folder of today's downloads, e.g. ..\..\wsc\20261217
  std::string root;                  // the folder holding the dated folders, e.g. ..\..\wsc
  std::string prefix_province;       // the two letters before "_" of the entry's file part ("ON_")
  std::string output_file;           // the table :outputFile names (backslashes)
  std::vector<std::string> entries;  // the download set lines the converter reads, in order
  std::vector<std::string> numbers;  // every station of the list, in order (blanks trimmed)
  // Today's download of each station, in list order; only for a
  // configuration of the current year with a download set line.
  std::vector<planned_station> stations;
};

// Reads the plan in the working directory (rillex::plan): a stop of the
// converter's steps gives `error` and an empty plan.
fetch_plan read_plan(const std::string& configuration, std::function<rt::clock_reading()> clock,
                     std::string& error);

// The folder part of a system file name ("" when it has none), and the
// system's name of a file in a folder.
std::string folder_of(const std::string& name);
std::string in_folder(const std::string& folder, const std::string& file);

}  // namespace fetch
