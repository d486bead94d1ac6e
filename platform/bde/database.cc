/*
 * Implements the Database component. It registers with its session on construction and unregisters
 * on destruction, after closing. Open asks the session's driver for a connection to the alias,
 * with the login and password from the Params lines. transactions_ counts open transaction levels,
 * so Close can undo each one. The data sets attached to it are closed before the connection goes.
 */
#include "platform/bde/database.h"

#include <algorithm>

#include "platform/base/error.h"

namespace pdremo::bde {

Database::Database(Session& session) : session_(session) { session_.Register(this); }

Database::~Database() {
  Close();
  // Close runs first, so the data sets and transactions are gone before the session forgets this
  // database.
  session_.Unregister(this);
}

void Database::RequireClosed() const {
  if (Connected()) throw Error("Cannot perform this operation on an open database");
}

void Database::SetDatabaseName(std::string name) {
  RequireClosed();
  database_name_ = std::move(name);
}

void Database::SetAliasName(std::string alias) {
  RequireClosed();
  alias_name_ = std::move(alias);
}

void Database::Open() {
  if (Connected()) return;
  connection_ =
      session_.driver().Connect({alias_name_, Params.Value("USER NAME"), Params.Value("PASSWORD")});
}

void Database::Close() {
  // Closing a data set detaches it, so work on a copy.
  std::vector<DataSet*> open = data_sets_;
  for (DataSet* data_set : open) data_set->Close();
  data_sets_.clear();
  // The connection goes all the same; the engine drops what was not committed.
  for (; transactions_ > 0 && connection_; --transactions_) {
    if (Guarded([&] { connection_->Rollback(); })) break;
  }
  transactions_ = 0;
  connection_.reset();
}

void Database::StartTransaction() {
  // Connection() opens the database first when it is closed. The count rises only after Begin has
  // succeeded.
  Connection().Begin(odbc::Session::Undo::kStatement);
  ++transactions_;
}

void Database::Commit() {
  if (transactions_ == 0 || !connection_) throw Error("No transaction is active");
  // The level is counted off before Commit, so a commit that throws still ends that transaction.
  --transactions_;
  connection_->Commit();
}

void Database::Rollback() {
  if (transactions_ == 0 || !connection_) throw Error("No transaction is active");
  --transactions_;
  connection_->Rollback();
}

odbc::Session& Database::Connection() {
  Open();
  return *connection_;
}

void Database::AttachDataSet(DataSet* data_set) {
  // Attaching the same data set twice keeps only one entry.
  if (std::find(data_sets_.begin(), data_sets_.end(), data_set) == data_sets_.end()) {
    data_sets_.push_back(data_set);
  }
}

void Database::DetachDataSet(DataSet* data_set) {
  data_sets_.erase(std::remove(data_sets_.begin(), data_sets_.end(), data_set), data_sets_.end());
}

}  // namespace pdremo::bde
