// A list of text lines, as the components hold them: a memo's lines, a query's SQL text,
// a database's parameter lines. An owner may watch changes (a query closes itself when
// its text changes; a memo's view shows a new line).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pdremo {

class Strings {
 public:
  // Called before the lines change (Clear, Add, SetText).
  std::function<void()> OnChanging;
  // Called after a line was added at the end, with that line.
  std::function<void(const std::string&)> OnAdded;

  void Clear();
  void Add(std::string line);
  // Replaces every line: the text is split at CR LF, LF or CR; a line break at the very end
  // does not start another line.
  void SetText(std::string_view text);
  // Every line followed by CR LF, the last one too.
  std::string Text() const;

  std::size_t Count() const { return lines_.size(); }
  const std::string& operator[](std::size_t i) const { return lines_[i]; }
  const std::vector<std::string>& lines() const { return lines_; }

  // "NAME=value" lines: the value after the first '=' of the first line whose name matches
  // (ASCII letter case ignored), or empty text.
  std::string Value(std::string_view name) const;

 private:
  void Changing() {
    if (OnChanging) OnChanging();
  }
  std::vector<std::string> lines_;
};

}  // namespace pdremo
