// Hive text in; checks that parsing never fails other than by FileFormatError, that every key
// and value it reports can be looked up, and that appending a key keeps every byte and every
// value and makes the key found by a new parse.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/win/fuzz/check.h"
#include "platform/win/hive.h"

using pdremo::win::Hive;
using pdremo::win::HiveValue;

namespace {

struct Snapshot {
  std::string key;
  std::string name;
  HiveValue value;
};

std::vector<Snapshot> Values(const Hive& hive) {
  std::vector<Snapshot> values;
  for (const std::string& key : hive.Keys()) {
    FUZZ_CHECK(hive.HasKey(key));
    for (const std::string& name : hive.ValueNames(key)) {
      const std::optional<HiveValue> value = hive.FindValue(key, name);
      FUZZ_CHECK(value.has_value());
      pdremo::win::TextOfStringData(value->data);
      values.push_back(Snapshot{key, name, *value});
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<Hive> hive;
  try {
    hive = Hive::Parse(text, "fuzz.reg");
  } catch (const pdremo::FileFormatError&) {
    return 0;
  }
  FUZZ_CHECK(hive->text() == text);
  const std::vector<Snapshot> before = Values(*hive);
  const std::vector<std::string> keys = hive->Keys();

  // A new key below an existing one, with characters that need escapes.
  const std::string key =
      (keys.empty() ? std::string("Software") : keys.front()) + "\\New [x]\\\x01\"\xE4\xB8\xAD";
  if (hive->HasKey(key)) return 0;
  hive->AddKey(key, 1700000000);
  FUZZ_CHECK(hive->HasKey(key));
  FUZZ_CHECK(hive->text().compare(0, text.size(), text) == 0);

  const Hive again = Hive::Parse(hive->text(), "fuzz.reg");
  FUZZ_CHECK(again.HasKey(key));
  FUZZ_CHECK(again.win64() == hive->win64());
  FUZZ_CHECK(again.Keys().size() == keys.size() + 1);
  for (const Snapshot& old : before) {
    const std::optional<HiveValue> value = again.FindValue(old.key, old.name);
    FUZZ_CHECK(value && value->type == old.value.type && value->data == old.value.data);
  }
  return 0;
}
