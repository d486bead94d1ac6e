/*
 * Implements the test helpers. It builds sample paths under PDREMO_PARADOX_SAMPLES, makes a
 * temporary folder with mkdtemp that is removed on destruction, and reads and writes whole files
 * in binary. It also collects a table's rows as text and gets and sets little-endian 16-bit words
 * in place.
 */
#include "platform/paradox/tests/test_files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pdremo::paradox::testing {

std::string Sample(const std::string& relative) {
  return std::string(PDREMO_PARADOX_SAMPLES) + "/" + relative;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "paradox_test.XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in the buffer itself, so the created folder's name is read back
  // from pattern.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Uses the error_code overload so a failed removal is ignored instead of throwing from the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Reads through a stream buffer in binary, so NUL and CR bytes are kept unchanged.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The check follows the write, so a failed open or a short write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<TextRow> ReadAllText(const TableFile& table, const TextOptions& options) {
  std::vector<TextRow> rows;
  RowCursor cursor = table.Rows();
  while (cursor.Next()) {
    TextRow row;
    for (std::size_t i = 0; i < table.fields().size(); ++i) {
      // NULL is tested first, so Text is only asked for values that are present.
      if (cursor.Value(i).is_null()) {
        row.push_back(std::nullopt);
      } else {
        row.push_back(cursor.Text(i, options));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TextRow> ReadAllText(const std::string& path, const OpenOptions& options) {
  // The table lives only for this call; its rows are read with default TextOptions.
  return ReadAllText(TableFile::Open(path, options));
}

WriterOptions Options(int block_size_kib, int code_page) {
  WriterOptions options;
  options.block_size_kib = block_size_kib;
  options.code_page = code_page;
  return options;
}

unsigned Get16(const std::string& bytes, std::size_t offset) {
  // The unsigned char casts stop bytes of 0x80 and up from sign-extending. Bytes A8 03 read as
  // 0x03A8, which is 936. at() throws past the end.
  return static_cast<unsigned char>(bytes.at(offset)) |
         static_cast<unsigned char>(bytes.at(offset + 1)) << 8;
}

void Set16(std::string& bytes, std::size_t offset, unsigned value) {
  bytes.at(offset) = static_cast<char>(value & 0xFF);
  // Only the low 16 bits of value are stored.
  bytes.at(offset + 1) = static_cast<char>(value >> 8);
}

}  // namespace pdremo::paradox::testing
