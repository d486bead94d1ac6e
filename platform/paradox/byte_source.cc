/*
 * Implements the in-memory ByteSource, which owns its name and its bytes and serves positioned
 * reads from them. A read that reaches past the end throws instead of returning short.
 */
#include "platform/paradox/byte_source.h"

#include <string>

#include "platform/base/error.h"

namespace pdremo::paradox {
namespace {

class MemorySource : public ByteSource {
 public:
  MemorySource(std::string name, std::string bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}

  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return bytes_.size(); }

  void ReadAt(std::uint64_t offset, std::span<char> out) override {
    // Checking the offset first and then comparing the length with size minus offset avoids the
    // overflow of offset + length. For size 10, reading 3 bytes at offset 8 throws (3 > 2), while
    // reading 0 bytes at offset 10 passes.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
      throw Error(name_ + ": read of " + std::to_string(out.size()) + " bytes at offset " +
                  std::to_string(offset) + " lies beyond the end of the file");
    }
    bytes_.copy(out.data(), out.size(), static_cast<std::size_t>(offset));
  }

 private:
  std::string name_;
  std::string bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeMemorySource(std::string name, std::string bytes) {
  return std::make_unique<MemorySource>(std::move(name), std::move(bytes));
}

}  // namespace pdremo::paradox
