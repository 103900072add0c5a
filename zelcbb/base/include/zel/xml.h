#pragma once

#include <string>
#include <string_view>

namespace zel {

// The text with &, <, >, " and ' written as XML character references
// (&amp; &lt; &gt; &#34; &#39;), fit for an element's text or an attribute.
std::string EscapeXMLText(std::string_view text);

}  // namespace zel
