// ADO (OLE DB) connection strings: "key=value;" pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdremo::ado {

// The pairs of an OLE DB connection string, in their order: keys trimmed, "==" in a key read
// as "="; values trimmed, or taken between double or single quotes with the quote doubled
// inside; braces are plain characters. Empty pairs (";;") are skipped. Throws Error for a key
// without "=", an unterminated quote, or text after a closing quote.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(std::string_view text);

// The value of the key (ASCII letter case ignored) in the parsed pairs: the last occurrence,
// except for "Provider", where the first counts; std::nullopt when missing.
std::optional<std::string> ConnectionStringValue(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view key);

// A value as it goes into a connection string so that it reads back as itself and adds no
// pair: a value holding ';', '=', a quote or a leading or trailing blank is put between double
// quotes with every double quote doubled; any other value is returned as it is.
std::string QuoteConnectionStringValue(std::string_view value);

}  // namespace pdremo::ado
