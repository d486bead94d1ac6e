// Reader of table files (.DB, format versions 3.0 to 7) with their memo files (.MB).
//
// Rows are read in the order of the table's block chain, one block at a time, so a large
// table is never held in memory; a memo or blob value is read from the .MB file only when
// it is asked for. Every offset and length taken from a file is checked against the file
// before it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/paradox/byte_source.h"
#include "platform/paradox/value.h"

namespace pdremo::paradox {

struct Field {
  std::string name;  // UTF-8
  FieldType type;
  // The size that the table declares: the width in bytes of alpha and bytes fields, the
  // number of decimals of a BCD field, the leader length + 10 of a memo or blob field, and
  // the fixed width of every other type.
  int size;
  // Bytes that the field takes in a record (17 for BCD, else size).
  int width() const { return type == FieldType::kBcd ? 17 : size; }
};

struct OpenOptions {
  // Code page of the text of a table that names none (format 3.x) or names 0.
  int default_code_page = 936;
};

// Opens the memo file of a table on demand; returns nullptr when the table has none.
using MemoOpener = std::function<std::unique_ptr<ByteSource>()>;

class RowCursor;

class TableFile {
 public:
  // Opens path and, when the table has memo or blob fields, the .MB file beside it (found
  // whatever the letter case of its extension). Reads and checks the header; reads no rows.
  // Throws pdremo::Error when a file cannot be opened or read, and pdremo::FileFormatError
  // naming the file when it is not a table file, is truncated or corrupt, is encrypted, uses
  // a code page that is not supported, or lacks its .MB file.
  static TableFile Open(const std::string& path, const OpenOptions& options = {});
  // The same over any sources; table->name() names the table in errors.
  static TableFile Open(std::unique_ptr<ByteSource> table, const MemoOpener& open_memo,
                        const OpenOptions& options = {});

  TableFile(TableFile&&) noexcept;
  TableFile& operator=(TableFile&&) noexcept;
  ~TableFile();

  const std::string& path() const;
  const std::vector<Field>& fields() const;
  // The number of records that the header states; reading all rows checks it.
  std::uint32_t record_count() const;
  // The code page that text is converted from.
  int code_page() const;
  // The version byte: 3 = 3.0, 4 = 3.5, 5..9 = 4.x, 10..11 = 5.x, 12 = 7.
  int version() const;
  // Block size in bytes.
  int block_size() const;
  // Number of leading fields that form the primary key (0 for an unkeyed table).
  int key_field_count() const;

  // A cursor before the first row. Cursors are independent of each other and of later moves
  // of this object, but share its files: use them on one thread.
  RowCursor Rows() const;

  struct Impl;

 private:
  explicit TableFile(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

class RowCursor {
 public:
  // Moves to the next row; false after the last one (and on every later call). Reads the next
  // block of the chain when the current one is done. Throws pdremo::FileFormatError naming
  // the table file when a block link leads outside the file or back into the chain, a record
  // lies beyond the end of the file, or the chain ends holding another number of rows than
  // the header states; pdremo::Error when the file cannot be read.
  bool Next();

  // The value of field i (in fields() order) of the current row, decoded at this call; a
  // memo or blob value is read from the .MB file now. Text is converted to UTF-8 from the
  // table's code page. Graphic and OLE values lose their 8-byte type prefix. Throws
  // pdremo::FileFormatError naming the file (the .MB file for a blob), the record ("record 3,
  // field 'name': ...", counted from 1 in chain order) and the field when the stored value is
  // corrupt, and std::out_of_range when there is no current row or no field i.
  paradox::Value Value(std::size_t i) const;

  // Value(i), refused when it has no text form (Value::CheckTextForm): throws
  // pdremo::FileFormatError naming the file, the record and the field with the reason, as
  // "record 1, field 'kssj': Time 24:00:00.000 is outside the day", and what Value throws.
  paradox::Value CheckedValue(std::size_t i) const;

  // CheckedValue(i).ToText(options). Throws what CheckedValue throws, and std::logic_error for
  // NULL.
  std::string Text(std::size_t i, const TextOptions& options = {}) const;

  // 1-based number of the current row in chain order; 0 before the first.
  std::uint64_t row_number() const { return row_number_; }

 private:
  friend class TableFile;
  explicit RowCursor(std::shared_ptr<const TableFile::Impl> table);
  void LoadBlock(int block);
  [[noreturn]] void Fail(const std::string& what);
  std::string Where(std::size_t i) const;

  std::shared_ptr<const TableFile::Impl> table_;
  std::vector<char> block_;    // the current block, as far as it lies inside the file
  std::vector<bool> visited_;  // blocks of the chain read so far, for cycle detection
  int block_number_ = 0;       // 0 before the first block
  int next_block_ = 0;
  int rows_in_block_ = 0;
  int row_in_block_ = -1;
  std::uint64_t row_number_ = 0;
  bool started_ = false;
  bool done_ = false;
  std::string error_;  // the fault that broke the chain, reported again by every Next
};

}  // namespace pdremo::paradox
