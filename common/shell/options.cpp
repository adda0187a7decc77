// The option loop (options.h).
#include "shell/options.h"

#include <algorithm>

namespace shell {

namespace {

bool listed(const std::vector<std::string_view>& names, const std::string& a) {
  return std::find(names.begin(), names.end(), a) != names.end();
}

}  // namespace

std::string walk_options(const std::vector<std::string>& args, const option_table& table,
                         const take_option& on_option, const take_name& on_name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string wrong;
    if (listed(table.with_value, a)) {
      if (i + 1 >= args.size()) return a + " needs a value";
      // The value is taken whatever it looks like: "--source --no-fetch" hands over "--no-fetch"
      // as the value, and the increment keeps it from being walked again as a flag.
      wrong = on_option(a, args[++i]);
    } else if (listed(table.flags, a)) {
      wrong = on_option(a, std::string());
    } else if (!a.empty() && a[0] == '-' && !(table.dash_is_name && a == "-")) {
      // Both lists have missed by now; an empty argument does not come here but goes to on_name.
      return "unknown option " + a;
    } else {
      wrong = on_name(a);
    }
    // Arguments before the fault have already been handed over.
    if (!wrong.empty()) return wrong;
  }
  return std::string();
}

}  // namespace shell
