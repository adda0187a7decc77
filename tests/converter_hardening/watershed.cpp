// Generated working directories of any size for the hardening tests.
#ifndef _WIN32

#include "watershed.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace hardening {

namespace {

// The format must take exactly one double, which is why an integer such as an hour number is
// passed converted and printed with "%05.0f". Text past 63 characters would be cut by snprintf.
std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

int processed_year() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900 - 2;
}

int year_hours() {
  return processed_year() % 4 == 0 ? 8784 : 8760;
}

// Station 1 becomes "05B0001" and station 2 "05C0002". The parity that picks the letter also
// decides below who gets a rating curve.
std::string station_id(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "05%c%04d", i % 2 == 0 ? 'C' : 'B', i);
  return b;
}

std::string configuration_name() {
  return std::to_string(processed_year()) + "_flows.cfg";
}

std::string main_table() {
  return "strfw\\" + std::to_string(processed_year()) + "0101_str.tb0";
}

std::string download_name(int station) {
  return "../../dl/" + std::to_string(processed_year()) + "1231/AB_" + station_id(station) +
         "_daily_hydrometric.csv";
}

std::string fill_configuration() {
  return std::to_string(processed_year()) + "_PCdlyflw.cfg";
}

// The same loop bounds, 1 to o.stations, drive the list, the curves and the downloads, so the
// three agree. The table named by main_table() is put in the configuration but not written here.
void build_watershed(e2e::workdir& w, const watershed_options& o) {
  const std::string year = std::to_string(processed_year());
  std::string list, curves = "station c5 c4 c3 c2 c1\n";
  for (int i = 1; i <= o.stations; ++i) {
    list += fmt("%.1f", 590000.0 + 100 * i) + " " + fmt("%.1f", 5670000.0 + 50 * i) + " " +
            station_id(i) + "\n";
    // An even station needs this curve, because its download carries a water level and an empty
    // discharge column. Odd stations bring their discharge with them.
    if (i % 2 == 0) curves += station_id(i) + " 0 0 0 0.5 2.0\n";
  }
  w.file("flow_station_list.xyz", list);
  w.file(rating_table, curves);
  w.file(configuration_name(), "Projection Cartesian\nDeltaT 1\n:outputFile   " + main_table() +
                                   "\n..\\..\\dl\\" + year + "1231\\AB_\n");

  // The text opens with the UTF-8 byte order mark. The literal is broken after \xA9 because the
  // "b" that follows is a hex digit and would be taken into the escape.
  const std::string header =
      "\xEF\xBB\xBF ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
      "Discharge / D\xC3\xA9"
      "bit (cms),Grade,Symbol / Symbole,QA/QC\n";
  for (int i = 1; i <= o.stations; ++i) {
    std::string d = header;
    // Readings spread over the year, a different hour of the day for each station.
    for (int k = 0; k < o.hours_per_download; ++k) {
      // Days stop at 28 so that each date exists in February too. For k = 1 and station 1 this
      // gives month 8, day 13, hour 6; a station's stamps repeat only after 168 readings.
      const int month = 1 + k * 7 % 12, day = 1 + (k * 11 + i) % 28, hour = (k * 5 + i) % 24;
      const std::string stamp =
          year + "-" + two(month) + "-" + two(day) + "T" + two(hour) + ":00:00-07:00";
      if (i % 2 == 0) {
        d += station_id(i) + "," + stamp + "," + fmt("%.3f", 1.0 + 0.01 * k) + ",,,1,,,,\n";
      } else {
        d +=
            station_id(i) + "," + stamp + ",1.000,,,1," + fmt("%.3f", 5.0 + k + 0.5 * i) + ",,,1\n";
      }
    }
    w.file(download_name(i), d);
  }

  if (o.yearly_fill) {
    w.file(fill_configuration(),
           "yearly fill\nflowfile:   other.txt\ndailyflow:  " + std::string(fill_flows) +
               "\nnstations 1\nstations " + station_id(1) + "\n");
    std::string flows = "datetime         flow\n";
    // The date stays at January 1 while the hour number runs on through the year. Flows cycle
    // between 1 and 50, so hour 1 has 2.000 and hour 50 has 1.000.
    for (int k = 1; k <= year_hours(); ++k)
      flows += year + "-01-01 " + fmt("%05.0f", k) + fmt("%12.3f", 1.0 + k % 50) + "\n";
    w.file(fill_flows, flows);
  }
}

}  // namespace hardening

#endif
