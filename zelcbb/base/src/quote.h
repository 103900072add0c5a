// Quoting with Go's strconv.Quote rules, shared by the formatter and the JSON
// reader's error texts.
#pragma once

#include <string>
#include <string_view>

namespace zel::format_detail {

// Appends v between two `quote` characters with Go's escapes; ascii_only
// escapes every non-ASCII rune too.
void Quote(std::string& out, std::string_view v, char quote, bool ascii_only);

}  // namespace zel::format_detail
