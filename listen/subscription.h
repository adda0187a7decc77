// What the listener asks the broker for: the binding keys of exactly the
// daily hydrometric folders of its provinces and the station list's folder,
// in both announcement formats, and the name of its durable queue.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace listener {

inline constexpr const char* exchange_name = "xpublic";

// The keys for the provinces (two capital letters each), in a stable order.
std::vector<std::string> binding_keys(const std::set<std::string, std::less<>>& provinces);

// Whether a topic matches a binding key: "*" stands for exactly one word,
// "#" for zero or more words.
bool topic_matches(std::string_view key, std::string_view topic);

// The default queue: "q_anonymous.rillex.HOST.HASH", where HASH (16 hex
// digits) names the set of watersheds whatever their order and whatever year
// their configurations are of, so that the listener finds its queue again
// from one start, and one year, to the next.
std::string default_queue_name(const std::vector<std::string>& watersheds, std::string_view host);

// The machine's name, as a word of a queue's name ("host" when it has none).
std::string host_word();

// A stable 64-bit hash (FNV-1a) as 16 hex digits.
std::string hash_words(std::string_view text);

}  // namespace listener
