// Helpers shared by the reader and writer tests: sample paths, a private temporary folder,
// whole-file reads and writes, and a table read as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/paradox/table_file.h"
#include "platform/paradox/table_writer.h"

namespace pdremo::paradox::testing {

// A file of the sample tables copied into tests/samples.
std::string Sample(const std::string& relative);

// A fresh folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Every row of a table, each value as Text() gives it (nullopt for NULL), in chain order.
using TextRow = std::vector<std::optional<std::string>>;
std::vector<TextRow> ReadAllText(const TableFile& table, const TextOptions& options = {});
std::vector<TextRow> ReadAllText(const std::string& path, const OpenOptions& options = {});

// Writer options with the given block size and code page.
WriterOptions Options(int block_size_kib, int code_page = 936);

// Little-endian u16 at offset of a byte string, read and written in place.
unsigned Get16(const std::string& bytes, std::size_t offset);
void Set16(std::string& bytes, std::size_t offset, unsigned value);

}  // namespace pdremo::paradox::testing
