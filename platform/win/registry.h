// HKEY_LOCAL_MACHINE as a 32-bit program of the served application sees it, through an
// accessor like the framework's registry object: one key open at a time, full access.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pdremo::win {

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens `key`, a path relative to HKEY_LOCAL_MACHINE with backslashes between components,
  // for full access, closing the key open before. With `can_create` a missing key is created
  // and written to the registry at once. Returns false when the key can be neither opened nor
  // created, which includes a registry that cannot be read or written. Key names match
  // without ASCII letter case. Throws Error naming the registry's file when it is larger than
  // any registry is; nothing else throws.
  virtual bool OpenKey(std::string_view key, bool can_create) = 0;

  // The text of the value `name` of the open key: of REG_SZ and REG_EXPAND_SZ the text up to
  // the first NUL, as stored (nothing expanded). Empty text when the value is missing or has
  // no data, and when no key is open. Throws Error "Invalid data type for '<name>'" for a
  // value of another type that has data.
  virtual std::string ReadString(std::string_view name) = 0;

  // Closes the open key, if any.
  virtual void CloseKey() = 0;
};

// HKEY_LOCAL_MACHINE as the hive "system.reg" of the Wine prefix folder `prefix`. A hive of a
// 64-bit prefix ("#arch=win64") keeps the keys of 32-bit programs below "Software" in
// "Software\Wow6432Node", where this registry reads and creates them. A created key is
// appended to the hive, which is replaced through a temporary file; every other byte stays.
// An open key reads the values the hive had when it was opened. A hive that is no regular file
// (a named pipe, a device) cannot be read; one larger than 64 MB is the error.
std::unique_ptr<Registry> MakePosixRegistry(std::string prefix);

// Forwards every call to another Registry, so that a test double overrides only what it needs.
class RegistryWrapper : public Registry {
 public:
  explicit RegistryWrapper(Registry* target) : target_(target) {}
  bool OpenKey(std::string_view key, bool can_create) override {
    return target_->OpenKey(key, can_create);
  }
  std::string ReadString(std::string_view name) override { return target_->ReadString(name); }
  void CloseKey() override { target_->CloseKey(); }

 private:
  Registry* target_;
};

}  // namespace pdremo::win
