// Addresses: where a redirect's Location points from the address that sent
// it, which redirects are followed, and which sources are taken.
#include "address.h"

#include <gtest/gtest.h>

namespace {

// The base supplies whatever the Location leaves out: the scheme alone, the scheme with host and
// port, or these plus the folder. The query and fragment must be cut before the last '/' is looked
// for. With b?next=/y/z a search over the whole text would take part of the query for a folder.
TEST(Address, ResolveFollowsEveryFormOfLocation) {
  struct resolve_case {
    const char* base;
    const char* location;
    const char* expected;
  };
  for (auto c : {
           // absolute, scheme-relative and absolute-path Locations
           resolve_case{"https://dd.weather.gc.ca/a/b.csv", "http://mirror/x.csv",
                        "http://mirror/x.csv"},
           resolve_case{"https://dd.weather.gc.ca/a/b.csv", "//mirror:8443/x.csv",
                        "https://mirror:8443/x.csv"},
           resolve_case{"http://127.0.0.1:8080/a/b/c.csv?x=1", "/today/d.csv",
                        "http://127.0.0.1:8080/today/d.csv"},
           // relative to the sender's folder, its query and fragment dropped
           // even when they hold a '/'
           resolve_case{"https://h/a/b/c.csv", "d.csv", "https://h/a/b/d.csv"},
           resolve_case{"https://h/a/b?next=/y/z", "d.csv", "https://h/a/d.csv"},
           resolve_case{"https://h/a/b#part/x", "d.csv", "https://h/a/d.csv"},
           resolve_case{"https://h/a/", "d.csv", "https://h/a/d.csv"},
           // a sender with no path at all
           resolve_case{"https://h", "d.csv", "https://h/d.csv"},
           resolve_case{"https://h:8443", "/d.csv", "https://h:8443/d.csv"},
       }) {
    EXPECT_EQ(fetch::resolve(c.base, c.location), c.expected) << c.base << " + " << c.location;
  }
}

// An empty answer means that the redirect is followed; otherwise the answer is the message to
// show. From http a step up to https is allowed, but from https only https will do.
TEST(Address, RedirectsStayOnHttpsAndOnHttp) {
  struct redirect_case {
    const char* from;
    const char* to;
    const char* refusal;
  };
  for (auto c : {
           redirect_case{"https://a/x", "https://b/y", ""},
           redirect_case{"http://a/x", "https://b/y", ""},
           redirect_case{"http://a/x", "http://b/y", ""},
           redirect_case{"https://a/x", "http://b/y",
                         "redirect refused: https to http (http://b/y)"},
           redirect_case{"https://a/x", "ftp://b/y", "redirect refused: https to ftp (ftp://b/y)"},
           redirect_case{"http://a/x", "file:///etc/passwd",
                         "redirect refused: file:///etc/passwd"},
       }) {
    // The whole text is compared, including the target named at its end.
    EXPECT_EQ(fetch::refused_redirect(c.from, c.to), c.refusal) << c.from << " -> " << c.to;
  }
}

// A scheme alone is no source, nor is a host without a scheme. Blanks, tabs, quotes and angle
// brackets are refused rather than escaped, while a port or a path after the host is accepted.
TEST(Address, ASourceIsAnHttpOrHttpsAddressWithNothingToEscape) {
  for (const char* ok : {"https://dd.weather.gc.ca", "http://127.0.0.1:8080", "https://h/mirror"})
    EXPECT_TRUE(fetch::is_source_address(ok)) << ok;
  for (const char* bad : {"", "https://", "ftp://h", "dd.weather.gc.ca", "https://h x",
                          "https://h\t", "https://h/\"x\"", "https://h/<x>"})
    EXPECT_FALSE(fetch::is_source_address(bad)) << bad;
}

}  // namespace
