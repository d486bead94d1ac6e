// Text conversion at the edges: text is UTF-8 inside the program; files of the served
// application hold bytes in a Windows or DOS code page.
#pragma once

#include <string>
#include <string_view>

namespace pdremo {

// Code page numbers as Windows names them (936 = GBK, 1252, 437, 850, 865, 866, 65001 = UTF-8).
// Throws Error for a code page that is not known here.
std::string ToUtf8(std::string_view bytes, int code_page);

// Converts UTF-8 text to the code page. Throws Error when the text is not valid UTF-8 or
// holds a character that the code page cannot represent.
std::string FromUtf8(std::string_view text, int code_page);

// True when the code page is one that ToUtf8/FromUtf8 know.
bool IsKnownCodePage(int code_page);

}  // namespace pdremo
