#include "tools/sample.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "platform/base/encoding.h"
#include "platform/base/error.h"
#include "tools/sqlite.h"

namespace pdremo::tools {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw Error("cannot write " + path.string());
}

// GBK bytes of the lines, each ended by CR LF.
std::string GbkLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return FromUtf8(text, 936);
}

// The UTF-16 code units of UTF-8 text (the text is the sample's own, so it is valid).
std::vector<unsigned> Utf16Units(const std::string& utf8) {
  std::vector<unsigned> units;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      units.push_back(0xD800 + ((code - 0x10000) >> 10));
      units.push_back(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units.push_back(code);
    }
  }
  return units;
}

// A hive string as Wine writes it: backslash and quote escaped, every UTF-16 code unit above
// 127 as \x followed by its hex digits.
std::string HiveString(const std::string& utf8) {
  std::string out;
  for (unsigned unit : Utf16Units(utf8)) {
    if (unit == '\\' || unit == '"') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit > 127) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\x%04x", unit);
      out += escape;
    } else {
      out += static_cast<char>(unit);
    }
  }
  return out;
}

// The host folder of a path on drive C ("C:\App\" -> <prefix>/drive_c/App).
fs::path HostFolder(const fs::path& drive_c, const std::string& windows_path) {
  if (windows_path.size() < 3 || (windows_path[0] != 'C' && windows_path[0] != 'c') ||
      windows_path[1] != ':' || windows_path[2] != '\\') {
    throw Error("the application folder must lie on drive C: " + windows_path);
  }
  fs::path folder = drive_c;
  std::string part;
  for (char c : windows_path.substr(3) + "\\") {
    if (c == '\\') {
      if (!part.empty()) folder /= part;
      part.clear();
    } else {
      part += c;
    }
  }
  return folder;
}

void WritePrefix(const fs::path& prefix, const std::string& app_path) {
  fs::create_directories(prefix / "drive_c");
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  WriteFile(prefix / "system.reg",
            "WINE REGISTRY Version 2\n"
            ";; All keys relative to \\\\Machine\n"
            "\n"
            "#arch=win32\n"
            "\n"
            "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1700000000\n"
            "#time=1da1b2c3d4e5f60\n"
            "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n"
            "\n"
            "[Software\\\\Varnel\\\\Brenq\\\\Pelt] 1700000000\n"
            "#time=1da1b2c3d4e5f60\n"
            "\"apppath\"=\"" +
                HiveString(app_path) +
                "\"\n"
                "\"version\"=\"Vbrenq.12.03.01\"\n");
}

// The application folder as the previous version left it.
void WriteApplicationFolder(const fs::path& app, const AccountSet& main,
                            const std::vector<AccountSet>& sets) {
  fs::create_directories(app);
  WriteFile(
      app / "kvt.ini",
      GbkLines({"[配置数据库]", "qdr11gz=" + main.dsn, "qdr_pelthz=" + main.dsn, "sa=" + main.login,
                "password=" + main.password, "", "[单位信息]", "单位名称=城关镇中心小学",
                "version=Vbrenq.12.03.01", "", "[打印设置]", "纸张=A4", "边距=10"}));
  WriteFile(app / "LoadInfo.ini", GbkLines({"[登录]", "上次用户=admin"}));
  WriteCatalogue(app / "alldatabase.DB", sets);
  // Old versions of some of the files that the upgrade replaces, and files it leaves alone.
  for (const char* name : {"Pdorvek.exe", "pnalu.exe", "P_wexo_MAIN.exe", "VLQM.xml", "pic.rar",
                           "lsexcel.rar", "分类目录表.rar", "JYZB_QX.txt"}) {
    WriteFile(app / name, std::string("old ") + name + " 12.03.01\n");
  }
  WriteFile(app / "Pdorvek.ini", "[Window]\nLeft=0\n");
  WriteFile(app / "说明.txt", GbkLines({"旧版本说明"}));
  WriteFile(app / "pic" / "logo.jpg", "old logo\n");
  WriteFile(app / "pic" / "资产" / "照片1.jpg", "photo\n");
  WriteFile(app / "pic" / ".thumbs", "hidden\n");
  fs::permissions(app / "pic" / "资产" / "照片1.jpg",
                  fs::perms::owner_read | fs::perms::group_read);
  WriteFile(app / "lsexcel" / "全国中小学教育装备基础表.xls", "old workbook\n");
  WriteFile(app / "lsexcel" / "模板" / "报表模板.xls", "old template\n");
  WriteFile(app / "分类目录表" / "分类目录.txt", GbkLines({"1 土地", "2 房屋"}));
}

// The files of the update folder, under their names in it, but for the seventeenth, the table
// file dict_TB_HxJQ.DB, which is copied from the reference table files.
std::vector<std::pair<std::string, std::string>> UpdateFileContents() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name :
       {"ZB_CLASSIFYTREE.txt", "JYZB_QX.txt", "JYZB_YFZB.txt", "pic.rar", "unrar.dll",
        "lsexcel.rar", "img_pggl.jpg", "P_wexo_MAIN.exe", "全国中小学教育装备基础表.xls",
        "Pdorvek.exe", "pnalu.exe", "VLQM.xml", "FD17F73A7D11C4F5AABEEDC740B3D553D.xml",
        "Vexmora用户手册(单位版)菜单.doc", "Vexmora用户手册(单位版).doc", "分类目录表.rar"}) {
    files.emplace_back(name, std::string("new ") + name + " 13.05.10\n");
  }
  return files;
}

void WritePackage(const fs::path& package, const fs::path& pdremo) {
  fs::create_directories(package / "path");
  // pdremo finds its folder through /proc/self/exe, so the program is copied, not linked.
  fs::copy_file(pdremo, package / "pdremo", fs::copy_options::overwrite_existing);
  WriteReferenceTables(package);
  for (const auto& [name, content] : UpdateFileContents()) {
    WriteFile(package / "path" / name, content);
  }
  fs::copy_file(package / "dict_TB_HxJQ.DB", package / "path" / "dict_TB_HxJQ.DB");
}

void WriteUpgradePackage(const fs::path& drive_c) {
  WriteFile(drive_c / "upqdrdata.rar", "Rar! upgrade package\n");
  WriteFile(drive_c / "upqdrdata.exe", "MZ self-extracting package\n");
  WriteFile(drive_c / "qdrdata" / "setup.ini", "[setup]\nversion=13.05.10\n");
  WriteFile(drive_c / "qdrdata" / "path" / "readme.txt", "files of the package\n");
}

void WriteOdbcConfig(const fs::path& folder, const PgServer& server,
                     const std::vector<AccountSet>& sets, bool sqlite) {
  WriteFile(folder / "odbcinst.ini",
            "[PostgreSQL]\n"
            "Description=PostgreSQL ODBC driver (Unicode)\n"
            "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
            "\n"
            "[SQLite3]\n"
            "Description=SQLite3 ODBC driver\n"
            "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
  // Logins and passwords come from the settings file and the catalogue, never from here.
  std::string ini;
  for (const AccountSet& set : sets) {
    if (sqlite) {
      // A database file in a folder that does not exist cannot be opened.
      ini += "[" + set.dsn + "]\nDriver=SQLite3\nDatabase=" +
             (set.database.empty() ? (folder / "missing" / (set.dsn + ".db")).string()
                                   : set.database) +
             "\n\n";
    } else {
      ini += "[" + set.dsn + "]\nDriver=PostgreSQL\nServername=" + server.host +
             "\nPort=" + server.port +
             "\nDatabase=" + (set.database.empty() ? set.dsn + "_missing" : set.database) + "\n\n";
    }
  }
  WriteFile(folder / "odbc.ini", ini);
}

// The schema files for the engine, in name order, as one script.
std::string SchemaScript(const fs::path& schema, bool sqlite) {
  const std::string other_engine = sqlite ? ".postgres.sql" : ".sqlite.sql";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(schema)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".sql") && !name.ends_with(other_engine)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) throw Error("no schema files in " + schema.string());
  std::string sql;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    sql += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
  }
  return sql;
}

// Runs the schema files as the account set's own role, so that it owns what they create.
void LoadSchema(const PgServer& server, const AccountSet& set, const fs::path& schema) {
  PsqlRows(server, {set.database, set.login, set.password}, SchemaScript(schema, false));
}

void CreateDatabase(const PgServer& server, const AccountSet& set, const fs::path& schema) {
  // The administrating role joins the new role, which a role that is no superuser needs to
  // make a database owned by it.
  PsqlRows(server, AdminLogin(server),
           "CREATE ROLE " + set.login + " LOGIN PASSWORD " + SqlLiteral(set.password) + ";\n" +
               "GRANT " + set.login + " TO CURRENT_USER;\n" + "CREATE DATABASE " + set.database +
               " OWNER " + set.login + " ENCODING 'UTF8' TEMPLATE template0;\n");
  LoadSchema(server, set, schema);
}

std::string RandomHex(int digits) {
  std::random_device random;
  std::string text;
  const char* hex = "0123456789abcdef";
  for (int i = 0; i < digits; ++i) text += hex[random() % 16];
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

SampleOptions DefaultSampleOptions() {
  SampleOptions options;
  options.pdremo = PDREMO_BINARY;
  options.schema = PDREMO_SAMPLE_SCHEMA;
  return options;
}

Sample Sample::Build(const fs::path& folder, const PgServer& server, const SampleOptions& options) {
  if (fs::exists(folder) && !fs::is_empty(folder)) {
    throw Error("the sample folder is not empty: " + folder.string());
  }
  Sample sample;
  sample.sqlite_ = options.sqlite;
  sample.folder_ = fs::absolute(folder);
  sample.app_folder_ = HostFolder(sample.drive_c(), options.app_path);

  // Names on the cluster are shared by every sample on it: each sample has a tag of its own.
  const std::string tag = "s" + std::to_string(getpid()) + "_" + RandomHex(6);
  auto add = [&](std::string dsn, const std::string& key, std::string password, bool database) {
    AccountSet set;
    set.dsn = std::move(dsn);
    set.login = "zcgl_" + tag + "_" + key;
    if (database) {
      set.database =
          options.sqlite ? (sample.folder_ / "databases" / (set.dsn + ".db")).string() : set.login;
    }
    set.password = std::move(password);
    set.main = sample.account_sets_.empty();
    sample.account_sets_.push_back(std::move(set));
  };
  // The main account set's password holds ';' and '=', which must reach the server intact.
  add("zcgl", "main", "Zc;gl=" + RandomHex(8), true);
  for (int i = 1; i <= options.further_account_sets; ++i) {
    if (options.unreachable && i == 2) add("zcgl_2009", "gone", RandomHex(12), false);
    add("zcgl_" + std::to_string(2010 + i), "y" + std::to_string(2010 + i), RandomHex(12), true);
  }
  if (options.unreachable && options.further_account_sets < 2) {
    add("zcgl_2009", "gone", RandomHex(12), false);
  }

  try {
    fs::create_directories(sample.folder_);
    WritePrefix(sample.prefix(), options.app_path);
    WriteApplicationFolder(sample.app_folder_, sample.main_account_set(), sample.account_sets_);
    WritePackage(sample.package(), options.pdremo);
    WriteUpgradePackage(sample.drive_c());
    WriteOdbcConfig(sample.odbc_folder(), server, sample.account_sets_, options.sqlite);
    std::string list;
    for (const AccountSet& set : sample.account_sets_) {
      if (set.database.empty()) continue;
      if (options.sqlite) {
        fs::create_directories(fs::path(set.database).parent_path());
        SqliteRows(set.database, SchemaScript(options.schema, true));
      } else {
        CreateDatabase(server, set, options.schema);
      }
      list += set.dsn + " " + set.database + "\n";
    }
    WriteFile(sample.folder_ / "account_sets.txt", list);
  } catch (const std::exception&) {
    // The folder was empty or missing: everything in it is the sample's.
    Guarded([&] { sample.DropDatabases(server); });
    std::error_code ignored;
    fs::remove_all(sample.folder_, ignored);
    throw;
  }
  return sample;
}

std::map<std::string, std::string> Sample::Environment() const {
  return {{"WINEPREFIX", prefix().string()},
          {"ODBCSYSINI", odbc_folder().string()},
          {"ODBCINI", (odbc_folder() / "odbc.ini").string()}};
}

std::string Sample::ShellLines() const {
  std::string lines;
  for (const auto& [name, value] : Environment()) {
    lines += "export " + name + "=" + Quoted(value) + "\n";
  }
  return lines + "cd " + Quoted(package().string()) + "\n";
}

void Sample::DropDatabases(const PgServer& server) const {
  if (sqlite_) return;
  std::string sql;
  for (const AccountSet& set : account_sets_) {
    if (set.database.empty()) continue;
    sql += "DROP DATABASE IF EXISTS " + set.database + " WITH (FORCE);\n";
    sql += "DROP ROLE IF EXISTS " + set.login + ";\n";
  }
  if (!sql.empty()) PsqlRows(server, AdminLogin(server), sql);
}

}  // namespace pdremo::tools
