// Test support for the loader and the data update: small table files, and the steps that the
// form sends to the engine in a form that reads as the loader's algorithm.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/odbc/testing/recording_driver.h"
#include "platform/paradox/table_writer.h"
#include "platform/paradox/value.h"

namespace pdremo::testing {

using TableRows = std::vector<std::vector<paradox::Value>>;

// Writes a table file (code page 936) with its memo file when a field needs one, replacing
// existing files.
void WriteTableFile(const std::filesystem::path& path,
                    const std::vector<paradox::FieldSpec>& fields, const TableRows& rows);

// Cuts the table file short inside its first data block, so that reading it fails.
void TruncateTableFile(const std::filesystem::path& path);

// A recorded statement as a step: "probe: <text>" and "run: <text>" for the statement channel
// (its lines joined by " | ", the CR LF after each line dropped), "ado: <first line>" for the
// ADO connection, and "copy: <table>" for a table-file copy. A copy is known by its CREATE
// TABLE (the channel's texts always end in CR LF, a copy's never do); its other statements
// make no step (nullopt).
std::optional<std::string> StepOf(const odbc::testing::RecordedStatement& statement);

// The steps of the recorded statements from number `from` on.
std::vector<std::string> Steps(const odbc::testing::StatementLog& log, std::size_t from = 0);

}  // namespace pdremo::testing
