/*
 * Parses and edits INI-style profile text held as double-byte encoded bytes; it never touches
 * files. SplitLines classes each line as blank, section header or entry, with trimmed name and
 * value views into the text. FindSection and FindKey pick the first section and key whose name
 * matches with ASCII case folded, and FindProfileValue and SetProfileValue build on them. Every
 * scan steps by ProfileCharLength, so the second byte of a double-byte character never counts as
 * ']', '=' or a letter. SetProfileValue returns a copy with one change spliced in and keeps the
 * file's line-ending style.
 */
#include "platform/win/profile_file.h"

#include <vector>

namespace pdremo::win {
namespace {

// Position of the first (or last) single-byte character c, or npos.
std::size_t FindChar(std::string_view text, char c, bool last) {
  std::size_t found = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size(); pos += ProfileCharLength(text, pos)) {
    if (text[pos] != c) continue;
    // With last set, the scan runs to the end and keeps the final match.
    found = pos;
    if (!last) break;
  }
  return found;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Upper-cases single-byte ASCII letters; second bytes stay as they are.
std::string Folded(std::string_view text) {
  std::string out(text);
  for (std::size_t pos = 0; pos < out.size();) {
    const std::size_t length = ProfileCharLength(out, pos);
    // Only one-byte characters are folded: a second byte in the 'a'..'z' range is left alone.
    if (length == 1 && out[pos] >= 'a' && out[pos] <= 'z') out[pos] = out[pos] - 'a' + 'A';
    pos += length;
  }
  return out;
}

// The name and value views point into the text given to SplitLines and are valid only while it
// lives.
struct Line {
  std::size_t begin = 0;  // first byte
  std::size_t end = 0;    // end of the content, before CR LF or LF
  std::size_t next = 0;   // first byte of the next line
  enum Kind { kBlank, kSection, kEntry } kind = kBlank;
  std::string_view name;   // trimmed section or key name
  std::string_view value;  // trimmed value of an entry
};

std::vector<Line> SplitLines(std::string_view file) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    Line line;
    line.begin = pos;
    std::size_t lf = file.find('\n', pos);
    line.next = lf == std::string_view::npos ? file.size() : lf + 1;
    line.end = lf == std::string_view::npos ? file.size() : lf;
    // CR is dropped only before an LF: for "a=1\r\n", lf is 4, next is 5 and end moves from 4 to
    // 3.
    if (line.end > line.begin && file[line.end - 1] == '\r' && lf != std::string_view::npos) {
      --line.end;
    }
    const std::string_view content = Trim(file.substr(line.begin, line.end - line.begin));
    // The last ']' closes the header, so "[a]b]" names "a]b", and text after it is ignored.
    const std::size_t close = FindChar(content, ']', true);
    if (content.empty()) {
      line.kind = Line::kBlank;
    } else if (content.front() == '[' && close != std::string_view::npos) {
      line.kind = Line::kSection;
      line.name = Trim(content.substr(1, close - 1));
    } else {
      line.kind = Line::kEntry;
      const std::size_t equals = FindChar(content, '=', false);
      // With no '=', substr takes the whole content as the name and the value stays empty.
      line.name = Trim(content.substr(0, equals));
      line.value = equals == std::string_view::npos ? "" : Trim(content.substr(equals + 1));
    }
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

// Where the first section of that name is found: its lines are (header, end), the header being
// -1 for the nameless section at the top.
struct SectionRange {
  bool found = false;
  long header = -1;
  std::size_t end = 0;
};

SectionRange FindSection(const std::vector<Line>& lines, std::string_view section) {
  const std::string wanted = Folded(Trim(section));
  SectionRange range;
  // An empty name means the nameless top section, which counts as found from the start and ends at
  // the first header.
  range.found = wanted.empty();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::kSection) continue;
    if (range.found) {
      // The match ends at the next header.
      range.end = i;
      return range;
    }
    if (Folded(lines[i].name) == wanted) {
      range.found = true;
      range.header = static_cast<long>(i);
    }
  }
  range.end = lines.size();
  return range;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, const SectionRange& range,
                                   std::string_view key) {
  const std::string wanted = Folded(Trim(key));
  for (std::size_t i = static_cast<std::size_t>(range.header + 1); i < range.end; ++i) {
    if (lines[i].kind == Line::kEntry && Folded(lines[i].name) == wanted) return i;
  }
  return std::nullopt;
}

std::string_view LineEnd(std::string_view file) {
  const std::size_t lf = file.find('\n');
  // The first LF decides: a bare LF gives "\n", while a CR LF pair or no LF at all gives "\r\n".
  return (lf != std::string_view::npos && (lf == 0 || file[lf - 1] != '\r')) ? "\n" : "\r\n";
}

}  // namespace

std::size_t ProfileCharLength(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // A byte below 0x81, the byte 0xFF, or a last byte stands alone.
  if (lead < 0x81 || lead == 0xFF || pos + 1 >= text.size()) return 1;
  const auto trail = static_cast<unsigned char>(text[pos + 1]);
  // A second byte from 0x40 to 0xFE, except 0x7F, pairs with the lead; otherwise the lead stands
  // alone.
  return (trail >= 0x40 && trail != 0x7F && trail != 0xFF) ? 2 : 1;
}

std::optional<std::string> FindProfileValue(std::string_view file, std::string_view section,
                                            std::string_view key) {
  const std::vector<Line> lines = SplitLines(file);
  const SectionRange range = FindSection(lines, section);
  if (!range.found) return std::nullopt;
  const std::optional<std::size_t> index = FindKey(lines, range, key);
  if (!index) return std::nullopt;
  std::string_view value = lines[*index].value;
  // One pair of matching quotes is stripped: "\"a b\"" gives a b, while "'x" stays as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::string SetProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::vector<Line> lines = SplitLines(file);
  const SectionRange range = FindSection(lines, section);
  const std::string_view eol = LineEnd(file);
  std::string out;
  if (!range.found) {
    out = file;
    // A last line without a line break gets one before the new section.
    if (!out.empty() && out.back() != '\n') out += eol;
    out += "[" + std::string(Trim(section)) + "]" + std::string(eol);
    out += std::string(Trim(key)) + "=" + std::string(value) + std::string(eol);
    return out;
  }
  if (const std::optional<std::size_t> index = FindKey(lines, range, key)) {
    const Line& line = lines[*index];
    // Only the text up to the line's end is replaced: the name keeps its spelling, leading blanks
    // go, and the original line break stays.
    out = file.substr(0, line.begin);
    out += std::string(line.name) + "=" + std::string(value);
    out += file.substr(line.end);
    return out;
  }
  // After the last line of the section that is not blank, so that blank lines that part it from
  // the next section stay where they are.
  long last = range.header;
  for (std::size_t i = static_cast<std::size_t>(range.header + 1); i < range.end; ++i) {
    if (lines[i].kind != Line::kBlank) last = static_cast<long>(i);
  }
  const std::size_t at = last < 0 ? 0 : lines[static_cast<std::size_t>(last)].next;
  out = file.substr(0, at);
  if (!out.empty() && out.back() != '\n') out += eol;
  out += std::string(Trim(key)) + "=" + std::string(value) + std::string(eol);
  out += file.substr(at);
  return out;
}

std::string_view LimitProfileValue(std::string_view value, std::size_t max_bytes) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t length = ProfileCharLength(value, pos);
    // Stops before a character that would pass the limit, so a double-byte character is never
    // split: with max 3 and bytes one-byte, pair, pair, 3 bytes are kept.
    if (pos + length > max_bytes) break;
    pos += length;
  }
  return value.substr(0, pos);
}

}  // namespace pdremo::win
