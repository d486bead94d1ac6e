// Forwarding bases for test doubles: every call goes to the wrapped instance, so a double
// overrides only the calls it cares about.
#pragma once

#include <memory>

#include "platform/odbc/session.h"

namespace pdremo::odbc {

class SessionWrapper : public Session {
 public:
  explicit SessionWrapper(std::unique_ptr<Session> target) : target_(std::move(target)) {}

  Session* target() const { return target_.get(); }

  void Execute(std::string_view statement) override { target_->Execute(statement); }
  std::unique_ptr<Cursor> OpenCursor(std::string_view statement) override {
    return target_->OpenCursor(statement);
  }
  void InsertBatch(std::string_view statement, std::span<const ValueType> types,
                   std::span<const ValueRow> rows) override {
    target_->InsertBatch(statement, types, rows);
  }
  void Begin(Undo undo) override { target_->Begin(undo); }
  void Commit() override { target_->Commit(); }
  void Rollback() override { target_->Rollback(); }
  EngineInfo Info() override { return target_->Info(); }

 private:
  std::unique_ptr<Session> target_;
};

// Does not own the wrapped driver: a test keeps the real driver and wraps it.
class DriverWrapper : public Driver {
 public:
  explicit DriverWrapper(Driver* target) : target_(target) {}

  Driver* target() const { return target_; }

  std::unique_ptr<Session> Connect(const ConnectionAttributes& attributes) override {
    return target_->Connect(attributes);
  }

 private:
  Driver* target_;
};

}  // namespace pdremo::odbc
