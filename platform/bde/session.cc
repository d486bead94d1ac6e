/*
 * Keeps the Database components registered with the session, finds one by its name with ASCII
 * letter case ignored, and hands statements for any other name to the folder reader. Databases add
 * and remove themselves through Register and Unregister.
 */
#include "platform/bde/session.h"

#include <algorithm>
#include <cctype>

#include "platform/bde/database.h"
#include "platform/bde/names.h"

namespace pdremo::bde {

// Lengths must match before any character is compared; the casts keep bytes above 127 from
// reaching tolower as negative values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Searches in registration order, so of two databases with the same name, the one registered first
// is found.
Database* Session::FindDatabase(std::string_view name) const {
  for (Database* database : databases_) {
    if (SameName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

std::unique_ptr<odbc::Cursor> Session::OpenOnFolder(const std::string& folder,
                                                    const std::string& statement) const {
  if (!folder_reader_) {
    throw Error("No database named '" + folder + "' and no reader of table files is set");
  }
  return folder_reader_(folder, statement);
}

void Session::Register(Database* database) { databases_.push_back(database); }

void Session::Unregister(Database* database) {
  // Removes every entry equal to the pointer; an unregistered pointer leaves the list unchanged.
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

}  // namespace pdremo::bde
