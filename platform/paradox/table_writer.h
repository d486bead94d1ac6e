// Writer of table files (format 7, unkeyed) for test fixtures and the sample-installation
// builder. Rows stream to disk one block at a time; memo and binary values that do not fit
// their field's leader go to the .MB file beside the table, one value per block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/paradox/value.h"

namespace pdremo::paradox {

struct FieldSpec {
  std::string name;  // UTF-8, stored in the table's code page
  FieldType type;
  // Alpha: width in bytes (1..255). Memo: leader length + 10 (11..250); binary: leader
  // length + 10 (10..250). Other types have a fixed size: 0 or that size.
  int size = 0;
};

struct WriterOptions {
  int code_page = 936;     // 936, 1252, 437, 850, 865 or 866
  int block_size_kib = 2;  // 1..32
  std::string table_name;  // stored in the header; the file name when empty
};

class TableWriter {
 public:
  // Creates path, and the .MB file beside it when a field is a memo or binary field
  // (extension in the letter case of path's own), replacing existing files. Field types:
  // A, N, $, S, I, +, L, D, T, @, M, B. Throws pdremo::Error naming the file for a field
  // list that cannot be stored (type, size, name not in the code page, too many fields,
  // records wider than a block) and when a file cannot be written.
  static TableWriter Create(const std::string& path, const std::vector<FieldSpec>& fields,
                            const WriterOptions& options = {});

  TableWriter(TableWriter&&) noexcept;
  TableWriter& operator=(TableWriter&&) noexcept;
  // A table that was not finished is removed (with its .MB file): it is incomplete.
  ~TableWriter();

  // Appends one row, a value per field in order; NULL is Value(). The kinds that each type
  // takes: A, M text (an empty text is stored as NULL); N, $ double or integer; S, I, +
  // integer; L bool; D date; T time; @ timestamp; B bytes. Throws pdremo::Error naming the
  // file, and writes nothing, when the row does not fit: wrong count or kind, text not in
  // the code page or wider than the field, text holding a NUL, a number out of the type's
  // range (the smallest value of S, I and + is not storable), a time outside the day.
  // Throws pdremo::Error on a write failure.
  void AddRow(const std::vector<Value>& row);

  // Writes the final header. Throws pdremo::Error on a write failure.
  void Finish();

  struct Impl;

 private:
  explicit TableWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pdremo::paradox
