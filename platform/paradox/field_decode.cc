// Decoding of the values in a record and of the blobs in the .MB file.
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/encoding.h"
#include "platform/base/error.h"
#include "platform/paradox/table_impl.h"

namespace pdremo::paradox {
namespace {

constexpr std::uint64_t kMemoBlock = 4096;
constexpr int kSlotsPerBlock = 64;

// Big-endian unsigned integer of `bytes` bytes: values inside records are stored that way.
std::uint64_t BigEndian(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// Integers are stored big-endian with the sign bit flipped; all zero bytes are NULL.
Value FlippedInteger(const char* p, int bytes, Value (*make)(std::int64_t)) {
  std::uint64_t raw = BigEndian(p, bytes);
  if (raw == 0) return Value();
  std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
  std::uint64_t magnitude = raw ^ sign;
  // Two's complement of the given width, widened with its sign.
  std::int64_t v = (magnitude & sign) ? static_cast<std::int64_t>(magnitude - 2 * sign)
                                      : static_cast<std::int64_t>(magnitude);
  return make(v);
}

// Doubles: a set top bit marks a positive number (cleared to read it); a negative number has
// every bit inverted. All zero bytes are NULL.
std::optional<double> FlippedDouble(const char* p) {
  std::uint64_t raw = BigEndian(p, 8);
  if (raw == 0) return std::nullopt;
  const std::uint64_t top = std::uint64_t{1} << 63;
  raw = (raw & top) ? raw & ~top : ~raw;
  return std::bit_cast<double>(raw);
}

class FieldDecoder {
 public:
  FieldDecoder(const TableFile::Impl& table, std::size_t i, std::uint64_t row)
      : t_(table), field_(table.fields[i]), row_(row) {}

  Value Decode(const char* p) const {
    switch (field_.type) {
      case FieldType::kAlpha: {
        std::size_t length = strnlen(p, static_cast<std::size_t>(field_.size));
        if (length == 0) return Value();
        return Value::Text(Text(std::string_view(p, length)));
      }
      case FieldType::kShort:
        return FlippedInteger(p, 2, &Value::Integer);
      case FieldType::kLong:
      case FieldType::kAutoIncrement:
        return FlippedInteger(p, 4, &Value::Integer);
      case FieldType::kDate:
        return FlippedInteger(p, 4, &Value::Date);
      case FieldType::kTime:
        return FlippedInteger(p, 4, &Value::Time);
      case FieldType::kMoney:
      case FieldType::kNumber: {
        auto d = FlippedDouble(p);
        return d ? Value::Double(*d) : Value();
      }
      case FieldType::kTimestamp: {
        auto d = FlippedDouble(p);
        return d ? Value::Timestamp(*d) : Value();
      }
      case FieldType::kLogical: {
        unsigned b = U8(p, 0);
        if (b == 0) return Value();
        if (b != 0x80 && b != 0x81) {
          Fail(t_.table->name(), "logical byte " + Hex(b) + " is neither true nor false");
        }
        return Value::Bool(b == 0x81);
      }
      case FieldType::kBcd:
        return Bcd(p);
      case FieldType::kBytes: {
        std::string bytes(p, static_cast<std::size_t>(field_.size));
        if (bytes.find_first_not_of('\0') == std::string::npos) return Value();
        return Value::Bytes(std::move(bytes));
      }
      case FieldType::kMemo:
      case FieldType::kBinary:
      case FieldType::kFormattedMemo:
      case FieldType::kOle:
      case FieldType::kGraphic:
        return Blob(p);
    }
    Fail(t_.table->name(), "unknown field type");
  }

 private:
  [[noreturn]] void Fail(const std::string& file, const std::string& what) const {
    throw FileFormatError(
        file, "record " + std::to_string(row_) + ", field '" + field_.name + "': " + what);
  }

  static std::string Hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
  }

  std::string Text(std::string_view bytes) const {
    try {
      return ToUtf8(bytes, t_.code_page);
    } catch (const Error&) {
      Fail(t_.table->name(), "text is not valid in code page " + std::to_string(t_.code_page));
    }
  }

  // Byte 0: sign (bit 7 set = positive), bit 6, and the number of decimals; then 32 decimal
  // digits, most significant first, complemented for a negative number.
  Value Bcd(const char* p) const {
    const unsigned head = U8(p, 0);
    if (head == 0) return Value();
    const bool negative = (head & 0x80) == 0;
    const int decimals = static_cast<int>(head & 0x3F);
    if (decimals != field_.size) {
      Fail(t_.table->name(), "the decimal number has " + std::to_string(decimals) +
                                 " decimals, the field " + std::to_string(field_.size));
    }
    char digits[32];
    bool junk = false;
    for (int j = 0; j < 32; ++j) {
      unsigned byte = U8(p, 1 + j / 2);
      unsigned nibble = (j % 2 == 0 ? byte >> 4 : byte) & 0xF;
      if (negative) nibble ^= 0xF;
      // Digits past the precision of a number stored from a double can hold nibbles above 9;
      // from the first such nibble on, the digits count as zeros.
      junk = junk || nibble > 9;
      digits[j] = static_cast<char>('0' + (junk ? 0 : nibble));
    }
    std::string integral(digits, static_cast<std::size_t>(32 - decimals));
    integral.erase(0, std::min(integral.find_first_not_of('0'), integral.size()));
    if (integral.empty()) integral = "0";
    std::string text = integral;
    if (decimals > 0) text += "." + std::string(digits + 32 - decimals, decimals);
    const bool zero = std::string_view(digits, 32).find_first_not_of('0') == std::string::npos;
    return Value::Decimal(negative && !zero ? "-" + text : text);
  }

  // A blob field: leader bytes (the start of the value), then the value's place in the .MB
  // file, its length and a modification number.
  Value Blob(const char* p) const {
    const std::size_t leader = static_cast<std::size_t>(field_.size) - 10;
    const std::uint32_t pointer = U32(p, leader);
    const std::uint32_t length = U32(p, leader + 4);
    if (length == 0) return Value();
    std::string bytes = length <= leader ? std::string(p, length) : ReadMemoFile(pointer, length);
    switch (field_.type) {
      case FieldType::kMemo:
        return Value::Text(Text(bytes));
      case FieldType::kOle:
      case FieldType::kGraphic: {
        // An 8-byte prefix (type and length of what follows) comes before the object itself.
        const std::string& file = length <= leader ? t_.table->name() : t_.memo->name();
        if (bytes.size() < 8 || U32(bytes.data(), 4) != bytes.size() - 8) {
          Fail(file, "the value lacks its 8-byte prefix");
        }
        return Value::Bytes(bytes.substr(8));
      }
      default:
        return Value::Bytes(std::move(bytes));
    }
  }

  std::string ReadMemoFile(std::uint32_t pointer, std::uint32_t length) const {
    if (!t_.memo) Fail(t_.table->name(), "the value lies in a .MB file, which is missing");
    ByteSource& mb = *t_.memo;
    const std::uint64_t offset = pointer & 0xFFFFFF00u;
    const unsigned index = pointer & 0xFFu;
    const std::uint64_t size = mb.size();
    auto fail = [&](const std::string& what) {
      Fail(mb.name(), "the value at " + Hex(offset) + ": " + what);
    };
    if (offset + 3 > size) fail("lies beyond the end of the file");
    char head[12];
    mb.ReadAt(offset, {head, 3});
    const unsigned type = U8(head, 0);
    const std::uint64_t block_bytes = U16(head, 1) * kMemoBlock;
    std::string bytes;
    if (type == 2) {
      // One value in its own block: 9-byte header with the value's length, then the value.
      if (index != 0xFF) fail("a single-value block is addressed with slot " + Hex(index));
      if (offset + 9 > size) fail("lies beyond the end of the file");
      mb.ReadAt(offset, {head, 9});
      if (U32(head, 3) != length) {
        fail("its block holds " + std::to_string(U32(head, 3)) + " bytes, the record states " +
             std::to_string(length));
      }
      if (9 + std::uint64_t{length} > block_bytes) fail("runs past the end of its block");
      if (offset + 9 + length > size) fail("runs past the end of the file");
      bytes.resize(length);
      mb.ReadAt(offset + 9, bytes);
    } else if (type == 3) {
      // Up to 64 small values share a 4 KiB block; a 5-byte slot at 12 + 5 x index tells
      // where (in 16-byte units) and how long each is.
      if (index >= kSlotsPerBlock) fail("slot " + std::to_string(index) + " does not exist");
      if (offset + kMemoBlock > size) fail("its block runs past the end of the file");
      char slot[5];
      mb.ReadAt(offset + 12 + 5 * index, slot);
      const std::uint64_t start = 16 * std::uint64_t{U8(slot, 0)};
      const unsigned chunks = U8(slot, 1), last = U8(slot, 4);
      if (chunks == 0 || last == 0 || last > 16)
        fail("slot " + std::to_string(index) + " is empty");
      const std::uint64_t stored = (chunks - 1) * 16ull + last;
      if (stored != length) {
        fail("slot " + std::to_string(index) + " holds " + std::to_string(stored) +
             " bytes, the record states " + std::to_string(length));
      }
      if (start + stored > kMemoBlock) fail("runs past the end of its block");
      bytes.resize(length);
      mb.ReadAt(offset + start, bytes);
    } else {
      fail("the pointer leads to a block of type " + std::to_string(type));
    }
    return bytes;
  }

  const TableFile::Impl& t_;
  const Field& field_;
  std::uint64_t row_;
};

}  // namespace

Value DecodeField(const TableFile::Impl& table, std::size_t i, const char* record,
                  std::uint64_t row) {
  return FieldDecoder(table, i, row).Decode(record + table.offsets[i]);
}

}  // namespace pdremo::paradox
