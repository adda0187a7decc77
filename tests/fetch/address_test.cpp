// Addresses: where a redirect's Location points from the address that sent
// it, which redirects are followed, and which sources are taken.
#include "address.h"

#include <gtest/gtest.h>

namespace {

TEST(Address, ResolveFollowsEveryFormOfLocation) {
  struct resolve_case {
    const char* base;
    const char* location;
    const char* expected;
  };
  for (auto c : {
           // absolute, scheme-relative and absolute-path Locations
           resolve_case{"https://datamart.invalid/a/b.csv", "http://mirror.invalid/x.csv",
                        "http://mirror.invalid/x.csv"},
           resolve_case{"https://datamart.invalid/a/b.csv", "//mirror.invalid:8443/x.csv",
                        "https://mirror.invalid:8443/x.csv"},
           resolve_case{"http://127.0.0.1:8080/a/b/c.csv?x=1", "/today/d.csv",
                        "http://127.0.0.1:8080/today/d.csv"},
           // relative to the sender's folder, its query and fragment dropped
           // even when they hold a '/'
           resolve_case{"https://h.invalid/a/b/c.csv", "d.csv", "https://h.invalid/a/b/d.csv"},
           resolve_case{"https://h.invalid/a/b?next=/y/z", "d.csv", "https://h.invalid/a/d.csv"},
           resolve_case{"https://h.invalid/a/b#part/x", "d.csv", "https://h.invalid/a/d.csv"},
           resolve_case{"https://h.invalid/a/", "d.csv", "https://h.invalid/a/d.csv"},
           // a sender with no path at all
           resolve_case{"https://h.invalid", "d.csv", "https://h.invalid/d.csv"},
           resolve_case{"https://h.invalid:8443", "/d.csv", "https://h.invalid:8443/d.csv"},
       }) {
    EXPECT_EQ(fetch::resolve(c.base, c.location), c.expected) << c.base << " + " << c.location;
  }
}

TEST(Address, RedirectsStayOnHttpsAndOnHttp) {
  struct redirect_case {
    const char* from;
    const char* to;
    const char* refusal;
  };
  for (auto c : {
           redirect_case{"https://a.invalid/x", "https://b.invalid/y", ""},
           redirect_case{"http://a.invalid/x", "https://b.invalid/y", ""},
           redirect_case{"http://a.invalid/x", "http://b.invalid/y", ""},
           redirect_case{"https://a.invalid/x", "http://b.invalid/y",
                         "redirect refused: https to http (http://b.invalid/y)"},
           redirect_case{"https://a.invalid/x", "ftp://b.invalid/y", "redirect refused: https to ftp (ftp://b.invalid/y)"},
           redirect_case{"http://a.invalid/x", "file:///etc/passwd",
                         "redirect refused: file:///etc/passwd"},
       }) {
    EXPECT_EQ(fetch::refused_redirect(c.from, c.to), c.refusal) << c.from << " -> " << c.to;
  }
}

TEST(Address, ASourceIsAnHttpOrHttpsAddressWithNothingToEscape) {
  for (const char* ok : {"https://datamart.invalid", "http://127.0.0.1:8080", "https://h.invalid/mirror"})
    EXPECT_TRUE(fetch::is_source_address(ok)) << ok;
  for (const char* bad : {"", "https://", "ftp://h.invalid", "datamart.invalid", "https://h x",
                          "https://h\t", "https://h.invalid/\"x\"", "https://h.invalid/<x>"})
    EXPECT_FALSE(fetch::is_source_address(bad)) << bad;
}

}  // namespace
