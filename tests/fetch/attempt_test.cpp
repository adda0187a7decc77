// The wait before a retry when the server sends Retry-After.
#include "attempt.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Attempt, RetryAfterTakesBoundedSecondsAndKeepsTheGrowingWaitForAnythingElse) {
  const milliseconds fallback(2000);
  const seconds longest(30);
  struct wait_case {
    const char* header;
    milliseconds expected;
  };
  for (auto c : {
           wait_case{"5", milliseconds(5000)},
           wait_case{"0", milliseconds(0)},
           wait_case{"007", milliseconds(7000)},
           // bounded by the longest wait, however large
           wait_case{"31", milliseconds(30000)},
           wait_case{"999999", milliseconds(30000)},
           // more than six digits, or larger than any integer: not a wait
           wait_case{"1000000", fallback},
           wait_case{"99999999999999999999999", fallback},
           // an HTTP date is not taken: the growing wait stands
           wait_case{"Fri, 18 Dec 2026 07:28:00 GMT", fallback},
           // garbage
           wait_case{"", fallback},
           wait_case{"-5", fallback},
           wait_case{"+5", fallback},
           wait_case{" 5", fallback},
           wait_case{"5 ", fallback},
           wait_case{"1.5", fallback},
           wait_case{"5s", fallback},
           wait_case{"0x10", fallback},
       }) {
    EXPECT_EQ(fetch::retry_after(c.header, fallback, longest), c.expected)
        << '"' << c.header << '"';
  }
}

}  // namespace
