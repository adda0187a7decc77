// The strict reading of an announcement's JSON (strict_json.h).
#include "strict_json.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace listener {

namespace {

constexpr int deepest = 32;

// What the parser's callback refuses; caught with the parser's own errors.
struct refused_json : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The rules nlohmann's parser leaves to its caller, seen event by event: the
// names of each open object, and the depth of each value.
class strict_rules {
 public:
  bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using event_t = nlohmann::json::parse_event_t;
    if ((event == event_t::object_start || event == event_t::array_start ||
         event == event_t::value) && depth > deepest)
      throw refused_json("nested deeper than " + std::to_string(deepest) + " levels");
    if (event == event_t::object_start) names_.emplace_back();
    else if (event == event_t::object_end) names_.pop_back();
    else if (event == event_t::key && !names_.back().insert(parsed.get<std::string>()).second)
      throw refused_json("a name given twice");
    return true;
  }

 private:
  std::vector<std::set<std::string>> names_;
};

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string without_tag(const char* what) {
  std::string message = what;
  if (message.rfind("[json.exception.", 0) == 0) {
    const std::size_t end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

std::optional<nlohmann::json> read_strict_json(std::string_view text, std::string& error) {
  // nlohmann's parser passes over a byte order mark; RFC 8259 lets a reader
  // refuse one, and a message that starts with one is not the format's.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    error = "a byte order mark before the value";
    return std::nullopt;
  }
  strict_rules rules;
  try {
    return nlohmann::json::parse(text.begin(), text.end(), std::ref(rules));
  } catch (const nlohmann::json::exception& e) {
    error = without_tag(e.what());
  } catch (const refused_json& e) {
    error = e.what();
  }
  return std::nullopt;
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(std::string(name));
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace listener
