// The web assets embedded at build time (cmake/embed_files.cmake): the uPlot
// release files from third_party/uplot/ and the page's own script and styles
// from report/page/.
#pragma once

#include <string_view>

namespace report::assets {

extern const std::string_view uplot_js;
extern const std::string_view uplot_css;
extern const std::string_view page_js;
extern const std::string_view page_css;

}  // namespace report::assets
