/*
 * Converts text between UTF-8 and a fixed set of code pages through iconv. IconvName maps a code
 * page number to an iconv name, or to null when the number is not in the set. Checked turns that
 * null into an Error, and the public functions pass the name to Convert. Convert grows its output
 * buffer until iconv has consumed all the input.
 */
#include "platform/base/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/base/error.h"

namespace pdremo {
namespace {

const char* IconvName(int code_page) {
  switch (code_page) {
    case 936:
      return "GBK";
    case 1252:
      return "CP1252";
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 865:
      return "CP865";
    case 866:
      return "CP866";
    case 65001:
      return "UTF-8";
    default:
      return nullptr;
  }
}

// Converts with iconv; every failure becomes one Error naming the direction.
std::string Convert(std::string_view in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open signals failure with (iconv_t)-1, not with null.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw Error(std::string("no conversion from ") + from + " to " + to);
  }
  std::string out;
  // The first guess is four output bytes per input byte plus 16. When it is too small, iconv
  // reports E2BIG and the buffer doubles.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  bool failed = false;
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        // The bytes already written are kept. dst is rebuilt from the new data() because resize
        // may move the storage.
        size_t used = out.size() - dst_left;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
        continue;
      }
      failed = true;
      break;
    }
  }
  // The descriptor is closed before any throw, so a failed conversion does not leak it.
  iconv_close(cd);
  if (failed) {
    throw Error(std::string("text cannot be converted from ") + from + " to " + to);
  }
  // The unused tail of the buffer is cut off, leaving only the converted bytes.
  out.resize(out.size() - dst_left);
  return out;
}

const char* Checked(int code_page) {
  const char* name = IconvName(code_page);
  if (name == nullptr) throw Error("unknown code page " + std::to_string(code_page));
  return name;
}

}  // namespace

bool IsKnownCodePage(int code_page) { return IconvName(code_page) != nullptr; }

std::string ToUtf8(std::string_view bytes, int code_page) {
  return Convert(bytes, Checked(code_page), "UTF-8");
}

std::string FromUtf8(std::string_view text, int code_page) {
  return Convert(text, "UTF-8", Checked(code_page));
}

}  // namespace pdremo
