// The database session of the BDE-style components: it knows the Database components by their
// DatabaseName and the driver that opens them, and where a query whose database name names no
// Database component (a folder of table files) is opened.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/session.h"

namespace pdremo::bde {

class Database;

// Opens a statement on a folder of table files ("select * from alldatabase" on a folder reads
// <folder>/alldatabase.DB). Gets the database name as the query holds it and the statement
// text as it is sent; returns the result or throws.
using FolderReader = std::function<std::unique_ptr<odbc::Cursor>(const std::string& folder,
                                                                 const std::string& statement)>;

// Where a path of the components lies on this host (a table file's name, a folder of table
// files); the path itself when none is set.
using PathResolver = std::function<std::string(std::string_view path)>;

// Must outlive every Database and Query made on it.
class Session {
 public:
  explicit Session(odbc::Driver& driver) : driver_(driver) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  odbc::Driver& driver() const { return driver_; }

  // The Database component with this DatabaseName (ASCII letter case ignored), or nullptr.
  Database* FindDatabase(std::string_view name) const;

  void SetFolderReader(FolderReader reader) { folder_reader_ = std::move(reader); }
  void SetPathResolver(PathResolver resolver) { path_resolver_ = std::move(resolver); }
  std::string HostPath(std::string_view path) const {
    return path_resolver_ ? path_resolver_(path) : std::string(path);
  }
  // Opens the statement on the folder through the folder reader. Throws Error when no folder
  // reader is set, and whatever the reader throws.
  std::unique_ptr<odbc::Cursor> OpenOnFolder(const std::string& folder,
                                             const std::string& statement) const;

  // Called by Database's constructor and destructor.
  void Register(Database* database);
  void Unregister(Database* database);

 private:
  odbc::Driver& driver_;
  std::vector<Database*> databases_;
  FolderReader folder_reader_;
  PathResolver path_resolver_;
};

}  // namespace pdremo::bde
