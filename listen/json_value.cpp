// A strict reader of JSON text (json_value.h).
#include "json_value.h"

#include <cstdint>

namespace listener {

const json_value* json_value::member(std::string_view name) const {
  if (type != kind::object) return nullptr;
  auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

std::optional<std::string> json_value::string_member(std::string_view name) const {
  const json_value* m = member(name);
  if (!m || m->type != kind::string) return std::nullopt;
  return m->text;
}

namespace {

constexpr int deepest = 32;

struct reader {
  std::string_view s;
  std::size_t at = 0;
  std::string error;

  bool fail(const std::string& why) {
    if (error.empty()) error = why + " at character " + std::to_string(at + 1);
    return false;
  }
  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
      ++at;
  }
  bool literal(std::string_view word) {
    if (s.substr(at, word.size()) != word) return fail("unknown word");
    at += word.size();
    return true;
  }
  bool hex4(std::uint32_t& v) {
    if (at + 4 > s.size()) return fail("short \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[at++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // After the backslash of an escape in a string.
  bool escape(std::string& out) {
    if (at >= s.size()) return fail("unended string");
    const char c = s[at++];
    switch (c) {
      case '"': case '\\': case '/': out += c; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail("bad escape");
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (s.substr(at, 2) != "\\u") return fail("lone high surrogate");
      at += 2;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    put_utf8(out, cp);
    return true;
  }
  bool string(std::string& out) {
    ++at;  // the opening quote
    while (at < s.size()) {
      const char c = s[at++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c == '\\') {
        if (!escape(out)) return false;
      } else {
        out += c;
      }
    }
    return fail("unended string");
  }
  bool digits() {
    const std::size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    return at > from || fail("digit expected");
  }
  bool number(std::string& out) {
    const std::size_t from = at;
    if (s[at] == '-') ++at;
    if (at < s.size() && s[at] == '0') ++at;
    else if (!digits()) return false;
    if (at < s.size() && s[at] == '.' && (++at, !digits())) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
      ++at;
      if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
      if (!digits()) return false;
    }
    out = std::string(s.substr(from, at - from));
    return true;
  }
  bool object(json_value& v, int depth) {
    v.type = json_value::kind::object;
    ++at;
    blanks();
    if (at < s.size() && s[at] == '}') return ++at, true;
    for (;;) {
      blanks();
      if (at >= s.size() || s[at] != '"') return fail("name expected");
      std::string name;
      if (!string(name)) return false;
      blanks();
      if (at >= s.size() || s[at] != ':') return fail("':' expected");
      ++at;
      json_value m;
      if (!value(m, depth + 1)) return false;
      if (!v.members.emplace(std::move(name), std::move(m)).second)
        return fail("a name given twice");
      blanks();
      if (at < s.size() && s[at] == ',') { ++at; continue; }
      if (at < s.size() && s[at] == '}') return ++at, true;
      return fail("',' or '}' expected");
    }
  }
  bool array(json_value& v, int depth) {
    v.type = json_value::kind::array;
    ++at;
    blanks();
    if (at < s.size() && s[at] == ']') return ++at, true;
    for (;;) {
      json_value item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      blanks();
      if (at < s.size() && s[at] == ',') { ++at; continue; }
      if (at < s.size() && s[at] == ']') return ++at, true;
      return fail("',' or ']' expected");
    }
  }
  bool value(json_value& v, int depth) {
    if (depth > deepest) return fail("nested too deep");
    blanks();
    if (at >= s.size()) return fail("value expected");
    const char c = s[at];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') return v.type = json_value::kind::string, string(v.text);
    if (c == '-' || (c >= '0' && c <= '9')) return v.type = json_value::kind::number, number(v.text);
    if (c == 't') return v.type = json_value::kind::boolean, v.boolean = true, literal("true");
    if (c == 'f') return v.type = json_value::kind::boolean, literal("false");
    if (c == 'n') return literal("null");
    return fail("value expected");
  }
};

}  // namespace

std::optional<json_value> read_json(std::string_view text, std::string& error) {
  reader r{text, 0, {}};
  json_value v;
  bool ok = r.value(v, 0);
  if (ok) {
    r.blanks();
    if (r.at != text.size()) ok = r.fail("text after the value");
  }
  if (!ok) {
    error = r.error;
    return std::nullopt;
  }
  return v;
}

}  // namespace listener
