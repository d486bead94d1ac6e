// A recording database driver for tests: it records every statement text as it reaches the
// engine, in order, with the channel and connection it went through, and fails chosen
// statements with a DatabaseError. It wraps a real driver, or stands alone answering every
// statement with success and empty results.
//
//   StatementLog log;
//   RecordingDriver ado(log, "ado", &RealDriver());   // or RecordingDriver ado(log, "ado");
//   RecordingDriver bde(log, "bde", &RealDriver());
//   log.FailText("alter table users add ver1  varchar(1) ");
//   ... run the code under test with ado and bde as its drivers ...
//   EXPECT_EQ(log.Texts("bde"), (std::vector<std::string>{...}));
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/session.h"
#include "platform/odbc/wrapper.h"

namespace pdremo::odbc::testing {

enum class StatementKind { kExecute, kOpen, kBatch };

struct RecordedStatement {
  std::string channel;  // the recording driver's channel name
  int connection = 0;   // number of the connection in the log, 1 for the first Connect
  std::string dsn;      // the data source of that connection
  StatementKind kind = StatementKind::kExecute;
  std::string text;      // exactly as it was passed on
  std::size_t rows = 0;  // kBatch: rows inserted
  bool failed = false;   // failed by a rule of the log or by the engine
};

struct RecordedConnection {
  std::string channel;
  int number = 0;
  ConnectionAttributes attributes;
  bool failed = false;
};

// A result answered in place of the engine (AnswerRows).
struct CannedResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Field>> rows;
};

// What the recording drivers of one test share: the record and the failure rules.
class StatementLog {
 public:
  using Predicate = std::function<bool(const RecordedStatement&)>;

  const std::vector<RecordedStatement>& statements() const { return statements_; }
  const std::vector<RecordedConnection>& connections() const { return connections_; }
  // Every recorded text in order; or those of one channel.
  std::vector<std::string> Texts() const;
  std::vector<std::string> Texts(std::string_view channel) const;
  // Forgets the recorded statements and connections; the rules stay.
  void Clear();

  // Rules; a statement that a rule selects is recorded (failed) and not passed on.
  // Every statement with exactly this text.
  void FailText(std::string text);
  // Every statement that the predicate accepts (it sees the record being made).
  void FailWhen(Predicate predicate);
  // The statement that becomes number n (1-based) of statements().
  void FailNth(std::size_t n);
  // Every Connect whose attributes the predicate accepts.
  void FailConnect(std::function<bool(const ConnectionAttributes&)> predicate);
  // The error that failing rules raise: by default "simulated failure: <text>", "HY000", 0.
  void SetFailure(std::string message, std::string sqlstate, long native_code);

  // OpenCursor of exactly this text answers these rows instead of passing the statement on
  // (it is recorded all the same).
  void AnswerRows(std::string text, CannedResult result);

  // Used by the recording sessions: Record appends the record and throws when a rule selects
  // it, else returns its index; MarkFailed flags a record whose engine call failed.
  std::size_t Record(RecordedStatement statement);
  void MarkFailed(std::size_t index);
  const CannedResult* Answer(std::string_view text) const;
  // Appends the record with its number, or throws when a rule selects it.
  int RecordConnection(RecordedConnection connection);
  void MarkConnectionFailed(int number);

 private:
  bool ShouldFail(const RecordedStatement& statement) const;
  [[noreturn]] void Throw(const std::string& text) const;

  std::vector<RecordedStatement> statements_;
  std::vector<RecordedConnection> connections_;
  int connection_count_ = 0;
  std::vector<std::string> fail_texts_;
  std::vector<Predicate> fail_predicates_;
  std::vector<std::size_t> fail_numbers_;
  std::vector<std::function<bool(const ConnectionAttributes&)>> fail_connects_;
  std::vector<std::pair<std::string, CannedResult>> answers_;
  std::string failure_message_;
  std::string failure_sqlstate_ = "HY000";
  long failure_native_ = 0;
};

// A cursor over rows held in memory.
class MemoryCursor : public Cursor {
 public:
  explicit MemoryCursor(CannedResult result) : result_(std::move(result)) {}
  const std::vector<std::string>& ColumnNames() const override { return result_.columns; }
  bool Fetch() override;
  const std::vector<Field>& Row() const override { return row_; }

 private:
  CannedResult result_;
  std::size_t next_ = 0;
  std::vector<Field> row_;
};

// Stands in for an engine: every statement succeeds; OpenCursor gives a result with no
// columns and no rows; Info answers "Null".
class NullDriver : public Driver {
 public:
  std::unique_ptr<Session> Connect(const ConnectionAttributes& attributes) override;
};

class RecordingDriver : public DriverWrapper {
 public:
  // Records into `log` under `channel`; passes on to `target`, or to a NullDriver when null.
  RecordingDriver(StatementLog& log, std::string channel, Driver* target = nullptr);

  std::unique_ptr<Session> Connect(const ConnectionAttributes& attributes) override;

 private:
  StatementLog& log_;
  std::string channel_;
};

}  // namespace pdremo::odbc::testing
