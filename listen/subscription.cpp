// Binding keys, topics and the queue's name (subscription.h).
#include "subscription.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace listener {

// Text rules for the broker: which topics to ask for, whether a topic fits a key, and what to call
// the queue. Each format gets one key per province and one for the station list, so three
// provinces make eight keys, and the "*" in each takes the place of the dated folder. The matcher
// cuts key and topic at the dots and compares them word by word. The queue's name joins the host's
// word with a hash of the watersheds, so both must come out the same at every start.
std::vector<std::string> binding_keys(const std::set<std::string, std::less<>>& provinces) {
  std::vector<std::string> keys;
  for (const char* format : {"v02.post.*", "v03.*"}) {
    for (const std::string& p : provinces)
      keys.push_back(std::string(format) + ".WXO-DD.hydrometric.csv." + p + ".daily");
    keys.push_back(std::string(format) + ".WXO-DD.hydrometric.doc");
  }
  return keys;
}

namespace {

// The words are views into the text, which must outlive them. An empty text gives one empty word,
// not none.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = s.find('.', from);
    words.push_back(s.substr(from, dot == std::string_view::npos ? dot : dot - from));
    if (dot == std::string_view::npos) return words;
    from = dot + 1;
  }
}

bool matches(const std::vector<std::string_view>& key, std::size_t k,
             const std::vector<std::string_view>& topic, std::size_t t) {
  if (k == key.size()) return t == topic.size();
  if (key[k] == "#") {
    // Tries each number of words "#" could take, none included: "v03.#" fits "v03" as well as
    // "v03.a.b".
    for (std::size_t skip = t; skip <= topic.size(); ++skip)
      if (matches(key, k + 1, topic, skip)) return true;
    return false;
  }
  if (t == topic.size()) return false;
  return (key[k] == "*" || key[k] == topic[t]) && matches(key, k + 1, topic, t + 1);
}

}  // namespace

bool topic_matches(std::string_view key, std::string_view topic) {
  return matches(words_of(key), 0, words_of(topic), 0);
}

std::string hash_words(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

std::string default_queue_name(const std::vector<std::string>& watersheds, std::string_view host) {
  std::vector<std::string> sorted = watersheds;
  // Sorted and without repeats, so neither the order nor a watershed given twice changes the name.
  // The line break after each keeps "ab", "c" apart from "a", "bc".
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string joined;
  for (const std::string& w : sorted) joined += w + '\n';
  return "q_anonymous.rillex." + std::string(host) + "." + hash_words(joined);
}

std::string host_word() {
  // One byte more than gethostname is told of, so the name ends in a zero even when it is cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "host";
  std::string word;
  // Stops at the first dot, because dots separate the parts of the queue's name: "box.lan" gives
  // "box".
  for (const char* c = name; *c && *c != '.'; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                    (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
    word += ok ? *c : '_';
  }
  return word.empty() ? "host" : word;
}

}  // namespace listener
