/*
 * Builds small table files for tests, cuts one short, and turns a recorded statement log into
 * readable step strings. StepOf sorts one statement by its channel, its ending and its leading
 * text; Steps applies it from an index on and keeps only the statements that give a step.
 */
#include "migration/tests/table_files.h"

namespace pdremo::testing {

void WriteTableFile(const std::filesystem::path& path,
                    const std::vector<paradox::FieldSpec>& fields, const TableRows& rows) {
  paradox::TableWriter writer = paradox::TableWriter::Create(path.string(), fields);
  for (const std::vector<paradox::Value>& row : rows) writer.AddRow(row);
  writer.Finish();
}

void TruncateTableFile(const std::filesystem::path& path) {
  // The header of a small table takes the first 2,048 bytes; its records follow.
  std::filesystem::resize_file(path, 2048 + 16);
}

std::optional<std::string> StepOf(const odbc::testing::RecordedStatement& statement) {
  std::string text = statement.text;
  // The ado channel is checked first, so its texts become ado steps even when they end in CR LF.
  // With no CR LF, find gives npos and the whole text is kept.
  if (statement.channel == "ado") return "ado: " + text.substr(0, text.find("\r\n"));
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
    // Each search starts over from the front, which is fine because the " | " put in holds no CR
    // LF. For example, "a\r\nb\r\n" becomes "a | b".
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) {
      text.replace(at, 2, " | ");
    }
    return (statement.kind == odbc::testing::StatementKind::kOpen ? "probe: " : "run: ") + text;
  }
  if (text.starts_with("CREATE TABLE \"")) {
    // The table name starts at offset 14, just after the opening quote, and runs to the next
    // quote.
    return "copy: " + text.substr(14, text.find('"', 14) - 14);
  }
  return std::nullopt;
}

std::vector<std::string> Steps(const odbc::testing::StatementLog& log, std::size_t from) {
  std::vector<std::string> steps;
  const auto& statements = log.statements();
  for (std::size_t i = from; i < statements.size(); ++i) {
    if (std::optional<std::string> step = StepOf(statements[i])) steps.push_back(*step);
  }
  return steps;
}

}  // namespace pdremo::testing
