// The configuration as text (configuration_text.h).
#include "configuration_text.h"

#include "runtime/list_read.h"
#include "runtime/text.h"

namespace daily {

namespace {

// Cuts a configuration's contents into lines, recognises the output line and the download set
// lines, and builds edited copies as new strings. The lines are views into the caller's contents,
// so those bytes must outlive them. Both edits start from split_lines, which also finds the line
// end that added lines take. The next year's text is built front to back: the lines before the
// first entry with the output name redated, then one redated entry line.
constexpr std::string_view entry_start = "..\\..\\";
constexpr std::string_view output_label = ":outputFile";

// The first two items of a line: its label and value.
bool label_and_value(std::string_view line, rt::text<20>& label, rt::text<256>& value) {
  return static_cast<bool>(rt::read_items(line, label, value));
}

}  // namespace

// Text and end of the lines, joined in order, give back the contents byte for byte. "a\r\nb"
// becomes "a" with end "\r\n" and "b" with an empty end, and eol is "\r\n". Contents that end in a
// line feed yield no extra empty line.
configuration_text split_lines(std::string_view contents) {
  configuration_text c;
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t nl = contents.find('\n', at);
    configuration_line l;
    if (nl == std::string_view::npos) {
      l.text = contents.substr(at);
      at = contents.size();
    } else {
      // The test nl > at keeps an empty first line from reading the byte before the contents.
      const bool cr = nl > at && contents[nl - 1] == '\r';
      l.text = contents.substr(at, nl - at - (cr ? 1 : 0));
      l.end = contents.substr(nl - (cr ? 1 : 0), cr ? 2 : 1);
      at = nl + 1;
    }
    c.lines.push_back(l);
  }
  // Empty contents, or a single line without an end, keep the default "\n".
  if (!c.lines.empty() && !c.lines.front().end.empty()) c.eol = c.lines.front().end;
  return c;
}

std::string entry_of(std::string_view line) {
  rt::text<80> first;
  if (!rt::read_items(line, first)) return {};
  std::string_view e = first.trimmed();
  return e.substr(0, entry_start.size()) == entry_start ? std::string(e) : std::string();
}

// Found by position from the end: in the 15 characters "abc20260315wxyz" the date starts at 15 -
// 12 = 3.
std::string date_of(const std::string& entry) {
  return entry.size() < 12 ? std::string() : entry.substr(entry.size() - 12, 8);
}

// An entry under 12 characters comes back unchanged. The new date must have eight characters too,
// or date_of would cut the result at the wrong place.
std::string with_date(const std::string& entry, std::string_view yyyymmdd) {
  std::string e = entry;
  if (e.size() >= 12) e.replace(e.size() - 12, 8, yyyymmdd);
  return e;
}

namespace {

// The :outputFile line with the old year replaced by the new one in the file
// part of its name, where the name stands in the line; nothing when the line
// is not the output line.
std::optional<std::string> dated_output_line(std::string line, std::string_view old_year,
                                             std::string_view new_year, std::size_t number,
                                             std::string& error) {
  rt::text<20> label;
  rt::text<256> value;
  if (!label_and_value(line, label, value) ||
      label.view().substr(0, output_label.size()) != output_label)
    return std::nullopt;
  const std::string name(value.trimmed());
  // The search starts behind the label, so a name that also occurs within the label is not matched
  // there.
  const std::size_t name_at = line.find(name, line.find(output_label) + output_label.size());
  // Without a folder, npos + 1 wraps to 0 and the whole name is searched. In "2026\flows_2026.tb0"
  // the file part starts at 5 and the year is found at 11, so the folder keeps its 2026.
  const std::size_t file_part = name.find_last_of("\\/") + 1;
  const std::size_t year_at = name.find(old_year, file_part);
  if (name_at == std::string::npos || year_at == std::string::npos) {
    error = "line " + std::to_string(number) + " (" + line + "): the output file's name " +
            "does not hold the year " + std::string(old_year) +
            ", so the new year's name cannot be made from it";
    // Nothing returned with an error set means a bad output line; nothing with the error empty
    // means some other line. The caller tells the two apart by the error alone.
    return std::nullopt;
  }
  line.replace(name_at + year_at, old_year.size(), new_year);
  return line;
}

// The line of the last entry with its date replaced by `today`.
std::optional<std::string> dated_last_entry(const configuration_text& c, std::size_t from,
                                            std::string_view today, std::string& error) {
  std::optional<std::size_t> last;
  // The scan runs to the end so that the last entry wins; the entries before it do not reach the
  // new configuration.
  for (std::size_t j = from; j < c.lines.size(); ++j)
    if (!entry_of(c.lines[j].text).empty()) last = j;
  if (!last) {
    error = "it has no download set line (..\\..\\...)";
    return std::nullopt;
  }
  std::string line(c.lines[*last].text);
  const std::string entry = entry_of(line);
  const std::size_t at = line.find(entry);
  if (entry.size() < 12 || at == std::string::npos) {
    error = "its last download set line (" + line + ") has no date to replace";
    return std::nullopt;
  }
  // Replacing inside the line keeps whatever stands before and after the entry.
  line.replace(at + entry.size() - 12, 8, today);
  return line;
}

}  // namespace

// The error must be empty on the call: a leftover text would end the loop at the first line that
// is not the output line.
std::optional<std::string> next_year_configuration(std::string_view contents,
                                                   std::string_view old_year,
                                                   std::string_view new_year,
                                                   std::string_view today, std::string& error) {
  const configuration_text c = split_lines(contents);
  std::string out;
  bool named = false;
  std::size_t k = 0;
  for (; k < c.lines.size() && entry_of(c.lines[k].text).empty(); ++k) {
    std::string line(c.lines[k].text);
    // Once one output line is redated, later ones are copied as they stand.
    if (!named) {
      if (auto dated = dated_output_line(line, old_year, new_year, k + 1, error)) {
        line = *dated;
        named = true;
      } else if (!error.empty()) {
        return std::nullopt;
      }
    }
    out += line;
    out += c.lines[k].end.empty() ? c.eol : c.lines[k].end;
  }
  if (!named) {
    error = "it has no " + std::string(output_label) + " line before its download set lines";
    return std::nullopt;
  }
  auto last = dated_last_entry(c, k, today, error);
  if (!last) return std::nullopt;
  out += *last;
  out += c.eol;
  return out;
}

std::string with_entry_appended(std::string_view contents, const std::string& entry) {
  const configuration_text c = split_lines(contents);
  std::string out(contents);
  // Without this the entry would run on from the last line's text. Empty contents skip it and give
  // just the entry and "\n".
  if (!c.lines.empty() && c.lines.back().end.empty()) out += c.eol;
  out += entry;
  out += c.eol;
  return out;
}

}  // namespace daily
