// What the page says of a station's history in HYDAT.
#include "history_html.h"

#include <string_view>

#include "html_report.h"
#include "numbers.h"
#include "text_report.h"

namespace report {

namespace {

// Words a station's HYDAT history for the page from results already held in station_condition and
// hydat_station; nothing is classed here and no state is kept. class_badge, hydat_name and
// standing_line return finished markup with names and notes escaped, whereas class_day_text,
// beyond_record_text and regulation_note return plain text. The pieces build on each other:
// class_badge takes its tooltip from class_title, and standing_line strings together the figures,
// beyond_record_text and regulation_note. explanation appends its list straight to the page.
std::string years_text(int n) {
  return std::to_string(n) + (n == 1 ? " year" : " years");
}

// Plain text for a tooltip, hence m3/s without a character reference: class_badge escapes the
// result, and a reference would then show as typed. A negative calendar index means no day and is
// not passed to calendar_text.
std::string class_title(const station_condition& c, int min_years) {
  const std::string day = c.calendar >= 0 ? calendar_text(c.calendar) : std::string("the day");
  switch (c.cls) {
    case flow_class::not_in_hydat:
      return "HYDAT has no station of this number";
    case flow_class::no_flows:
      return "HYDAT lists this station but holds no daily flows for it";
    case flow_class::levels_only:
      return "HYDAT holds water levels of this station, no daily flows";
    case flow_class::no_value:
      return "no value in the 24 hours up to the last value of the table";
    case flow_class::no_flows_on_day:
      return "HYDAT has no flow of this station on " + day + " in any year";
    case flow_class::short_record:
      return years_text(c.years) + " of flows for " + day + " in HYDAT, fewer than the " +
             std::to_string(min_years) + " a class needs";
    // A class without a case above ends here, so one added to flow_class gets this wording unless
    // it has its own case. The text takes c.mean and c.years as set.
    default:
      return "24 h mean " + three_figures(c.mean) + " m3/s against " + years_text(c.years) +
             " of " + day;
  }
}

}  // namespace

std::string class_badge(const station_condition& c, int min_years, bool ice_words) {
  std::string words = class_text(c);
  // With c.ice set, class_text has to end in ice_mark: the mark is cut off by its length in bytes
  // and goes into a span of its own below. Words shorter than the mark would make the subtraction
  // wrap round and resize throw.
  if (c.ice) words.resize(words.size() - std::string_view(ice_mark).size());
  std::string b = std::string("<span class=\"cls cls-") + class_key(c.cls) + "\" title=\"" +
                  html_escape(class_title(c, min_years)) + "\">" + html_escape(words) + "</span>";
  // The tooltip skips the first character of ice_note; explanation prints the note whole, right
  // after a colon.
  if (c.ice)
    b += std::string("<span class=\"ice\" title=\"") + html_escape(ice_note + 1) + "\">" +
         html_escape(ice_mark) +
         (ice_words ? ": the real-time flow may be affected by ice and is less comparable "
                      "with the record"
                    : "") +
         "</span>";
  return b;
}

// A day is named just for the classes that rest on one: the graded ones, a short record, and no
// flows on that day. Otherwise the text is empty, by which chart_title leaves out its span.
std::string class_day_text(const station_condition& c) {
  if (c.calendar < 0 || !(is_graded(c.cls) || c.cls == flow_class::short_record ||
                          c.cls == flow_class::no_flows_on_day))
    return {};
  return "for " + calendar_text(c.calendar);
}

// The result is markup and must not be escaped again. The comma goes in only when the years came
// first, so a station with regulation but no flows starts with the regulation text.
std::string hydat_name(const hydat_station& hs) {
  std::string about;
  if (hs.has_flows) about = "daily flows <span class=\"years\">" + record_text(hs) + "</span>";
  if (hs.regulated)
    about += (about.empty() ? "" : ", ") + html_escape(regulation_text(*hs.regulated, true));
  std::string n = html_escape(hs.name);
  if (!about.empty()) n += " <span class=\"about\">" + about + "</span>";
  return n;
}

std::string beyond_record_text(const station_condition& c) {
  if (!c.from_normal || !c.day || c.from_normal->side == record_side::within) return {};
  if (c.from_normal->side == record_side::above)
    return three_figures(c.from_normal->of_record) + " times the record high of " +
           three_figures(c.day->max) + " (" + std::to_string(c.max_year) + ")";
  // of_record is the mean as a ratio to the record it passed. Adding 0.5 before the cast, which
  // cuts off decimals, rounds to the nearest percent: 0.456 becomes 46.1 and then 46.
  return std::to_string(static_cast<int>(c.from_normal->of_record * 100 + 0.5)) +
         "% of the record low of " + three_figures(c.day->min) + " (" + std::to_string(c.min_year) +
         ")";
}

// A note needs a known start year that splits the day's years: of 89 years, 0 or 89 before the
// start give empty text, 1 to 88 give the sentence.
std::string regulation_note(const hydat_station& hs, const station_condition& c) {
  if (c.years_before_regulation == 0 || c.years_before_regulation == c.years || !hs.regulated ||
      !hs.regulated->from)
    return {};
  return std::to_string(c.years_before_regulation) + " of the " + years_text(c.years) + " of " +
         calendar_text(c.calendar) + " lie before its regulation began (" +
         std::to_string(*hs.regulated->from) + ")";
}

namespace {

// The separator depends on out holding something already, so a figure can be left out without a
// stray dot. value goes in as markup, which lets the unit carry its superscript reference.
void figure(std::string& out, const char* name, const std::string& value) {
  out += (out.empty() ? "" : " &#183; ") + std::string(name) + " <b>" + value + "</b>";
}

}  // namespace

std::string standing_line(const hydat_station& hs, const station_condition& c) {
  std::string out;
  if (c.has_mean) figure(out, "24 h mean", three_figures(c.mean) + " m&#179;/s");
  if (c.from_normal) {
    figure(out, "percentile", percentile_text(c));
    if (c.from_normal->percent_of_median)
      figure(out, "% median", std::to_string(*c.from_normal->percent_of_median));
    if (const std::string beyond = beyond_record_text(c); !beyond.empty())
      out += " &#183; " + html_escape(beyond);
  }
  // The floods do not depend on the mean, so a station without one still shows them. They may lack
  // a median and yet have a highest peak.
  if (hs.floods && hs.floods->median) figure(out, "median peak", three_figures(*hs.floods->median));
  if (hs.floods) figure(out, "highest peak", highest_peak_text(*hs.floods));
  if (const std::string note = regulation_note(hs, c); !note.empty())
    out += (out.empty() ? "" : " &#183; ") + html_escape(note);
  return out;
}

void explanation(std::string& out, const table_data& t, const table_summary& s, const history& h) {
  // With no filled line in the table there is no class day to work out: class_day is not called
  // and the text reads "none".
  const std::string day = s.last_filled_line > 0
                              ? calendar_text(calendar_index_of_day(class_day(t, s)))
                              : std::string("none");
  const std::string years = std::to_string(h.record.min_years);
  out +=
      "<ul class=\"explain\">\n"
      "<li><strong>Class</strong>: the mean of the last 24 hours (24 h mean) against HYDAT's "
      "daily flows of the calendar day (UTC) that holds most of those hours (" +
      html_escape(day) +
      "; 29 February takes the flows of 28 and 29 February together), in every year with a "
      "flow that day.</li>\n"
      "<li><strong>Percentiles</strong>: P10, the 10th percentile, is the flow that a tenth of "
      "those years were below; P25, P75 and P90 likewise, the median halfway. Normal lies "
      "between P25 and P75 (the normal range), below and above out to P10 and P90, much below "
      "and much above out to the lowest and highest of record.</li>\n"
      "<li><strong>percentile</strong> and <strong>% median</strong>: where the 24 h mean "
      "falls among the day's flows (0 the lowest, 100 the highest; below or above the record "
      "outside them), and the mean as a percent of the day's median.</li>\n"
      "<li><strong>Years</strong>: a day with fewer than " +
      years +
      " years of flows has a short record and no class; no flows on this day when HYDAT has "
      "none that day in any year; levels only in HYDAT for a station whose record is water "
      "levels.</li>\n"
      "<li><strong>Floods of record</strong>: median peak, the median of the annual "
      "instantaneous peaks (the flood reached one year in two), and the highest peak with its "
      "year.</li>\n";
  // One station with the ice mark is enough to add the item; without one the list leaves the mark
  // unexplained.
  bool ice = false;
  for (const station_condition& c : h.conditions) ice = ice || c.ice;
  if (ice) out += "<li><strong>Ice season</strong>:" + html_escape(ice_note) + ".</li>\n";
  out +=
      "<li>Beside the HYDAT name, the first and last year of the station's daily flows in "
      "HYDAT and whether its flow is regulated.</li>\n</ul>\n";
}

}  // namespace report
