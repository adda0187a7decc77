// rillex-report as a whole, in-process: golden text tables for the example and
// a hand-written table, the page's content, the command line and bad input.
#include "report_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Rillex.h"
#include "assets.h"
#include "report_of.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using test_support::read_bytes;
using test_support::source_dir;
using scratch = test_support::scratch_dir;

std::string fixture(const std::string& name) {
  return test_support::test_file("report/inputs/" + name).string();
}

// A page as text: its lines end with the platform's terminator (CRLF on Windows).
std::string page_text(const fs::path& p) {
  std::string t = read_bytes(p);
  // This drops every carriage return, not only those before a newline, so a text searched for in
  // the page must hold none itself.
  std::erase(t, '\r');
  return t;
}

using test_support::report_of;

// The example watershed converted by the converter (once per test program).
std::string example_table() {
  // Once the lambda has returned, later calls get the stored path and convert nothing, so the
  // tests share one table and none may change it.
  static const std::string table = [] {
    const fs::path root = fs::temp_directory_path() / "rillex_report_example";
    // Nothing here removes the tree after a run, and fs::copy without an overwrite option reports
    // an error on a file that already exists.
    fs::remove_all(root);
    fs::copy(source_dir() / "examples" / "watershed", root, fs::copy_options::recursive);
    const fs::path old = fs::current_path();
    // The configuration is given by its bare name, so the converter has to start in that folder.
    // The working directory belongs to the whole process, hence the return to the old one straight
    // after the run.
    fs::current_path(root / "basins" / "bow");
    std::ostringstream out;
    std::istringstream in;
    const int status = rillex::run({"2019_flows.cfg"}, out, in, [] {
      // A fixed date keeps whatever the converter takes from its clock the same from run to run,
      // as a golden file needs.
      return rt::clock_reading{2024, 6, 1};
    });
    fs::current_path(old);
    // An ASSERT would not compile here, because it returns void and the lambda returns a string.
    EXPECT_EQ(status, 0) << out.str();
    return (root / "basins" / "bow" / "strfw" / "20190101_str.tb0").string();
  }();
  return table;
}

// Compares with tests/report/expected/<name>; RILLEX_UPDATE_GOLDEN=1 writes it afresh.
void expect_golden(const std::string& name, const std::string& actual) {
  const fs::path golden = test_support::test_file("report/expected/" + name);
  // Only the variable's presence counts, so even 0 rewrites the file. Binary mode keeps the
  // newlines as they are, and the temporary stream closes at the end of the statement, before the
  // next line reads the file back.
  if (std::getenv("RILLEX_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
  EXPECT_EQ(actual, read_bytes(golden)) << "golden file " << golden.string();
}

TEST(ReportText, ExampleTable) {
  const auto r = report_of({example_table(), "--text"});
  EXPECT_EQ(r.status, report::status_ok) << r.err;
  expect_golden("example.txt", r.out);
}

TEST(ReportText, HandWrittenTableWithStaleStations) {
  const auto r = report_of({fixture("hand_written.tb0"), "--text"});
  // Stale stations change the status but not the output: the full table is still expected.
  EXPECT_EQ(r.status, report::status_stale) << r.err;
  expect_golden("hand_written.txt", r.out);
  // The whole table as the window finds the same flags here.
  EXPECT_EQ(report_of({fixture("hand_written.tb0"), "--text", "--days", "0"}).out, r.out);
}

TEST(ReportPage, OneRowAndOneChartPerStationAndNothingFromOutside) {
  scratch s;
  const std::string page = s.file("example.html");
  const auto r = report_of({example_table(), "-o", page});
  ASSERT_EQ(r.status, report::status_ok) << r.err;
  EXPECT_EQ(r.out, "Report written to " + page + "\n");
  const std::string html = page_text(page);
  // The closing tags tie each id to a link that ends a table cell, so an id elsewhere in the page
  // does not count.
  for (const char* id : {"05BB001", "05BH004", "05CA009", "07AA002"})
    EXPECT_NE(html.find(std::string("\">") + id + "</a></td>"), std::string::npos) << id;
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto p = html.find(what); p != std::string::npos; p = html.find(what, p + 1)) ++n;
    return n;
  };
  // The pattern stops before the rest of the id, so it counts the rows of whatever stations there
  // are; four matches the ids above, with no row twice.
  EXPECT_EQ(count("<tr id=\"row-"), 4u);
  EXPECT_EQ(count("<div class=\"chart\""), 4u);
  EXPECT_NE(html.find(report::assets::uplot_js), std::string::npos);
  for (const char* outside : {"<script src", "<link", "@import", "<img", "<iframe"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  // No clock in the page: the same table gives the same page.
  ASSERT_EQ(report_of({example_table(), "-o", s.file("again.html")}).status, 0);
  // The two pages have different file names, so equality also shows that a page does not contain
  // its own name.
  EXPECT_EQ(page_text(s.file("again.html")), html);
}

TEST(ReportPage, MissingValuesAreNullsInTheChartData) {
  scratch s;
  const std::string page = s.file("hand.html");
  ASSERT_EQ(report_of({fixture("hand_written.tb0"), "-o", page}).status, 0);
  const std::string html = page_text(page);
  // 08HA001: two missing hours, values, and the gap at lines 30 and 31.
  EXPECT_NE(html.find("\n[null,null,5,5.1,5.2,5.3,5.4,"), std::string::npos);
  // The nulls hold the places of 16.0 and 16.1; if they were dropped, 16.2 would move two hours
  // earlier.
  EXPECT_NE(html.find(",15.8,15.9,null,null,16.2,"), std::string::npos);
  // Three leading nulls are needed, as 08HA001 starts with two and would match a shorter pattern.
  EXPECT_NE(html.find("\n[null,null,null,"), std::string::npos);  // 08HD004, all missing
  EXPECT_EQ(html.find("-999"), std::string::npos);
  EXPECT_NE(html.find("\"t0\":1717200000,\"dt\":3600"), std::string::npos);  // 2024-06-01 UTC
}

TEST(ReportRun, HelpAndDefaultName) {
  const auto r = report_of({"--help"});
  EXPECT_EQ(r.status, 0);
  // With position 0, rfind can match only at the very start, so this tests a prefix.
  EXPECT_EQ(r.out.rfind("Usage: rillex-report TABLE.tb0", 0), 0u);
  // Both slashes separate folders: the dot in a.b belongs to a folder and is not taken for an
  // extension.
  const std::pair<const char*, const char*> names[] = {
      {"strfw\\20190101_str.tb0", "strfw\\20190101_str.html"},
      {"a.b/table", "a.b/table.html"},
      {"table", "table.html"},
  };
  for (const auto& [table, page] : names) EXPECT_EQ(report::default_report_name(table), page);
}

TEST(ReportRun, WrongCommandLines) {
  // No a.tb0 is created here, yet a usage status is expected, so the arguments must be judged
  // before the table is opened.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--text"},
      {"a.tb0", "b.tb0"},
      {"a.tb0", "--days"},
      {"a.tb0", "--days", "-1"},
      {"a.tb0", "--days", "7x"},
      {"a.tb0", "--colour"},
      {"a.tb0", "-o"},
      {"a.tb0", "--hydat"},
      {"a.tb0", "--hydat", ""},
  };
  for (const auto& args : cases) {
    const auto r = report_of(args);
    EXPECT_EQ(r.status, report::status_usage) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
  }
}

TEST(ReportRun, BadTablesNameTheFileAndTheCause) {
  scratch s;
  const std::string columns =
      ":ColumnMetaData\n:ColumnName A B\n:ColumnLocationX 1 2\n:ColumnLocationY 1 2\n";
  const struct {
    std::string table;  // a path, or the contents of a table written first
    bool write;
    std::string cause;
  } cases[] = {
      {s.file("absent.tb0"), false, "absent.tb0: no such file"},
      {s.folder(), false, "a folder, not a table"},
      {":FileType TB0 ASCII\n:DeltaT 1\n" + columns + ":EndHeader\n1 2\n", true, "ERROR parsing"},
      {":DeltaT 1\n" + columns + ":EndHeader\n1 2\n1 x\n", true, "(stopped at line 8)"},
      {":DeltaT 0\n" + columns + ":EndHeader\n1 2\n", true, "no positive :DeltaT"},
      {":StartDate 2024/13/01 00:00:00\n:DeltaT 1\n" + columns + ":EndHeader\n1 2\n", true,
       ":StartDate value '2024/13/01 00:00:00'"},
      {":StartDate 2024/O1/01 00:00:00\n:DeltaT 1\n" + columns + ":EndHeader\n1 2\n", true,
       ":StartDate value '2024/O1/01 00:00:00' is not a date"},
      {":DeltaT 1\n:ColumnName A B\n:EndHeader\n1 2\n", true, "describes no columns"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each written table gets its own name, so the path looked for in the error belongs to this
    // case alone.
    const std::string name = "t" + std::to_string(++n).append(".tb0");
    const std::string table = c.write ? s.write(name, c.table) : c.table;
    // An earlier report of that name stays as it was.
    const std::string page = s.write("page.html", "earlier report");
    const auto r = report_of({table, "-o", page});
    EXPECT_EQ(r.status, report::status_bad_table) << c.table;
    EXPECT_NE(r.err.find(table), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    // Equal bytes show that the failed run neither emptied nor replaced the page.
    EXPECT_EQ(read_bytes(page), "earlier report");
  }
}

TEST(ReportRun, UnwritablePageLeavesNothing) {
  scratch s;
  // The parent folder does not exist, and the run must not create it.
  const std::string page = s.file("no-such-folder/report.html");
  const auto r = report_of({fixture("hand_written.tb0"), "-o", page});
  EXPECT_EQ(r.status, report::status_bad_output);
  EXPECT_NE(r.err.find(page), std::string::npos);
  EXPECT_NE(r.err.find("no report written"), std::string::npos);
  const auto folder = report_of({fixture("hand_written.tb0"), "-o", s.folder()});
  EXPECT_EQ(folder.status, report::status_bad_output);
  // The distance between the iterators is the number of entries in the scratch folder; zero rules
  // out a partial page or a leftover temporary file there after both failures.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), 0);
}

}  // namespace
