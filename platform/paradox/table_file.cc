/*
 * Opens a table file and reads its rows. ReadHeader checks the fixed header, the field descriptors
 * and the field names, and builds the shared Impl. When any field is a blob, Open then asks the
 * MemoOpener for the memo file and checks that file's first block type. RowCursor follows the
 * chain of data blocks from first_block through each block's next link, loading one block at a
 * time into block_, marking visited blocks to stop cycles and checking the final row count against
 * the header. Value and Text decode a field of the row that the last successful Next selected.
 */
#include "platform/paradox/table_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/base/encoding.h"
#include "platform/base/error.h"
#include "platform/paradox/table_impl.h"

namespace pdremo::paradox {
namespace {

// Bytes read before header_size is known; for versions below 5 the field descriptors also start
// here.
constexpr int kFixedHeader = 0x58;     // every version
// Where the field descriptors start from version 5 on.
constexpr int kExtendedHeader = 0x78;  // version byte 5 and later
constexpr std::uint32_t kNoKeySentinel = 0xFF00FF00;

// At least two hex digits, e.g. 12 gives "0x0C".
std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// Any code not listed yields nullopt, which ReadHeader reports as an unknown type code.
std::optional<FieldType> TypeOfCode(unsigned code) {
  switch (code) {
    case 0x01:
      return FieldType::kAlpha;
    case 0x02:
      return FieldType::kDate;
    case 0x03:
      return FieldType::kShort;
    case 0x04:
      return FieldType::kLong;
    case 0x05:
      return FieldType::kMoney;
    case 0x06:
      return FieldType::kNumber;
    case 0x09:
      return FieldType::kLogical;
    case 0x0C:
      return FieldType::kMemo;
    case 0x0D:
      return FieldType::kBinary;
    case 0x0E:
      return FieldType::kFormattedMemo;
    case 0x0F:
      return FieldType::kOle;
    case 0x10:
      return FieldType::kGraphic;
    case 0x14:
      return FieldType::kTime;
    case 0x15:
      return FieldType::kTimestamp;
    case 0x16:
      return FieldType::kAutoIncrement;
    case 0x17:
      return FieldType::kBcd;
    case 0x18:
      return FieldType::kBytes;
    default:
      return std::nullopt;
  }
}

// The size byte is a width in bytes for most types; for kBcd it is the number of decimals, and for
// blobs it is the whole in-record width, of which the last 10 bytes are pointer, length and
// modification number.
bool SizeFits(FieldType type, unsigned size) {
  switch (type) {
    case FieldType::kAlpha:
    case FieldType::kBytes:
      return size >= 1;
    case FieldType::kLogical:
      return size == 1;
    case FieldType::kShort:
      return size == 2;
    case FieldType::kDate:
    case FieldType::kLong:
    case FieldType::kTime:
    case FieldType::kAutoIncrement:
      return size == 4;
    case FieldType::kMoney:
    case FieldType::kNumber:
    case FieldType::kTimestamp:
      return size == 8;
    case FieldType::kBcd:
      return size <= 32;  // the number of decimals
    case FieldType::kMemo:
    case FieldType::kBinary:
    case FieldType::kFormattedMemo:
    case FieldType::kOle:
    case FieldType::kGraphic:
      return size >= 10;  // leader, then pointer, length and modification number
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

// These types need the memo file: Open refuses the table without one as soon as one such field
// exists.
bool IsBlob(FieldType type) {
  return type == FieldType::kMemo || type == FieldType::kBinary ||
         type == FieldType::kFormattedMemo || type == FieldType::kOle ||
         type == FieldType::kGraphic;
}

// Reads in two steps: the fixed part first, to learn header_size, then the whole header again, so
// every later offset is checked against bytes actually read. The source moves into the Impl only
// at the end, so on a throw it is destroyed here.
std::shared_ptr<TableFile::Impl> ReadHeader(std::unique_ptr<ByteSource> source,
                                            const OpenOptions& options) {
  auto t = std::make_shared<TableFile::Impl>();
  const std::string path = source->name();
  // Builds the error rather than throwing it, so each check reads as throw fail(...).
  auto fail = [&](const std::string& what) -> FileFormatError {
    return FileFormatError(path, what);
  };
  const std::uint64_t file_size = source->size();
  if (file_size < kFixedHeader) {
    throw fail("truncated: " + std::to_string(file_size) + " bytes is shorter than a table header");
  }
  std::string fixed(kFixedHeader, '\0');
  source->ReadAt(0, fixed);
  const char* h = fixed.data();
  t->record_size = static_cast<int>(U16(h, 0x00));
  t->header_size = static_cast<int>(U16(h, 0x02));
  const unsigned file_type = U8(h, 0x04);
  t->block_size = static_cast<int>(U8(h, 0x05)) * 1024;
  t->record_count = U32(h, 0x06);
  t->total_blocks = static_cast<int>(U16(h, 0x0C));
  t->first_block = static_cast<int>(U16(h, 0x0E));
  // Read as signed 16 bits, so a stored 0xFFFF becomes -1 and fails the range check below instead
  // of passing as 65535.
  const int field_count = static_cast<std::int16_t>(U16(h, 0x21));
  t->key_fields = static_cast<std::int16_t>(U16(h, 0x23));
  t->version = static_cast<int>(U8(h, 0x39));

  if (file_type != 0 && file_type != 2) {
    throw fail("not a table file (file type " + std::to_string(file_type) + ")");
  }
  if (t->version < 3 || t->version > 12) {
    throw fail("unsupported format version byte " + std::to_string(t->version));
  }
  // A header_size below the start of the descriptors is refused, so the field list cannot overlap
  // the fixed part.
  const int variable_start = t->version >= 5 ? kExtendedHeader : kFixedHeader;
  if (t->header_size < variable_start) {
    throw fail("header size " + std::to_string(t->header_size) + " is too small");
  }
  if (static_cast<std::uint64_t>(t->header_size) > file_size) {
    throw fail("truncated: the header of " + std::to_string(t->header_size) +
               " bytes runs past the end of the file (" + std::to_string(file_size) + " bytes)");
  }
  std::string header(static_cast<std::size_t>(t->header_size), '\0');
  source->ReadAt(0, header);
  h = header.data();

  // Data blocks and blobs of an encrypted table are scrambled; only the header is readable.
  const std::uint32_t encryption1 = U32(h, 0x25);
  // Up to version 4 any nonzero first word means encryption; from version 5 on, encryption needs
  // that word to equal the sentinel and the word at 0x5C to be nonzero.
  const bool encrypted =
      t->version <= 4 ? encryption1 != 0 : encryption1 == kNoKeySentinel && U32(h, 0x5C) != 0;
  if (encrypted || U8(h, 0x3D) != 0) {
    throw fail("the table is encrypted (password protected), which is not supported");
  }
  // The byte at 0x05 counts KiB, so only 1 to 32 pass; 0 fails here too.
  if (t->block_size < 1024 || t->block_size > 32 * 1024) {
    throw fail("unsupported block size of " + std::to_string(U8(h, 0x05)) + " KiB");
  }
  if (field_count < 1 || field_count > 255) {
    throw fail("field count " + std::to_string(field_count) + " is out of range");
  }
  if (t->key_fields < 0 || t->key_fields > field_count) {
    throw fail("key field count " + std::to_string(t->key_fields) + " is out of range");
  }

  // Field descriptors, then the table-name pointer, the field-name pointers and the
  // fixed-length table name, then the field names.
  const std::size_t n = static_cast<std::size_t>(field_count);
  const std::size_t table_name_length = t->version == 12 ? 261 : 79;
  // Each field takes 2 descriptor bytes and a 4-byte name pointer; e.g. version 7 with 3 fields
  // puts the first name at 120 + 18 + 4 + 79 = 221.
  std::size_t names_at = variable_start + 6 * n + 4 + table_name_length;
  if (names_at > header.size()) throw fail("truncated: the field list runs past the header");
  int record_size = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned code = U8(h, variable_start + 2 * i);
    const unsigned size = U8(h, variable_start + 2 * i + 1);
    std::optional<FieldType> type = TypeOfCode(code);
    if (!type) {
      throw fail("field " + std::to_string(i + 1) + " has the unknown type code " + Hex(code));
    }
    Field field{"", *type, static_cast<int>(size)};
    if (!SizeFits(field.type, size)) {
      throw fail("field " + std::to_string(i + 1) + " of type " +
                 std::string(1, static_cast<char>(field.type)) + " has the invalid size " +
                 std::to_string(size));
    }
    // Offsets are running sums of the widths, e.g. widths 4, 10 and 8 give offsets 0, 4 and 14 and
    // a record size of 22.
    t->offsets.push_back(record_size);
    record_size += field.width();
    t->fields.push_back(field);
  }
  // Rows are stepped through a block by record_size, so the header's value must equal the sum of
  // the widths.
  if (record_size != t->record_size) {
    throw fail("record size " + std::to_string(t->record_size) + " does not match its fields (" +
               std::to_string(record_size) + " bytes)");
  }
  // The 6 bytes at the start of each block hold the next-block link and the last-record offset, so
  // at least one record must fit after them.
  if (t->record_size > t->block_size - 6) {
    throw fail("record size " + std::to_string(t->record_size) + " does not fit a block of " +
               std::to_string(t->block_size) + " bytes");
  }

  // Before version 5 the header has no code page; a stored 0 also falls back to
  // options.default_code_page.
  t->code_page = t->version >= 5 ? static_cast<int>(U16(h, 0x6A)) : 0;
  if (t->code_page == 0) t->code_page = options.default_code_page;
  if (!IsKnownCodePage(t->code_page)) {
    throw fail("code page " + std::to_string(t->code_page) + " is not supported");
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Names are NUL-terminated and packed one after another; each search starts where the previous
    // name ended, and a name without a NUL inside the header is refused.
    auto end = std::find(header.begin() + names_at, header.end(), '\0');
    if (end == header.end()) throw fail("truncated: the field names run past the header");
    std::string_view raw(header.data() + names_at, end - (header.begin() + names_at));
    try {
      t->fields[i].name = ToUtf8(raw, t->code_page);
    } catch (const Error&) {
      throw fail("the name of field " + std::to_string(i + 1) + " is not text in code page " +
                 std::to_string(t->code_page));
    }
    names_at += raw.size() + 1;
  }
  t->table = std::move(source);
  return t;
}

}  // namespace

TableFile::TableFile(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
TableFile::TableFile(TableFile&&) noexcept = default;
TableFile& TableFile::operator=(TableFile&&) noexcept = default;
TableFile::~TableFile() = default;

// The lambda runs, if at all, before Open returns, so capturing path by reference is enough.
TableFile TableFile::Open(const std::string& path, const OpenOptions& options) {
  return Open(
      OpenFileSource(path),
      [&path]() -> std::unique_ptr<ByteSource> {
        auto memo = FindBeside(path, "MB");
        return memo ? OpenFileSource(*memo) : nullptr;
      },
      options);
}

TableFile TableFile::Open(std::unique_ptr<ByteSource> table, const MemoOpener& open_memo,
                          const OpenOptions& options) {
  std::shared_ptr<Impl> t = ReadHeader(std::move(table), options);
  if (std::any_of(t->fields.begin(), t->fields.end(),
                  [](const Field& f) { return IsBlob(f.type); })) {
    // An empty MemoOpener counts the same as a missing memo file.
    t->memo = open_memo ? open_memo() : nullptr;
    if (!t->memo) {
      throw FileFormatError(t->table->name(),
                            "the table has memo or blob fields but no .MB file beside it");
    }
    // A memo file starts with its 4 KiB header block, of block type 0.
    char type = 1;
    // type starts at 1 so a memo file shorter than 4096 bytes fails the same check as a wrong type
    // byte.
    if (t->memo->size() >= 4096) t->memo->ReadAt(0, {&type, 1});
    if (type != 0) throw FileFormatError(t->memo->name(), "not a memo file (no header block)");
  }
  return TableFile(std::move(t));
}

const std::string& TableFile::path() const { return impl_->table->name(); }
const std::vector<Field>& TableFile::fields() const { return impl_->fields; }
std::uint32_t TableFile::record_count() const { return impl_->record_count; }
int TableFile::code_page() const { return impl_->code_page; }
int TableFile::version() const { return impl_->version; }
int TableFile::block_size() const { return impl_->block_size; }
int TableFile::key_field_count() const { return impl_->key_fields; }

RowCursor TableFile::Rows() const { return RowCursor(impl_); }

RowCursor::RowCursor(std::shared_ptr<const TableFile::Impl> table) : table_(std::move(table)) {}

bool RowCursor::Next() {
  const TableFile::Impl& t = *table_;
  if (!error_.empty()) throw FileFormatError(t.table->name(), error_);
  if (done_) return false;
  // The first call starts from first_block with a fresh visited table indexed by block number, 1
  // to total_blocks.
  if (!started_) {
    started_ = true;
    next_block_ = t.first_block;
    visited_.assign(static_cast<std::size_t>(t.total_blocks) + 1, false);
  }
  // True when the loaded block has no row left: after LoadBlock row_in_block_ is -1, so a block of
  // 3 rows serves rows 0, 1 and 2 and a block of 0 rows is skipped at once.
  while (row_in_block_ + 1 >= rows_in_block_) {
    if (next_block_ == 0) {
      done_ = true;
      block_ = {};
      row_in_block_ = rows_in_block_ = 0;
      // A chain that ends with a count other than the header's fails through Fail, so every later
      // Next reports the same fault.
      if (row_number_ != t.record_count) {
        Fail("the block chain holds " + std::to_string(row_number_) +
             " rows but the header states " + std::to_string(t.record_count));
      }
      return false;
    }
    LoadBlock(next_block_);
  }
  ++row_in_block_;
  ++row_number_;
  // A last block cut off by the end of the file is shorter than block_size; e.g. with record_size
  // 20, row 2 needs end = 6 + 3 * 20 = 66 bytes.
  const std::size_t end = 6 + static_cast<std::size_t>(row_in_block_ + 1) * t.record_size;
  if (end > block_.size()) {
    Fail("truncated: record " + std::to_string(row_in_block_ + 1) + " of block " +
         std::to_string(block_number_) + " lies beyond the end of the file");
  }
  return true;
}

void RowCursor::Fail(const std::string& what) {
  // A broken chain stays broken: every later call reports the same fault.
  error_ = what;
  done_ = true;
  block_ = {};
  row_in_block_ = rows_in_block_ = 0;
  throw FileFormatError(table_->table->name(), what);
}

void RowCursor::LoadBlock(int block) {
  const TableFile::Impl& t = *table_;
  const std::string from =
      block_number_ == 0 ? "the header" : "block " + std::to_string(block_number_);
  // Block numbers start at 1; a link of 0 ends the chain in Next and never reaches here.
  if (block < 1 || block > t.total_blocks) {
    Fail("bad block link: " + from + " leads to block " + std::to_string(block) +
         ", outside the table's " + std::to_string(t.total_blocks) + " blocks");
  }
  if (visited_[static_cast<std::size_t>(block)]) {
    Fail("bad block link: " + from + " leads back to block " + std::to_string(block) +
         " (a cycle)");
  }
  visited_[static_cast<std::size_t>(block)] = true;
  // Block n starts at header_size + (n - 1) * block_size, e.g. header 2048 and blocks of 2048
  // place block 3 at 6144.
  const std::uint64_t offset = static_cast<std::uint64_t>(t.header_size) +
                               static_cast<std::uint64_t>(block - 1) * t.block_size;
  const std::uint64_t file_size = t.table->size();
  if (offset + 6 > file_size) {
    Fail("truncated: block " + std::to_string(block) + " (linked from " + from +
         ") lies beyond the end of the file");
  }
  // Reads at most to the end of the file, so block_ may be shorter than block_size; Next checks
  // each record against block_.size().
  block_.resize(static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(t.block_size), file_size - offset)));
  t.table->ReadAt(offset, block_);
  // A negative offset means the block has no rows; otherwise offset 40 with record_size 20 means 3
  // rows.
  const int last_offset = static_cast<std::int16_t>(U16(block_.data(), 4));
  int rows = 0;
  if (last_offset >= 0) {
    if (last_offset % t.record_size != 0 || last_offset + t.record_size > t.block_size - 6) {
      Fail("block " + std::to_string(block) + " states the last-record offset " +
           std::to_string(last_offset) + ", which does not fit its records");
    }
    rows = last_offset / t.record_size + 1;
  }
  block_number_ = block;
  next_block_ = static_cast<int>(U16(block_.data(), 0));
  rows_in_block_ = rows;
  // -1 so the next ++row_in_block_ in Next selects row 0.
  row_in_block_ = -1;
}

std::string RowCursor::Where(std::size_t i) const {
  return "record " + std::to_string(row_number_) + ", field '" + table_->fields[i].name + "'";
}

paradox::Value RowCursor::Value(std::size_t i) const {
  const TableFile::Impl& t = *table_;
  // After Next has returned false or failed, done_ and the cleared counts make this test refuse
  // the call.
  if (row_in_block_ < 0 || row_in_block_ >= rows_in_block_ || done_) {
    throw std::out_of_range("RowCursor::Value without a current row");
  }
  if (i >= t.fields.size()) throw std::out_of_range("RowCursor::Value: no such field");
  // Records follow the 6-byte block header, each record_size bytes long.
  const char* record = block_.data() + 6 + static_cast<std::size_t>(row_in_block_) * t.record_size;
  return DecodeField(t, i, record, row_number_);
}

// Turns a failing text form into a FileFormatError that names the file, the record and the field.
paradox::Value RowCursor::CheckedValue(std::size_t i) const {
  paradox::Value value = Value(i);
  try {
    value.CheckTextForm();
  } catch (const Error& e) {
    throw FileFormatError(table_->table->name(), Where(i) + ": " + e.what());
  }
  return value;
}

std::string RowCursor::Text(std::size_t i, const TextOptions& options) const {
  return CheckedValue(i).ToText(options);
}

}  // namespace pdremo::paradox
