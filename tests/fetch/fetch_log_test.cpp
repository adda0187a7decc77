// Text from the network shown in the terminal and the tab-separated log: no
// control character gets through, and long text is cut.
#include "fetch_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(FetchLog, ShownEscapesEveryControlCharacterAndNothingElse) {
  struct shown_case {
    std::string text;
    std::string expected;
  };
  for (const auto& c : {
           shown_case{"08MF005", "08MF005"},
           shown_case{"a\tb", "a\\x09b"},
           shown_case{"line\r\nInjected\t1", "line\\x0D\\x0AInjected\\x091"},
           shown_case{"a\0b"s, "a\\x00b"},
           shown_case{"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
           // C1 controls as UTF-8 (CSI is U+009B), but not other two-byte characters
           shown_case{"x\xC2\x9B;2J", "x\\x9B;2J"},
           shown_case{"\xC2\x80\xC2\x9F", "\\x80\\x9F"},
           shown_case{"caf\xC3\xA9 \xC2\xA0\xC2\xA9", "caf\xC3\xA9 \xC2\xA0\xC2\xA9"},
           shown_case{"end\xC2", "end\xC2"},
           shown_case{"", ""},
       }) {
    EXPECT_EQ(fetch::shown(c.text), c.expected) << c.text;
  }
}

TEST(FetchLog, ShownCutsTextPastFourHundredCharactersOnly) {
  EXPECT_EQ(fetch::shown(std::string(400, 'a')), std::string(400, 'a'));
  EXPECT_EQ(fetch::shown(std::string(401, 'a')), std::string(400, 'a') + "...");
  EXPECT_EQ(fetch::shown(std::string(100000, 'a')), std::string(400, 'a') + "...");
  // The cut falls after whole escapes: 200 tabs are 800 characters shown.
  const std::string tabs = fetch::shown(std::string(200, '\t'));
  EXPECT_EQ(tabs.substr(tabs.size() - 7), "\\x09...");
  EXPECT_EQ(tabs.size(), 400u + 3u);
}

}  // namespace
