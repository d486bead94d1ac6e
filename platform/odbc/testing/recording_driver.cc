/*
 * Implements the recording driver. RecordingDriver::Connect logs each connection in the shared
 * StatementLog, connects through the wrapped driver (a process-wide NullDriver when none is given)
 * and wraps the session in a RecordingSession. Each Execute, OpenCursor or InsertBatch first goes
 * through StatementLog::Record, which appends the record and throws the configured DatabaseError
 * when a rule selects it, so the target never sees that statement; otherwise the call is passed
 * on, and an OnUnwind guard marks the record failed when the target throws. OpenCursor answers
 * canned rows from the log before asking the target.
 */
#include "platform/odbc/testing/recording_driver.h"

#include <algorithm>

#include "platform/odbc/on_unwind.h"

namespace pdremo::odbc::testing {

namespace {

// Accepts every call and does nothing; its cursors have no columns and their first Fetch returns
// false.
class NullSession : public Session {
 public:
  void Execute(std::string_view) override {}
  std::unique_ptr<Cursor> OpenCursor(std::string_view) override {
    return std::make_unique<MemoryCursor>(CannedResult{});
  }
  void InsertBatch(std::string_view, std::span<const ValueType>,
                   std::span<const ValueRow>) override {}
  void Begin(Undo) override {}
  void Commit() override {}
  void Rollback() override {}
  EngineInfo Info() override { return {"Null", "\"", IdentifierCase::kMixed}; }
};

class RecordingSession : public SessionWrapper {
 public:
  RecordingSession(std::unique_ptr<Session> target, StatementLog& log, std::string channel,
                   int connection, std::string dsn)
      : SessionWrapper(std::move(target)),
        log_(log),
        channel_(std::move(channel)),
        connection_(connection),
        dsn_(std::move(dsn)) {}

  void Execute(std::string_view statement) override {
    Pass(StatementKind::kExecute, statement, 0, [&] { SessionWrapper::Execute(statement); });
  }

  std::unique_ptr<Cursor> OpenCursor(std::string_view statement) override {
    std::unique_ptr<Cursor> cursor;
    Pass(StatementKind::kOpen, statement, 0, [&] {
      // Looked up inside pass_on, after Record, so a canned statement is still recorded and can
      // still be failed by a rule.
      if (const CannedResult* answer = log_.Answer(statement)) {
        cursor = std::make_unique<MemoryCursor>(*answer);
      } else {
        cursor = SessionWrapper::OpenCursor(statement);
      }
    });
    return cursor;
  }

  void InsertBatch(std::string_view statement, std::span<const ValueType> types,
                   std::span<const ValueRow> rows) override {
    // The row count goes into the record; the values themselves are not kept.
    Pass(StatementKind::kBatch, statement, rows.size(),
         [&] { SessionWrapper::InsertBatch(statement, types, rows); });
  }

 private:
  template <typename Fn>
  void Pass(StatementKind kind, std::string_view text, std::size_t rows, Fn&& pass_on) {
    // failed starts false; Record sets it from the rules.
    RecordedStatement record{channel_, connection_, dsn_, kind, std::string(text), rows, false};
    // When a rule selects the statement, Record throws here, before the guard exists and before
    // pass_on runs.
    std::size_t index = log_.Record(std::move(record));
    // Keeps an index rather than a pointer, since later pushes into statements_ can reallocate it.
    OnUnwind mark([&] { log_.MarkFailed(index); });
    pass_on();
  }

  StatementLog& log_;
  std::string channel_;
  int connection_;
  std::string dsn_;
};

}  // namespace

std::vector<std::string> StatementLog::Texts() const {
  std::vector<std::string> texts;
  for (const RecordedStatement& s : statements_) texts.push_back(s.text);
  return texts;
}

std::vector<std::string> StatementLog::Texts(std::string_view channel) const {
  std::vector<std::string> texts;
  for (const RecordedStatement& s : statements_) {
    if (s.channel == channel) texts.push_back(s.text);
  }
  return texts;
}

// Rules, canned answers and connection_count_ stay, so connection numbers keep rising after a
// Clear while statement numbers for FailNth restart at 1.
void StatementLog::Clear() {
  statements_.clear();
  connections_.clear();
}

void StatementLog::FailText(std::string text) { fail_texts_.push_back(std::move(text)); }
void StatementLog::FailWhen(Predicate predicate) {
  fail_predicates_.push_back(std::move(predicate));
}
void StatementLog::FailNth(std::size_t n) { fail_numbers_.push_back(n); }
void StatementLog::FailConnect(std::function<bool(const ConnectionAttributes&)> predicate) {
  fail_connects_.push_back(std::move(predicate));
}

void StatementLog::SetFailure(std::string message, std::string sqlstate, long native_code) {
  // An empty message selects the default text built in Throw.
  failure_message_ = std::move(message);
  failure_sqlstate_ = std::move(sqlstate);
  failure_native_ = native_code;
}

void StatementLog::AnswerRows(std::string text, CannedResult result) {
  answers_.emplace_back(std::move(text), std::move(result));
}

const CannedResult* StatementLog::Answer(std::string_view text) const {
  // Linear scan; when a text was registered twice, the first answer wins.
  for (const auto& [answer_text, result] : answers_) {
    if (answer_text == text) return &result;
  }
  return nullptr;
}

// Predicates see the record before it is appended, with failed still false.
bool StatementLog::ShouldFail(const RecordedStatement& statement) const {
  if (std::find(fail_texts_.begin(), fail_texts_.end(), statement.text) != fail_texts_.end()) {
    return true;
  }
  // The number this statement will get: with 2 already recorded it becomes 3, matching FailNth(3).
  std::size_t number = statements_.size() + 1;
  if (std::find(fail_numbers_.begin(), fail_numbers_.end(), number) != fail_numbers_.end()) {
    return true;
  }
  return std::any_of(fail_predicates_.begin(), fail_predicates_.end(),
                     [&](const Predicate& p) { return p(statement); });
}

void StatementLog::Throw(const std::string& text) const {
  throw DatabaseError(failure_message_.empty() ? "simulated failure: " + text : failure_message_,
                      failure_sqlstate_, failure_native_);
}

std::size_t StatementLog::Record(RecordedStatement statement) {
  bool fail = ShouldFail(statement);
  statement.failed = fail;
  // Appended before throwing, so a statement failed by a rule still appears in the log.
  statements_.push_back(std::move(statement));
  if (fail) Throw(statements_.back().text);
  return statements_.size() - 1;
}

void StatementLog::MarkFailed(std::size_t index) {
  // An index past the end, as after a Clear, is ignored.
  if (index < statements_.size()) statements_[index].failed = true;
}

void StatementLog::MarkConnectionFailed(int number) {
  for (RecordedConnection& c : connections_) {
    if (c.number == number) c.failed = true;
  }
}

int StatementLog::RecordConnection(RecordedConnection connection) {
  // Numbered before the rules are checked, so a failed Connect still uses up a number.
  connection.number = ++connection_count_;
  connection.failed = std::any_of(fail_connects_.begin(), fail_connects_.end(),
                                  [&](const auto& p) { return p(connection.attributes); });
  connections_.push_back(connection);
  if (connection.failed) {
    throw DatabaseError(
        "simulated connection failure (data source \"" + connection.attributes.dsn + "\")", "08001",
        0);
  }
  return connection.number;
}

bool MemoryCursor::Fetch() {
  // Once past the end, row_ is emptied and every later call returns false as well.
  if (next_ >= result_.rows.size()) {
    row_.clear();
    return false;
  }
  row_ = result_.rows[next_++];
  return true;
}

std::unique_ptr<Session> NullDriver::Connect(const ConnectionAttributes&) {
  return std::make_unique<NullSession>();
}

namespace {
NullDriver& SharedNullDriver() {
  // One NullDriver shared by every RecordingDriver built without a target; it lives until exit.
  static NullDriver driver;
  return driver;
}
}  // namespace

RecordingDriver::RecordingDriver(StatementLog& log, std::string channel, Driver* target)
    : DriverWrapper(target ? target : &SharedNullDriver()),
      log_(log),
      channel_(std::move(channel)) {}

std::unique_ptr<Session> RecordingDriver::Connect(const ConnectionAttributes& attributes) {
  // Recorded before connecting; when a rule selects it, this throws and the target's Connect never
  // runs.
  int number = log_.RecordConnection({channel_, 0, attributes, false});
  std::unique_ptr<Session> target;
  try {
    target = DriverWrapper::Connect(attributes);
  } catch (...) {
    // Marks the record of an engine failure, then rethrows the original exception unchanged.
    log_.MarkConnectionFailed(number);
    throw;
  }
  return std::make_unique<RecordingSession>(std::move(target), log_, channel_, number,
                                            attributes.dsn);
}

}  // namespace pdremo::odbc::testing
