// Internal to the reader: what an open table keeps, shared by TableFile and its cursors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/paradox/byte_source.h"
#include "platform/paradox/table_file.h"

namespace pdremo::paradox {

struct TableFile::Impl {
  std::unique_ptr<ByteSource> table;
  std::unique_ptr<ByteSource> memo;  // null when no field keeps its values in the .MB file
  std::vector<Field> fields;
  std::vector<int> offsets;  // of each field in a record
  int record_size = 0;
  int header_size = 0;
  int block_size = 0;
  int total_blocks = 0;
  int first_block = 0;
  std::uint32_t record_count = 0;
  int code_page = 0;
  int version = 0;
  int key_fields = 0;
};

// Decodes field i of a record (record_size bytes). row and field name the value in errors.
// Throws pdremo::FileFormatError.
Value DecodeField(const TableFile::Impl& table, std::size_t i, const char* record,
                  std::uint64_t row);

// Little-endian reads from a buffer that the caller has checked to be long enough.
inline unsigned U8(const char* p, std::size_t at) { return static_cast<unsigned char>(p[at]); }
inline unsigned U16(const char* p, std::size_t at) { return U8(p, at) | U8(p, at + 1) << 8; }
inline std::uint32_t U32(const char* p, std::size_t at) {
  return U16(p, at) | static_cast<std::uint32_t>(U16(p, at + 2)) << 16;
}

}  // namespace pdremo::paradox
