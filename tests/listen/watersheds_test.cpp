// The watersheds a listener serves, read by the converter's own steps: the
// configuration of the current year or the newest earlier one, today's file
// of every station in each download root (one per shared name), and the
// province of each station from the kept station list or the entry's prefix.
#include "watersheds.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "workdir.h"

namespace {

using namespace listener;
namespace fs = std::filesystem;

const rt::clock_reading kToday = e2e::at(2027, 1, 2, 6, 45);

void watershed(e2e::workdir& w, const std::string& folder, const std::string& year,
               const std::string& stations, const std::string& root = "wsc") {
  w.file(folder + "/flow_station_list.xyz", stations);
  w.file(folder + "/" + year + "_flows.cfg",
         "Projection     LATLONG\nEllipsoid      WGS84\nDeltaT         1\n"
         ":outputFile   strfw\\" + year + "0101_str.tb0\n..\\..\\" + root + "\\" + year +
             "1201\\ON_\n");
  w.file(folder + "/strfw/wsc_data/rating_curve_coefficients.txt", "station c5 c4 c3 c2 c1\n");
}

TEST(Watersheds, SharedRootsOwnRootsEarlierYearsAndTheKeptListsProvinces) {
  e2e::workdir w;
  // Two watersheds under ..\..\wsc sharing 02HA003, one of the year before
  // (its file named as the new year's configuration will name it); one of
  // its own root.
  watershed(w, "../a", "2027", "1 2 02HA003\n1 2 05BB001\n");
  watershed(w, "../b", "2026", "1 2 02HA003\n1 2 02HB004\n");
  watershed(w, "../c", "2027", "1 2 02HA003\n", "own");
  w.file("../../wsc/hydrometric_StationList.csv",
         "ID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire\n"
         "05BB001,BOW RIVER,51.17,-115.57,AB,UTC-07:00\n");
  const fs::path ws = w.root() / "basins";
  std::string error;
  const fs::path before = fs::current_path();
  auto set = read_watersheds({(ws / "a/2027_flows.cfg").string(), (ws / "b/2027_flows.cfg").string(),
                              (ws / "c/2025_flows.cfg").string()},
                             [] { return kToday; }, error);
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->today, "20270102");
  ASSERT_EQ(set->watersheds.size(), 3u);
  EXPECT_EQ(set->watersheds[1].configuration, "2026_flows.cfg");
  const std::string wsc = (w.root() / "wsc").string(), own = (w.root() / "own").string();
  EXPECT_EQ(set->roots, (std::set<std::string>{wsc, own}));
  const auto& shared = set->targets.at("02HA003");
  ASSERT_EQ(shared.size(), 2u);  // one file in the shared root, one in its own
  EXPECT_EQ(shared[0].file, wsc + "/20270102/ON_02HA003_daily_hydrometric.csv");
  EXPECT_EQ(shared[1].file, own + "/20270102/ON_02HA003_daily_hydrometric.csv");
  EXPECT_EQ(set->targets.at("02HB004")[0].file, wsc + "/20270102/ON_02HB004_daily_hydrometric.csv");
  EXPECT_EQ(set->province.at("05BB001"), "AB");  // the list's, not the prefix's
  EXPECT_EQ(set->province.at("02HB004"), "ON");
  EXPECT_EQ(set->provinces, (std::set<std::string, std::less<>>{"AB", "ON"}));
  EXPECT_EQ(fs::current_path(), before);  // the working directory is put back
}

TEST(Watersheds, AWatershedThatCannotBeReadIsNamed) {
  e2e::workdir w;
  watershed(w, "../a", "2027", "1 2 02HA003\n");
  const fs::path ws = w.root() / "basins";
  std::string error;
  EXPECT_FALSE(read_watersheds({(ws / "a/2027_flows.cfg").string(), (ws / "none/2027_flows.cfg").string()},
                               [] { return kToday; }, error));
  EXPECT_NE(error.find("none/2027_flows.cfg"), std::string::npos) << error;
  w.file("../d/2027_flows.cfg", "Projection LATLONG\n");
  error.clear();
  EXPECT_FALSE(read_watersheds({(ws / "d/2027_flows.cfg").string()}, [] { return kToday; }, error));
  EXPECT_NE(error.find("cannot be read as the converter reads it"), std::string::npos) << error;
}

}  // namespace
