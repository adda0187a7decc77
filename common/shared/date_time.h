// date_time: the local clock as the system's fixed-width date and time texts.
#pragma once

#include "runtime/context.h"
#include "runtime/text.h"

namespace tarnbeck {

// Fills cday with the date as CCYYMMDD and time with the time of day as
// hhmmss.sss, all zero-filled, from one reading of io.clock(): date and time
// always belong to the same instant, also at the turn of a day.
void date_time(rt::context& io, rt::text<8>& cday, rt::text<10>& time);

}  // namespace tarnbeck
