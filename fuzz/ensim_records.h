// Header records reused from input to input. A record holds a list of a
// thousand attributes; creating or copying it for every input costs more
// than most parses, and the parsers only ever touch its first attCount
// entries. So a record is reset from a blank one without a list, and only
// the used entries of its own list are cleared.
#pragma once

#include <algorithm>
#include <utility>

#include "EF_Module.h"

namespace fuzz {

// A blank record of type P whose attribute list is not created: the source of resets.
template <typename P>
const P& blank_without_list() {
  static const P* blank = [] {
    auto* p = new P;
    p->attList.release();
    return p;
  }();
  return *blank;
}

// Makes p equal to a newly constructed P.
template <typename P>
void reset(P& p) {
  const int used = std::clamp(p.attCount, 0, tarnbeck::max_attributes);
  auto list = std::move(p.attList);
  p = blank_without_list<P>();
  p.attList = std::move(list);
  for (int i = 1; i <= used; ++i) p.attList(i) = tarnbeck::AttributeParam{};
}

}  // namespace fuzz
