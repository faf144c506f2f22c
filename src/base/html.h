// Text for HTML: the five characters that can end or start markup become references.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Appends text with & < > " ' written as &amp; &lt; &gt; &#34; &#39;, fit for element
// content and quoted attribute values.
void AppendEscapedHtml(std::string& out, std::string_view text);

// The escaped text (see AppendEscapedHtml).
std::string EscapeHtml(std::string_view text);

}  // namespace orvane
