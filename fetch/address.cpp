// Addresses as rillex-fetch takes them (address.h).
#include "address.h"

#include <algorithm>

namespace fetch {

bool is_source_address(const std::string& address) {
  const bool scheme = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
  const bool clean = std::none_of(address.begin(), address.end(), [](char ch) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and would count as
    // below the blank.
    return static_cast<unsigned char>(ch) <= ' ' || ch == '"' || ch == '<' || ch == '>';
  });
  return scheme && clean && address.find("://") + 3 < address.size();
}

std::string scheme_of(const std::string& url) {
  return url.substr(0, url.find("://"));
}

std::string resolve(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const std::size_t authority = base.find("://") + 3;
  const std::size_t path = base.find('/', authority);
  const std::string origin = base.substr(0, path);
  if (location.rfind("//", 0) == 0) return scheme_of(base) + ":" + location;
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string dir = path == std::string::npos ? "/" : base.substr(path);
  // For a base path "/a/b.csv?x=1" and the location "c.csv", the query goes first, since it may
  // hold slashes of its own, then what follows the last slash: "/a/" is left, and the result ends
  // in "/a/c.csv".
  dir = dir.substr(0, dir.find_first_of("?#"));
  dir = dir.substr(0, dir.rfind('/') + 1);
  return origin + dir + location;
}

std::string refused_redirect(const std::string& from, const std::string& to) {
  // A step up from http to https passes both tests.
  if (scheme_of(from) == "https" && scheme_of(to) != "https")
    return "redirect refused: https to " + scheme_of(to) + " (" + to + ")";
  if (scheme_of(to) != "https" && scheme_of(to) != "http") return "redirect refused: " + to;
  return {};
}

}  // namespace fetch
