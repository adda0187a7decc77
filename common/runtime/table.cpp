// The stop of a table index outside its extent.
#include "runtime/table.h"

#include "runtime/context.h"

namespace rt {

void index_out_of_range(std::string_view what, long index, long extent) {
  stop("Internal limit: index " + std::to_string(index) + " outside the " + std::string(what) +
       " extent 1.." + std::to_string(extent));
}

}  // namespace rt
