// The clock reading edited as I4.4 I2.2 I2.2 and I2.2 I2.2 I2.2 "." I3.3.
#include "date_time.h"

#include <string>

#include "runtime/edit.h"

namespace tarnbeck {

void date_time(rt::context& io, rt::text<8>& cday, rt::text<10>& time) {
  const rt::clock_reading now = io.clock();
  std::string s;
  s.reserve(18);
  rt::put_i(s, now.year, 4, 4);
  rt::put_i(s, now.month, 2, 2);
  rt::put_i(s, now.day, 2, 2);
  rt::put_i(s, now.hour, 2, 2);
  rt::put_i(s, now.minute, 2, 2);
  rt::put_i(s, now.second, 2, 2);
  s.push_back('.');
  rt::put_i(s, now.millis, 3, 3);
  cday = std::string_view(s).substr(0, 8);
  time = std::string_view(s).substr(8, 10);
}

}  // namespace tarnbeck
