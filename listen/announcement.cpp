// The reading of the two announcement formats (announcement.h).
#include "announcement.h"

#include <algorithm>

#include "strict_json.h"

namespace listener {

// Walks the text one sequence at a time: the lead byte fixes how many continuation bytes follow
// and the least code point a sequence of that length may hold. Empty text passes.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int more = 0;
    std::uint32_t cp = 0, least = 0;
    if (c < 0x80) { ++i; continue; }
    // The bytes E2 82 AC, for example, give more = 2 and cp = 2, then 0x82, then 0x20AC, which is
    // at least 0x800 and so accepted. Continuation bytes and C0, C1 and F5 to FF match no branch
    // and are refused as lead bytes.
    if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1F, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07, least = 0x10000;
    else return false;
    // Refuses a sequence cut off by the end of the text, which also keeps the index in the loop
    // below within bounds.
    if (i + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Some bad sequences have a proper lead and proper continuation bytes and show only in the
    // result: E0 80 80 decodes to 0, an overlong form, F4 90 80 80 to 0x110000, and ED A0 80 to
    // the surrogate 0xD800.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks nothing itself: callers pass text that all_digits has accepted, at most four characters
// long, so the sum cannot overflow an int.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

// A v03 time is rewritten into the v02 form and read by a second call, so the range checks exist
// once: "20230115T103000.5Z" becomes "20230115103000.5".
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> read_pub_time(
    std::string_view text, announcement_format format) {
  using namespace std::chrono;
  if (format == announcement_format::v03) {
    if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
    // Fifteen characters are eight of date, the T and six of time; the length is tested first so
    // that text[8] exists.
    if (text.size() < 15 || text[8] != 'T') return std::nullopt;
    std::string joined = std::string(text.substr(0, 8)) + std::string(text.substr(9));
    return read_pub_time(joined, announcement_format::v02);
  }
  const std::string_view whole = text.substr(0, 14);
  std::string_view fraction = text.size() > 14 ? text.substr(14) : std::string_view();
  if (!all_digits(whole) || whole.size() != 14) return std::nullopt;
  // A point with no digits after it is refused too, because all_digits is false for empty text.
  if (!fraction.empty() && (fraction[0] != '.' || !all_digits(fraction.substr(1))))
    return std::nullopt;
  const year_month_day date{year(number(whole.substr(0, 4))),
                            month(static_cast<unsigned>(number(whole.substr(4, 2)))),
                            day(static_cast<unsigned>(number(whole.substr(6, 2))))};
  const int h = number(whole.substr(8, 2)), m = number(whole.substr(10, 2)),
            s = number(whole.substr(12, 2));
  // Second 60 is let in for leap seconds; the sum below carries it over, so 23:59:60 becomes
  // midnight of the next day.
  if (!date.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  int millis = 0;
  if (fraction.size() > 1) {
    std::string three = std::string(fraction.substr(1, 3));
    // Pads on the right, since these are decimal places: ".5" becomes "500", or 500 ms. Digits
    // past the third are dropped, not rounded.
    three.resize(3, '0');
    millis = number(three);
  }
  return sys_days(date) + hours(h) + minutes(m) + seconds(s) + milliseconds(millis);
}

namespace {

// Names are compared exactly, case included, and the first match wins when a name is repeated.
std::optional<std::string> header(const header_list& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

// v02's "sum" header: METHOD,VALUE.
bool read_v02_sum(const std::string& sum, announcement& a, std::string& refusal) {
  const std::size_t comma = sum.find(',');
  const std::string method = sum.substr(0, comma);
  const std::string value = comma == std::string::npos ? "" : sum.substr(comma + 1);
  if (comma == std::string::npos || method.empty()) {
    refusal = "sum header is not METHOD,VALUE";
    return false;
  }
  if (method == "R") a.operation = file_operation::removed;
  if (method == "L") a.operation = file_operation::linked;
  if (method != "d" && method != "s") return true;  // n, 0, z, R, L: nothing to check against
  auto bytes = from_hex(value);
  // Digest lengths in bytes, after decoding: 16 for MD5 and 64 for SHA-512. Hex that decodes to
  // another length is refused as well.
  const std::size_t length = method == "d" ? 16 : 64;
  if (!bytes || bytes->size() != length) {
    refusal = "sum header's " + std::string(method == "d" ? "MD5" : "SHA-512") + " is not hex";
    return false;
  }
  a.method = method == "d" ? checksum_method::md5 : checksum_method::sha512;
  a.digest = *bytes;
  return true;
}

// v02's "parts" header: 1,SIZE,1,0,0 for a whole file.
bool read_v02_parts(const std::string& parts, announcement& a, std::string& refusal) {
  if (parts.rfind("1,", 0) != 0) return true;  // a part of a file: no size of the whole
  // For "1,2048,1,0,0" the next comma is at 6, so four characters are taken: "2048". With no
  // further comma the count is huge and substr stops at the end of the text.
  const std::string size = parts.substr(2, parts.find(',', 2) - 2);
  // Fifteen digits fit easily in 64 bits, so stoull cannot throw here; the v03 size has the same
  // limit.
  if (!all_digits(size) || size.size() > 15) {
    refusal = "parts header's size is not a number";
    return false;
  }
  a.size = std::stoull(size);
  return true;
}

bool read_v02(std::string_view body, const header_list& headers, announcement& a,
              std::string& refusal) {
  // Takes off a single line ending; any CR or LF still left makes the body fail the check below.
  if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") body.remove_suffix(2);
  else if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  const std::size_t one = body.find(' ');
  // Without a first space the search is skipped, because npos + 1 wraps to 0 and would start again
  // from the beginning.
  const std::size_t two = one == std::string_view::npos ? one : body.find(' ', one + 1);
  if (two == std::string_view::npos || body.find(' ', two + 1) != std::string_view::npos ||
      body.find_first_of("\t\r\n") != std::string_view::npos) {
    refusal = "body is not one line of three fields (time, base address, path)";
    return false;
  }
  a.pub_time = std::string(body.substr(0, one));
  a.base_url = std::string(body.substr(one + 1, two - one - 1));
  a.rel_path = std::string(body.substr(two + 1));
  // Both headers are optional, but one that is present and malformed refuses the whole message.
  if (auto sum = header(headers, "sum"); sum && !read_v02_sum(*sum, a, refusal)) return false;
  if (auto parts = header(headers, "parts"); parts && !read_v02_parts(*parts, a, refusal))
    return false;
  return true;
}

bool read_v03_identity(const nlohmann::json& id, announcement& a, std::string& refusal) {
  auto method = string_member(id, "method");
  auto value = string_member(id, "value");
  if (!method || !value) {
    refusal = "identity is not {\"method\", \"value\"}";
    return false;
  }
  // Other methods leave the digest unset and the message is still accepted, though method and
  // value must be strings even then.
  if (*method != "md5" && *method != "sha512") return true;  // cod, random, ...: nothing to check
  auto bytes = from_base64(*value);
  const std::size_t length = *method == "md5" ? 16 : 64;
  if (!bytes || bytes->size() != length) {
    refusal = "identity's " + *method + " value is not base64 of its length";
    return false;
  }
  a.method = *method == "md5" ? checksum_method::md5 : checksum_method::sha512;
  a.digest = *bytes;
  return true;
}

// The first matching key decides, so an object with both "remove" and "rename" counts as removed.
// A value that is not an object contains no key and ends in the last branch.
void read_v03_file_op(const nlohmann::json& op, announcement& a) {
  if (op.contains("remove")) a.operation = file_operation::removed;
  else if (op.contains("link")) a.operation = file_operation::linked;
  else if (op.contains("rename")) a.operation = file_operation::renamed;
  else a.operation = file_operation::removed;  // an operation of another kind: never a file to fetch
}

// A size is a whole number of at most 15 digits, as written.
bool read_v03_size(const nlohmann::json& size, announcement& a) {
  constexpr std::uint64_t largest = 999'999'999'999'999;
  // The type is tested before get, which throws on a string. Negative numbers, fractions and
  // quoted numbers are all refused.
  if (!size.is_number_unsigned() || size.get<std::uint64_t>() > largest) return false;
  a.size = size.get<std::uint64_t>();
  return true;
}

bool read_v03(std::string_view body, announcement& a, std::string& refusal) {
  std::string error;
  auto v = read_strict_json(body, error);
  if (!v || !v->is_object()) {
    refusal = v ? "body is not a JSON object" : "body is not JSON: " + error;
    return false;
  }
  auto pub = string_member(*v, "pubTime");
  auto base = string_member(*v, "baseUrl");
  auto rel = string_member(*v, "relPath");
  if (!pub || !base || !rel) {
    refusal = "body lacks pubTime, baseUrl or relPath as strings";
    return false;
  }
  a.pub_time = *pub;
  a.base_url = *base;
  a.rel_path = *rel;
  if (v->contains("retrievePath")) {
    auto r = string_member(*v, "retrievePath");
    if (!r) return refusal = "retrievePath is not a string", false;
    a.retrieve_path = *r;
  }
  // "identity" takes precedence, and "integrity" is looked up only in its absence. With neither,
  // find gives end() and the announcement carries no digest.
  const auto id = v->find(v->contains("identity") ? "identity" : "integrity");
  if (id != v->end() && !read_v03_identity(*id, a, refusal)) return false;
  if (v->contains("size") && !read_v03_size(v->at("size"), a))
    return refusal = "size is not a whole number", false;
  if (v->contains("fileOp")) read_v03_file_op(v->at("fileOp"), a);
  return true;
}

}  // namespace

// Every return of nullopt comes with a reason in refusal. The size limit is tested first, so the
// UTF-8 scan and the parsers never work on an oversized body.
std::optional<announcement> read_announcement(std::string_view topic, std::string_view body,
                                              const header_list& headers, std::string& refusal) {
  if (body.size() > largest_message) {
    refusal = "message larger than 64 KB (" + std::to_string(body.size()) + " bytes)";
    return std::nullopt;
  }
  const bool headers_utf8 = std::all_of(headers.begin(), headers.end(), [](const auto& h) {
    return is_utf8(h.first) && is_utf8(h.second);
  });
  if (!is_utf8(body) || !is_utf8(topic) || !headers_utf8) {
    refusal = "message is not valid UTF-8";
    return std::nullopt;
  }
  announcement a;
  a.topic = std::string(topic);
  // The topic alone chooses the format, by prefix; the body is never examined to guess it.
  if (topic.rfind("v02.post.", 0) == 0) a.format = announcement_format::v02;
  else if (topic.rfind("v03.", 0) == 0) a.format = announcement_format::v03;
  else return refusal = "topic is neither v02.post. nor v03.", std::nullopt;
  const bool read = a.format == announcement_format::v02 ? read_v02(body, headers, a, refusal)
                                                         : read_v03(body, a, refusal);
  if (!read) return std::nullopt;
  // Comes after the body is read, since both readers only store the time as text; the format tells
  // which spelling to expect.
  auto published = read_pub_time(a.pub_time, a.format);
  if (!published) return refusal = "publication time is not the format's", std::nullopt;
  a.published = *published;
  return a;
}

}  // namespace listener
