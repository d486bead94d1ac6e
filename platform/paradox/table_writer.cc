/*
 * Writes an unkeyed format-7 table and, when a memo or binary field exists, its .MB file. Create
 * checks the whole field list and builds the header in memory before any file is created, then
 * writes that header with zero counts. AddRow encodes every value of a row through Impl::Encode,
 * writes each spilled blob value to the .MB file at a 4096-byte boundary, and copies the record
 * into the block being filled; a block reaches the disk only once it is full and the next one
 * begins. Finish writes the last block with a zero link and rewrites the header with the final
 * counts. A writer destroyed before Finish deletes its files.
 */
#include "platform/paradox/table_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/base/encoding.h"
#include "platform/base/error.h"

namespace pdremo::paradox {
namespace {

// Offset in the header where the field descriptors, and the rest of the variable part after them,
// begin.
constexpr int kVariableStart = 0x78;
// Fixed byte length of the table name slot; a name must leave at least one NUL in it, so it can be
// at most 260 bytes.
constexpr int kTableNameLength = 261;
// The header size is rounded up to a multiple of this: 427 used bytes give a header of 0x800
// bytes.
constexpr int kHeaderUnit = 0x800;
// Unit of the .MB file: its header takes the first unit, and each stored value begins on a unit
// boundary.
constexpr std::uint64_t kMemoBlock = 4096;
// A time value must lie in [0, kMsPerDay).
constexpr std::int64_t kMsPerDay = 86'400'000;

// The one place where an OS failure of the writer becomes an exception.
[[noreturn]] void ThrowOsError(const std::string& path, const char* what, int err) {
  throw Error(path + ": " + what + ": " + std::strerror(err));
}

// Owns a descriptor opened for writing. Every close first swaps the descriptor for -1, so closing
// twice is harmless.
class OutFile {
 public:
  OutFile() = default;
  explicit OutFile(const std::string& path) : path_(path) {
    // O_TRUNC replaces an existing file; the mode 0644 applies only when the file is newly
    // created.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) ThrowOsError(path, "cannot create", errno);
  }
  OutFile(OutFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  // Closes the descriptor it already holds before taking the other's, so that descriptor is not
  // leaked.
  OutFile& operator=(OutFile&& other) noexcept {
    Close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~OutFile() { Close(); }

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // pwrite writes at an absolute offset, so blocks and the header can be written in any order. A
  // short write continues with the remaining bytes, and EINTR retries.
  void WriteAt(std::uint64_t offset, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowOsError(path_, "cannot write", errno);
      done += static_cast<std::size_t>(n);
    }
  }

  // Used by Finish, where a failed close must fail the table. The descriptor is cleared first, so
  // it is never closed a second time.
  void CloseOrThrow() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) ThrowOsError(path_, "cannot close", errno);
  }

  // Ignores errors; the destructor and move assignment call it and cannot throw.
  void Close() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Little-endian, the order in which U16 and U32 of the reader read.
void Put16(char* p, std::size_t at, unsigned v) {
  p[at] = static_cast<char>(v & 0xFF);
  p[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

void Put32(char* p, std::size_t at, std::uint32_t v) {
  Put16(p, at, v & 0xFFFF);
  Put16(p, at + 2, v >> 16);
}

// Writes the low bytes of v, most significant first: v = 0x1234 with bytes = 2 gives 12 34.
void PutBigEndian(char* p, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<char>(v & 0xFF);
}

// Integers: two's complement with the sign bit flipped, big-endian.
void PutFlipped(char* p, std::int64_t v, int bytes) {
  // Flipping the sign bit makes the bytes sort as the numbers do: with bytes = 2, 1 becomes 80 01
  // and -1 becomes 7F FF. The mask keeps the low 8*bytes bits; for 8 bytes, 2*sign wraps to 0 and
  // the mask is all ones.
  std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
  PutBigEndian(p, (static_cast<std::uint64_t>(v) ^ sign) & (2 * sign - 1), bytes);
}

// Doubles: a positive number gets its top bit set, a negative one has every bit inverted.
void PutFlippedDouble(char* p, double d) {
  // 1.0 (3FF0...) becomes BFF0..., and -1.0 (BFF0...) becomes 400F FF...FF, so a larger number
  // gives larger bytes.
  std::uint64_t raw = std::bit_cast<std::uint64_t>(d);
  const std::uint64_t top = std::uint64_t{1} << 63;
  PutBigEndian(p, (raw & top) ? ~raw : raw | top, 8);
}

// code is the type byte stored in the field descriptor; min_size and max_size bound the size byte.
struct TypeInfo {
  unsigned code;
  int fixed_size;  // 0: the size is given
  unsigned char min_size, max_size;
};

// Types without an entry cannot be written; Create refuses them before any file exists.
std::optional<TypeInfo> InfoOf(FieldType type) {
  switch (type) {
    case FieldType::kAlpha:
      return TypeInfo{0x01, 0, 1, 255};
    case FieldType::kDate:
      return TypeInfo{0x02, 4, 4, 4};
    case FieldType::kShort:
      return TypeInfo{0x03, 2, 2, 2};
    case FieldType::kLong:
      return TypeInfo{0x04, 4, 4, 4};
    case FieldType::kMoney:
      return TypeInfo{0x05, 8, 8, 8};
    case FieldType::kNumber:
      return TypeInfo{0x06, 8, 8, 8};
    case FieldType::kLogical:
      return TypeInfo{0x09, 1, 1, 1};
    case FieldType::kMemo:
      return TypeInfo{0x0C, 0, 11, 250};
    case FieldType::kBinary:
      return TypeInfo{0x0D, 0, 10, 250};
    case FieldType::kTime:
      return TypeInfo{0x14, 4, 4, 4};
    case FieldType::kTimestamp:
      return TypeInfo{0x15, 8, 8, 8};
    case FieldType::kAutoIncrement:
      return TypeInfo{0x16, 4, 4, 4};
    default:
      return std::nullopt;
  }
}

// The sort order that the table's code page usually comes with.
std::pair<unsigned char, const char*> SortOrderOf(int code_page) {
  // Any other code page returns a null name, which Create treats as unsupported.
  switch (code_page) {
    case 936:
      return {0x03, "china"};
    case 1252:
      return {0x4C, "DBWINUS0"};
    case 437:
      return {0x00, "ascii"};
    case 850:
      return {0x54, "intl850"};
    case 865:
      return {0xE6, "nordan40"};
    case 866:
      return {0xC0, "cyrr"};
    default:
      return {0, nullptr};
  }
}

// dir/T.DB gives dir/T.MB, and dir/t.db gives dir/t.mb. When the last path component has no dot,
// as in dir.x/t, .MB is appended.
std::string MemoPathOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string stem = has_extension ? path.substr(0, dot) : path;
  // Only the extension, from the dot on, is searched for capitals; any capital there gives the
  // upper-case extension.
  bool lower =
      has_extension && path.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", dot) == std::string::npos;
  return stem + (lower ? ".mb" : ".MB");
}

}  // namespace

// State of one table being written, owned by its TableWriter.
struct TableWriter::Impl {
  OutFile table;
  OutFile memo;
  std::vector<FieldSpec> fields;  // sizes filled in
  std::vector<int> offsets;
  std::string header;  // without the counts, which Finish fills in
  int code_page = 936;
  int record_size = 0;
  int block_size = 0;
  // (block_size - 6) / record_size, e.g. 1018 / 39 = 26 for 1 KiB blocks of 39-byte records.
  int rows_per_block = 0;
  std::string block;  // the block being filled
  int rows_in_block = 0;
  int blocks = 0;  // blocks begun, the one being filled included
  std::uint32_t rows = 0;
  // Largest non-NULL auto-increment value added so far; WriteHeader stores its low 32 bits.
  std::int64_t last_autoincrement = 0;
  // Next free offset in the .MB file, always a multiple of kMemoBlock; the first unit holds the
  // .MB header.
  std::uint64_t memo_end = kMemoBlock;
  // Set by Finish; the destructor removes the files unless it is set.
  bool finished = false;

  [[noreturn]] void Fail(const std::string& what) const { throw Error(table.path() + ": " + what); }

  // Writes block number blocks (1-based) at header.size() + (blocks - 1) * block_size. Its head
  // holds the link next (0 ends the chain), the value blocks - 1, and the offset of the last
  // record: (26 - 1) * 39 = 975 for a full block of 39-byte records.
  void WriteBlock(int next) {
    Put16(block.data(), 0, static_cast<unsigned>(next));
    Put16(block.data(), 2, static_cast<unsigned>(blocks - 1));
    Put16(block.data(), 4, static_cast<unsigned>((rows_in_block - 1) * record_size));
    table.WriteAt(header.size() + static_cast<std::uint64_t>(blocks - 1) * block_size, block);
  }

  // Called by Create with every count zero and again by Finish; between the two, the file on disk
  // states an empty table. Blocks are chained in the order they are written, so the first block is
  // 1 whenever any block exists.
  void WriteHeader() {
    char* h = header.data();
    Put32(h, 0x06, rows);
    Put16(h, 0x0A, static_cast<unsigned>(blocks));
    Put16(h, 0x0C, static_cast<unsigned>(blocks));
    Put16(h, 0x0E, blocks > 0 ? 1 : 0);
    Put16(h, 0x10, static_cast<unsigned>(blocks));
    Put16(h, 0x3A, static_cast<unsigned>(blocks));
    Put32(h, 0x49, static_cast<std::uint32_t>(last_autoincrement));
    table.WriteAt(0, header);
  }

  // The bytes of one value of field i in its record; a blob that does not fit its leader is
  // returned in spill, to be written to the .MB file.
  void Encode(std::size_t i, const Value& v, char* out, std::string* spill) const;
};

TableWriter::TableWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TableWriter::TableWriter(TableWriter&&) noexcept = default;
TableWriter& TableWriter::operator=(TableWriter&&) noexcept = default;

// An unfinished writer closes and deletes both files, ignoring errors; a moved-from writer has no
// impl_ and does nothing.
TableWriter::~TableWriter() {
  if (!impl_ || impl_->finished) return;
  impl_->table.Close();
  ::unlink(impl_->table.path().c_str());
  if (impl_->memo.is_open()) {
    impl_->memo.Close();
    ::unlink(impl_->memo.path().c_str());
  }
}

TableWriter TableWriter::Create(const std::string& path, const std::vector<FieldSpec>& fields,
                                const WriterOptions& options) {
  auto fail = [&](const std::string& what) { return Error(path + ": " + what); };
  // Every check before OutFile(path) below throws before any file is created.
  auto [sort_byte, sort_id] = SortOrderOf(options.code_page);
  if (sort_id == nullptr)
    throw fail("code page " + std::to_string(options.code_page) + " is not supported");
  if (options.block_size_kib < 1 || options.block_size_kib > 32) {
    throw fail("block size of " + std::to_string(options.block_size_kib) + " KiB");
  }
  // At most 255 fields, so each field number i + 1 fits the one byte written into numbers.
  if (fields.empty() || fields.size() > 255) {
    throw fail(std::to_string(fields.size()) + " fields (1 to 255 can be stored)");
  }
  auto impl = std::make_unique<Impl>();
  impl->code_page = options.code_page;
  impl->block_size = options.block_size_kib * 1024;
  const std::size_t n = fields.size();

  std::string descriptors, names, numbers;
  bool has_blobs = false;
  for (std::size_t i = 0; i < n; ++i) {
    // A copy, so the size of a fixed-size type given as 0 can be filled in without touching the
    // caller's list.
    FieldSpec spec = fields[i];
    auto info = InfoOf(spec.type);
    if (!info) {
      throw fail("field '" + spec.name + "': type " + std::string(1, static_cast<char>(spec.type)) +
                 " cannot be written");
    }
    // A fixed-size type takes 0 as its size; any other value must equal the fixed size, because
    // min and max coincide.
    if (info->fixed_size != 0 && spec.size == 0) spec.size = info->fixed_size;
    if (spec.size < info->min_size || spec.size > info->max_size) {
      throw fail("field '" + spec.name + "': size " + std::to_string(spec.size) +
                 " does not fit type " + std::string(1, static_cast<char>(spec.type)));
    }
    std::string name;
    try {
      name = FromUtf8(spec.name, options.code_page);
    } catch (const Error&) {
      throw fail("field name '" + spec.name + "' is not text of code page " +
                 std::to_string(options.code_page));
    }
    // Names are stored NUL-terminated one after another, so an empty name or one holding a NUL
    // would shift every later name.
    if (name.empty() || name.find('\0') != std::string::npos) {
      throw fail("field name '" + spec.name + "' is empty or holds a NUL");
    }
    has_blobs = has_blobs || spec.type == FieldType::kMemo || spec.type == FieldType::kBinary;
    // Each field's descriptor is two bytes: its type code, then its size byte.
    descriptors += static_cast<char>(info->code);
    descriptors += static_cast<char>(spec.size);
    names += name + '\0';
    // Each field number takes two bytes: i + 1, then zero.
    numbers += static_cast<char>((i + 1) & 0xFF);
    numbers += '\0';
    // Fields lie back to back in the record: A20, I4 and M15 sit at 0, 20 and 24, making 39 bytes
    // in all.
    impl->offsets.push_back(impl->record_size);
    impl->record_size += spec.size;
    impl->fields.push_back(std::move(spec));
  }
  // Six bytes of each block hold its head, so at least one record must fit after them.
  if (impl->record_size > impl->block_size - 6) {
    throw fail("a record of " + std::to_string(impl->record_size) +
               " bytes does not fit a block of " + std::to_string(impl->block_size));
  }
  impl->rows_per_block = (impl->block_size - 6) / impl->record_size;

  std::string table_name = options.table_name;
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is used.
  if (table_name.empty()) table_name = path.substr(path.rfind('/') + 1);
  try {
    table_name = FromUtf8(table_name, options.code_page);
  } catch (const Error&) {
    throw fail("table name is not text of code page " + std::to_string(options.code_page));
  }
  if (table_name.size() >= kTableNameLength || table_name.find('\0') != std::string::npos) {
    throw fail("table name is longer than " + std::to_string(kTableNameLength - 1) + " bytes");
  }
  // Pads the name to its fixed slot; the size check above leaves at least one NUL terminator.
  table_name.resize(kTableNameLength, '\0');

  // Pointer fields (table name, field names) held memory addresses of the program that wrote
  // the file; readers skip them, so they stay zero.
  std::string variable =
      descriptors + std::string(4 + 4 * n, '\0') + table_name + names + numbers + sort_id + '\0';
  // Take three fields named name, n and memo in code page 936: the variable part is 6 + 16 + 261 +
  // 12 + 6 + 6 = 307 bytes, 427 bytes are used, and the header is 0x800 bytes.
  const std::size_t used = kVariableStart + variable.size();
  const std::size_t header_size = (used + kHeaderUnit - 1) / kHeaderUnit * kHeaderUnit;
  // The header size is stored in 16 bits at 0x02.
  if (header_size > 0xFFFF) throw fail("the field list does not fit a table header");
  std::string& header = impl->header;
  header.assign(header_size, '\0');
  char* h = header.data();
  Put16(h, 0x00, static_cast<unsigned>(impl->record_size));
  Put16(h, 0x02, static_cast<unsigned>(header_size));
  h[0x04] = 2;  // unkeyed table
  h[0x05] = static_cast<char>(options.block_size_kib);
  Put16(h, 0x21, static_cast<unsigned>(n));
  Put32(h, 0x25, 0xFF00FF00);  // not encrypted
  h[0x29] = static_cast<char>(sort_byte);
  h[0x2D] = 2;
  h[0x2E] = 1;
  h[0x39] = 12;  // format 7
  h[0x3E] = 0x1F;
  h[0x3F] = 0x0F;
  h[0x56] = 0x20;
  Put16(h, 0x58, 0x010C);
  Put16(h, 0x5A, 0x010C);
  Put16(h, 0x64, static_cast<unsigned>(n + 1));
  Put16(h, 0x6A, static_cast<unsigned>(options.code_page));
  h[0x6C] = 1;
  h[0x6D] = 1;
  // The variable part follows the fixed part; the rest of the header stays zero up to header_size.
  variable.copy(h + kVariableStart, variable.size());

  // A zeroed block, so unused record slots are written as zeros.
  impl->block.assign(static_cast<std::size_t>(impl->block_size), '\0');
  // The table file is created only now, after every check; WriteHeader puts the zero-count header
  // in place at once.
  impl->table = OutFile(path);
  impl->WriteHeader();
  // The .MB file's first 4096 bytes are its header; values start at offset 4096, where memo_end
  // begins.
  if (has_blobs) {
    impl->memo = OutFile(MemoPathOf(path));
    std::string memo_header(kMemoBlock, '\0');
    const unsigned char kTemplate[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73,
                                       0x02, 0x00, 0x29, 0x00, 0x00, 0x10, 0x00,
                                       0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08};
    std::memcpy(memo_header.data(), kTemplate, sizeof kTemplate);
    memo_header[0x29] = static_cast<char>(0xA1);
    memo_header[0x2A] = 0x02;
    impl->memo.WriteAt(0, memo_header);
  }
  return TableWriter(std::move(impl));
}

// Fills exactly field.size bytes at out and leaves spill empty unless a blob is longer than its
// leader. Throws before anything reaches the disk, naming the 1-based number of the row being
// added.
void TableWriter::Impl::Encode(std::size_t i, const Value& v, char* out, std::string* spill) const {
  const FieldSpec& field = fields[i];
  auto fail = [&](const std::string& what) {
    return Error(table.path() + ": row " + std::to_string(rows + 1) + ", field '" + field.name +
                 "': " + what);
  };
  auto expect = [&](std::initializer_list<ValueKind> kinds) {
    for (ValueKind k : kinds) {
      if (v.kind() == k) return;
    }
    throw fail("a value of another kind than the field's type takes");
  };
  // The range is symmetric, so the smallest value of a type is refused: a short accepts -32767 to
  // 32767, but not -32768.
  auto integer_in = [&](std::int64_t limit) {
    expect({ValueKind::kInteger});
    if (v.integer() < -limit || v.integer() > limit) {
      throw fail(std::to_string(v.integer()) + " is out of range");
    }
    return v.integer();
  };
  auto text_bytes = [&]() {
    expect({ValueKind::kText});
    try {
      return FromUtf8(v.text(), code_page);
    } catch (const Error&) {
      throw fail("text is not in code page " + std::to_string(code_page));
    }
  };
  // Zeroing first makes a NULL all zero bytes and pads shorter alpha text with zeros.
  std::memset(out, 0, static_cast<std::size_t>(field.size));
  if (v.is_null()) return;
  switch (field.type) {
    case FieldType::kAlpha: {
      std::string bytes = text_bytes();
      if (bytes.find('\0') != std::string::npos) throw fail("text holds a NUL");
      // The width is counted in code-page bytes, so in code page 936 a two-byte character takes
      // two bytes of the field.
      if (bytes.size() > static_cast<std::size_t>(field.size)) {
        throw fail("text of " + std::to_string(bytes.size()) + " bytes is wider than the field");
      }
      bytes.copy(out, bytes.size());
      return;
    }
    case FieldType::kShort:
      PutFlipped(out, integer_in(0x7FFF), 2);
      return;
    case FieldType::kLong:
    case FieldType::kAutoIncrement:
      PutFlipped(out, integer_in(0x7FFFFFFF), 4);
      return;
    case FieldType::kDate:
      expect({ValueKind::kDate});
      if (v.integer() < -0x7FFFFFFF || v.integer() > 0x7FFFFFFF) throw fail("date is out of range");
      PutFlipped(out, v.integer(), 4);
      return;
    case FieldType::kTime:
      expect({ValueKind::kTime});
      // A time is milliseconds since midnight: 0 to 86,399,999 is accepted, but 86,400,000 is not.
      if (v.integer() < 0 || v.integer() >= kMsPerDay) throw fail("time lies outside the day");
      PutFlipped(out, v.integer(), 4);
      return;
    case FieldType::kMoney:
    case FieldType::kNumber: {
      expect({ValueKind::kDouble, ValueKind::kInteger});
      // An integer is stored as the double it converts to; NaN and infinities are refused.
      double d = v.kind() == ValueKind::kDouble ? v.number() : static_cast<double>(v.integer());
      if (!std::isfinite(d)) throw fail("number is not finite");
      PutFlippedDouble(out, d);
      return;
    }
    case FieldType::kTimestamp:
      expect({ValueKind::kTimestamp});
      if (!std::isfinite(v.number())) throw fail("timestamp is not finite");
      PutFlippedDouble(out, v.number());
      return;
    case FieldType::kLogical:
      expect({ValueKind::kBool});
      // True is stored as 0x81 and false as 0x80; NULL stays 0.
      out[0] = static_cast<char>(v.boolean() ? 0x81 : 0x80);
      return;
    case FieldType::kMemo:
    case FieldType::kBinary: {
      std::string bytes;
      if (field.type == FieldType::kMemo) {
        bytes = text_bytes();
      } else {
        expect({ValueKind::kBytes});
        bytes = v.text();
      }
      // An empty text or byte string leaves the field all zero, the same bytes as NULL.
      if (bytes.empty()) return;
      // The field holds the leader, then a 4-byte .MB pointer, a 4-byte length and a 2-byte
      // modification number. M15, for example, has a 5-byte leader, with the pointer at 5, the
      // length at 9 and the number at 13.
      const std::size_t leader = static_cast<std::size_t>(field.size) - 10;
      // The value and its 9-byte block head must fit in 0xFFFF units, because the unit count is
      // stored in 16 bits.
      if (bytes.size() > 0xFFFF * kMemoBlock - 9) throw fail("value is too long");
      // The leader keeps the first bytes of every value, and the full length is always stored.
      // AddRow fills in the pointer and modification number only for a value that spills.
      bytes.copy(out, std::min(leader, bytes.size()));
      Put32(out, leader + 4, static_cast<std::uint32_t>(bytes.size()));
      if (bytes.size() > leader) *spill = std::move(bytes);
      return;
    }
    default:
      throw fail("type cannot be written");
  }
}

void TableWriter::AddRow(const std::vector<Value>& row) {
  Impl& w = *impl_;
  if (w.finished) throw std::logic_error("TableWriter::AddRow after Finish");
  if (row.size() != w.fields.size()) {
    w.Fail("row " + std::to_string(w.rows + 1) + " has " + std::to_string(row.size()) +
           " values for " + std::to_string(w.fields.size()) + " fields");
  }
  // A new block begins for the first row and after every full block. The 16-bit block limit is
  // checked before any encoding, so a full table writes nothing.
  const bool new_block = w.blocks == 0 || w.rows_in_block == w.rows_per_block;
  if (new_block && w.blocks == 0xFFFF) w.Fail("the table is full");
  // The whole row is checked before anything is written.
  std::string record(static_cast<std::size_t>(w.record_size), '\0');
  std::vector<std::string> spills(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    w.Encode(i, row[i], record.data() + w.offsets[i], &spills[i]);
  }
  std::uint64_t memo_end = w.memo_end;
  // Offsets are assigned in field order from a local copy of memo_end and committed only after the
  // writes below.
  std::vector<std::uint64_t> places(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (spills[i].empty()) continue;
    // The number of units a value takes with its 9-byte head: 29 bytes need (9 + 29 + 4095) / 4096
    // = 1 unit, and 4088 bytes need 2.
    const std::uint64_t units = (9 + spills[i].size() + kMemoBlock - 1) / kMemoBlock;
    // Pointers are 32-bit, so every value must end at or before 4 GiB; every spill is checked
    // before any .MB write.
    if (memo_end + units * kMemoBlock > (std::uint64_t{1} << 32)) w.Fail("the .MB file is full");
    const std::size_t leader = static_cast<std::size_t>(w.fields[i].size) - 10;
    // The pointer is the value's offset with its low byte set to 0xFF, so offset 0x1000 is stored
    // as 0x10FF.
    Put32(record.data() + w.offsets[i], leader, static_cast<std::uint32_t>(memo_end | 0xFF));
    Put16(record.data() + w.offsets[i], leader + 8, 1);  // modification number
    places[i] = memo_end;
    memo_end += units * kMemoBlock;
  }

  for (std::size_t i = 0; i < row.size(); ++i) {
    if (spills[i].empty()) continue;
    const std::uint64_t units = (9 + spills[i].size() + kMemoBlock - 1) / kMemoBlock;
    // Head layout: a type byte, a 16-bit unit count at 1, the 32-bit length at 3, and at 7 a
    // 16-bit modification number matching the record's.
    char head[9];
    head[0] = 2;  // a block that holds one value
    Put16(head, 1, static_cast<unsigned>(units));
    Put32(head, 3, static_cast<std::uint32_t>(spills[i].size()));
    Put16(head, 7, 1);
    w.memo.WriteAt(places[i], std::string_view(head, sizeof head));
    w.memo.WriteAt(places[i] + 9, spills[i]);
    // The block's slack: writing its last byte makes the file reach the block's end.
    if (9 + spills[i].size() < units * kMemoBlock) {
      w.memo.WriteAt(places[i] + units * kMemoBlock - 1, std::string_view("\0", 1));
    }
  }
  w.memo_end = memo_end;

  // The full block is written only now, linked to block blocks + 1, the one about to begin. The
  // buffer is then cleared so no record of the previous block stays in its free slots.
  if (new_block) {
    if (w.blocks > 0) w.WriteBlock(w.blocks + 1);
    ++w.blocks;
    w.rows_in_block = 0;
    std::fill(w.block.begin(), w.block.end(), '\0');
  }
  // Records follow the 6-byte block head: row k (0-based) of a block starts at 6 + k *
  // record_size.
  record.copy(w.block.data() + 6 + static_cast<std::size_t>(w.rows_in_block) * w.record_size,
              record.size());
  ++w.rows_in_block;
  ++w.rows;
  // Tracked only once the row is stored, so a refused row never changes the header's
  // auto-increment value.
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (w.fields[i].type == FieldType::kAutoIncrement && !row[i].is_null()) {
      w.last_autoincrement = std::max(w.last_autoincrement, row[i].integer());
    }
  }
}

void TableWriter::Finish() {
  Impl& w = *impl_;
  // A second Finish does nothing.
  if (w.finished) return;
  // The last block ends the chain with link 0. With no rows, no block is written and the header
  // states zero blocks.
  if (w.blocks > 0) w.WriteBlock(0);
  w.WriteHeader();
  // The table is closed before the .MB file. If a close throws, finished stays false and the
  // destructor deletes both files.
  w.table.CloseOrThrow();
  if (w.memo.is_open()) w.memo.CloseOrThrow();
  w.finished = true;
}

}  // namespace pdremo::paradox
