/*
 * Implements the line list. Clear, Add and SetText each call Changing before touching lines_, so
 * an owner such as a query can close itself first. Add also reports the new line through OnAdded.
 */
#include "platform/base/strings.h"

#include <cctype>

namespace pdremo {

void Strings::Clear() {
  Changing();
  lines_.clear();
}

void Strings::Add(std::string line) {
  Changing();
  lines_.push_back(std::move(line));
  if (OnAdded) OnAdded(lines_.back());
}

void Strings::SetText(std::string_view text) {
  Changing();
  lines_.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR followed by LF counts as one break, so "x\r\ny" gives two lines, not three.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string Strings::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string Strings::Value(std::string_view name) const {
  for (const std::string& line : lines_) {
    std::size_t eq = line.find('=');
    // A line whose name is a different length is skipped without comparing. A line with no '='
    // gets npos here, which never equals a name length.
    if (eq != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < eq && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(line[i])) ==
             std::toupper(static_cast<unsigned char>(name[i]));
    }
    if (same) return line.substr(eq + 1);
  }
  // A missing name and a name with an empty value both give empty text.
  return {};
}

}  // namespace pdremo
