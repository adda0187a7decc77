// The Datamart's texts on arbitrary bytes: the station list reader and the
// check of a download's body. The first byte picks the station the body is
// checked for and the size of the pieces it arrives in; the outcome must not
// depend on how the body is cut into pieces.
#include <string>

#include "datamart.h"
#include "fuzz_target.h"

RILLEX_FUZZ_TARGET(datamart) {
  const std::string_view text = fuzz::as_text(data, size);
  fetch::station_list list = fetch::read_station_list(text);
  for (const auto& [id, province] : list.province) {
    if (!fetch::is_station_number(id) || !fetch::is_province(province)) __builtin_trap();
  }
  if (text.empty()) return 0;

  const std::string station = (static_cast<unsigned char>(text[0]) & 1) ? "08MF005" : "05EC005";
  const std::size_t piece = 1 + static_cast<unsigned char>(text[0]) % 13;
  const std::string_view body = text.substr(1);
  auto outcome = [&](std::size_t step) {
    fetch::body_check c(station);
    bool ok = true;
    for (std::size_t at = 0; ok && at < body.size(); at += step) ok = c.take(body.substr(at, step));
    if (ok) ok = c.finish();
    return ok ? std::string("ok") : c.refusal();
  };
  const std::string whole = outcome(body.empty() ? 1 : body.size());
  if (outcome(piece) != whole) __builtin_trap();
  if (whole == "ok" && body.find('<') == 0) __builtin_trap();
  return 0;
}
