// The log line of a placed record in "wsc_info.txt", written for every record
// the walk places: made in place for the plain case, through the edit
// descriptors otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/text.h"

namespace rillex {

// nhr (I5), the station number right-aligned in 15 characters, year, month,
// day and hour (I5 each) and the discharge (F12.3), replacing the contents of log.
void put_placed_record(std::string& log, std::int32_t nhr, const rt::text<7>& sta_key,
                       std::int32_t rec_year, std::int32_t rec_month, std::int32_t rec_day,
                       std::int32_t hour, float prvl_flow);

}  // namespace rillex
