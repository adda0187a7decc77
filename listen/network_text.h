// Text from the network shown in a terminal or a tab-separated log.
#pragma once

#include <string>
#include <string_view>

namespace listener {

std::string shown(std::string_view text);

}  // namespace listener
