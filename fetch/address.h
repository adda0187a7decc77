// Addresses as rillex-fetch takes them: the source given on the command line,
// the scheme of an address, the address a redirect points to, and which
// redirects are followed.
#pragma once

#include <string>

namespace fetch {

// An http:// or https:// address with something after "://" and no blank,
// control character, '"', '<' or '>'.
bool is_source_address(const std::string& address);

// The part before "://" ("https", "http", "ftp").
std::string scheme_of(const std::string& url);

// The address a Location header points to, from the address that sent it:
// absolute, scheme-relative ("//host/x"), absolute path ("/x"), or relative
// to the sender's folder (its query and fragment dropped).
std::string resolve(const std::string& base, const std::string& location);

// Why a redirect from `from` to `to` is not followed (from https to anything
// but https, or to a scheme other than http and https); empty when it is.
std::string refused_redirect(const std::string& from, const std::string& to);

}  // namespace fetch
