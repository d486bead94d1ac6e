/*
 * Builds a throwaway folder tree and a platform of wrappers so that the main form runs on
 * recording drivers over an optional real database. The constructor makes the files, program and
 * prefix folders and picks the engine. It puts a KillSwitch under both recording drivers, which
 * share one log, and replaces the front end, processes, paths and files with test versions.
 * MakeForm then builds the application and form on that platform. Restart rebuilds only the
 * application after a kill, so the log, database and platform carry over.
 */
#include "migration/tests/form_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <string_view>

#include "migration/reference_files.h"
#include "platform/base/error.h"
#include "platform/paradox/table_writer.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/processes.h"

namespace pdremo::testing {
namespace {

namespace fs = std::filesystem;

// Relative paths lie in the fixture's files folder instead of the process's current folder.
class FolderPaths : public win::PathsWrapper {
 public:
  // The base is initialised before owned_, so target.get() is read before the move empties target;
  // owned_ then keeps the wrapped object alive.
  FolderPaths(std::unique_ptr<win::Paths> target, fs::path folder)
      : PathsWrapper(target.get()), owned_(std::move(target)), folder_(std::move(folder)) {}
  std::string ToHost(std::string_view path) const override {
    // A path is relative unless it is empty, starts with a slash or backslash, or has a drive
    // colon second: "wexo_caozuo.DB" becomes files_folder_/wexo_caozuo.DB, while "C:\x" and ""
    // pass through unchanged.
    bool relative = !path.empty() && path.front() != '/' && path.front() != '\\' &&
                    !(path.size() >= 2 && path[1] == ':');
    if (relative) return PathsWrapper::ToHost(folder_.string() + "/" + std::string(path));
    return PathsWrapper::ToHost(path);
  }

 private:
  std::unique_ptr<win::Paths> owned_;
  fs::path folder_;
};

// The program runs from the fixture's program folder.
class ProgramFiles : public win::FilesWrapper {
 public:
  ProgramFiles(std::unique_ptr<win::Files> target, fs::path program)
      : FilesWrapper(target.get()), owned_(std::move(target)), program_(std::move(program)) {}
  // The program's own file is program_folder_/pdremo, so anything that derives its folder from
  // this answer gets program_folder_.
  std::string ModuleFileName() override { return program_.string(); }

 private:
  std::unique_ptr<win::Files> owned_;
  fs::path program_;
};

}  // namespace

// The processes that the test added, in place of the machine's.
class FormFixture::RecordedProcesses : public win::Processes {
 public:
  std::vector<win::ProcessEntry> Snapshot() override { return running; }
  // Only the first entry with that id is removed and recorded; an unknown id returns false and
  // leaves both lists as they were.
  bool Terminate(pid_t pid) override {
    auto it = std::find_if(running.begin(), running.end(),
                           [pid](const win::ProcessEntry& entry) { return entry.pid == pid; });
    if (it == running.end()) return false;
    running.erase(it);
    terminated.push_back(pid);
    return true;
  }
  std::vector<win::ProcessEntry> running;
  std::vector<pid_t> terminated;
};

// Between the program and the engine: passes every call on until the kill, then drops every
// connection of the program without a commit and refuses every later call. A dropped
// connection's results go first, since a result must not outlive its connection.
class FormFixture::KillSwitch : public odbc::Driver {
 public:
  // The recorded engine passes no driver, so the switch forwards to a driver it owns instead.
  explicit KillSwitch(odbc::Driver* target) : target_(target) {
    if (target_ == nullptr) {
      null_driver_ = std::make_unique<odbc::testing::NullDriver>();
      target_ = null_driver_.get();
    }
  }

  std::unique_ptr<odbc::Session> Connect(const odbc::ConnectionAttributes& attributes) override {
    RefuseWhenKilled();
    // The wrapper registers itself with the switch, so a later kill can reach and drop this
    // connection.
    return std::make_unique<Session>(*this, target_->Connect(attributes));
  }

  void Arm(std::string text) { after_ = std::move(text); }
  bool killed() const { return killed_; }
  // Clears the kill and the armed text, so the connections of a restarted form work until the next
  // KillAfter.
  void Revive() {
    killed_ = false;
    seen_ = false;
    after_.clear();
  }

 private:
  class Cursor : public odbc::Cursor {
   public:
    Cursor(KillSwitch& owner, std::unique_ptr<odbc::Cursor> target)
        : owner_(owner), target_(std::move(target)), columns_(target_->ColumnNames()) {
      owner_.cursors_.push_back(this);
    }
    // The switch must outlive every wrapper, since each one erases itself from the switch's lists.
    ~Cursor() override { std::erase(owner_.cursors_, this); }
    const std::vector<std::string>& ColumnNames() const override { return columns_; }
    bool Fetch() override {
      // After a kill this throws before touching target_, which Drop has already reset.
      owner_.RefuseWhenKilled();
      return target_->Fetch();
    }
    const std::vector<odbc::Field>& Row() const override { return target_->Row(); }
    void Drop() { target_.reset(); }

   private:
    KillSwitch& owner_;
    std::unique_ptr<odbc::Cursor> target_;
    std::vector<std::string> columns_;
  };

  class Session : public odbc::Session {
   public:
    Session(KillSwitch& owner, std::unique_ptr<odbc::Session> target)
        : owner_(owner), target_(std::move(target)) {
      owner_.sessions_.push_back(this);
    }
    ~Session() override { std::erase(owner_.sessions_, this); }
    void Execute(std::string_view statement) override {
      owner_.Statement(statement, [&] { target_->Execute(statement); });
    }
    std::unique_ptr<odbc::Cursor> OpenCursor(std::string_view statement) override {
      std::unique_ptr<odbc::Cursor> cursor;
      owner_.Statement(statement, [&] {
        // The wrapper is only made when Statement lets the call through; on a refusal the function
        // returns an empty pointer only if the exception is caught.
        cursor = std::make_unique<Cursor>(owner_, target_->OpenCursor(statement));
      });
      return cursor;
    }
    void InsertBatch(std::string_view statement, std::span<const odbc::ValueType> types,
                     std::span<const odbc::ValueRow> rows) override {
      owner_.Statement(statement, [&] { target_->InsertBatch(statement, types, rows); });
    }
    void Begin(Undo undo) override {
      owner_.RefuseWhenKilled();
      target_->Begin(undo);
    }
    void Commit() override {
      owner_.RefuseWhenKilled();
      target_->Commit();
    }
    void Rollback() override {
      owner_.RefuseWhenKilled();
      target_->Rollback();
    }
    odbc::EngineInfo Info() override {
      owner_.RefuseWhenKilled();
      return target_->Info();
    }
    void Drop() { target_.reset(); }

   private:
    KillSwitch& owner_;
    std::unique_ptr<odbc::Session> target_;
  };

  void RefuseWhenKilled() const {
    // 08S01 is the ODBC SQLSTATE for a lost communication link, which is what the program sees
    // after a kill.
    if (killed_) throw odbc::DatabaseError("connection lost: the program was killed", "08S01", 0);
  }

  template <typename Fn>
  void Statement(std::string_view text, Fn&& pass_on) {
    RefuseWhenKilled();
    if (seen_) {
      killed_ = true;
      // Cursors go before sessions, so no result outlives its connection; their targets are reset
      // but the wrappers stay registered until their owners destroy them.
      for (Cursor* cursor : cursors_) cursor->Drop();
      for (Session* session : sessions_) session->Drop();
      RefuseWhenKilled();
    }
    // This is recomputed for each statement, so only the statement right after a matching one
    // triggers the kill; with nothing armed, seen_ stays false.
    seen_ = !after_.empty() && text.starts_with(after_);
    pass_on();
  }

  odbc::Driver* target_;
  std::unique_ptr<odbc::Driver> null_driver_;
  std::string after_;
  bool seen_ = false;
  bool killed_ = false;
  std::vector<Session*> sessions_;
  std::vector<Cursor*> cursors_;
};

// Counts the window's message processing against the statements recorded so far.
class FormFixture::MessageCounter : public vcl::FrontEnd {
 public:
  explicit MessageCounter(const odbc::testing::StatementLog& log) : log_(log) {}
  void ShowForm(vcl::Form&) override {}
  void ProcessPending() override {
    // Records how many statements were logged at this moment, before the hook runs, so that
    // statements made by the hook count toward the next point.
    points.push_back(log_.statements().size());
    if (hook) hook();
  }
  void WaitForEvent(std::optional<std::chrono::milliseconds>) override {
    // Never waits; a waiting loop sees at once whatever the close request does.
    if (on_close_request) on_close_request();
  }
  void MessageBox(const std::string&, const std::string& text, vcl::MessageKind, bool) override {
    messages.push_back(text);
  }
  std::vector<std::size_t> points;
  std::vector<std::string> messages;
  std::function<void()> hook;

 private:
  const odbc::testing::StatementLog& log_;
};

FormFixture::FormFixture(Engine engine) : engine_(engine) {
  // The process id plus a per-process counter keeps the roots of fixtures from colliding, both
  // within one test binary and across parallel runs.
  static int counter = 0;
  root_ = fs::temp_directory_path() /
          ("pdremo-form-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  files_folder_ = root_ / "files";
  program_folder_ = root_ / "program";
  fs::create_directories(files_folder_);
  fs::create_directories(program_folder_);
  // The upgrade's own files: an update folder beside the program, and a reference table file
  // in the current folder that cannot be read, so that every reload passes it over as if it
  // were missing.
  fs::create_directories(program_folder_ / "path");
  std::ofstream(files_folder_ / "wexo_caozuo.DB") << "no table\n";
  prefix_ = root_ / "prefix";
  fs::create_directories(prefix_ / "drive_c");
  fs::create_directories(prefix_ / "dosdevices");
  // Maps drive C of the prefix to prefix/drive_c through the dosdevices link, as the header's
  // prefix() promises.
  fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");

  // With the recorded engine, target stays null and dsn_ stays empty.
  odbc::Driver* target = nullptr;
  if (engine == Engine::kSqlite) {
    sqlite_ = std::make_unique<odbc::testing::SqliteDatabase>();
    dsn_ = sqlite_->dsn();
    target = &odbc::testing::RealDriver();
  } else if (engine == Engine::kPostgres) {
    postgres_ = std::make_unique<odbc::testing::PostgresDatabase>();
    dsn_ = postgres_->dsn();
    target = &odbc::testing::RealDriver();
  }

  // Raw pointers are taken before ownership moves into the platform, so the fixture can read the
  // counter and clock later.
  auto front_end = std::make_unique<MessageCounter>(log_);
  front_end_ = front_end.get();
  auto clock = std::make_unique<win::FakeClock>();
  clock_ = clock.get();
  platform_ = std::make_unique<Platform>();
  platform_->front_end = std::move(front_end);
  platform_->clock = std::move(clock);
  std::string prefix = prefix_.string();
  platform_->paths = std::make_shared<FolderPaths>(win::MakePosixPaths(prefix), files_folder_);
  platform_->registry = win::MakePosixRegistry(prefix);
  platform_->profiles = win::MakePosixProfileFiles(platform_->paths);
  // The fixture keeps the list, so that a test may put other processes into the platform.
  processes_ = std::make_unique<RecordedProcesses>();
  // The platform only borrows the list; processes_ is declared before platform_, so it is
  // destroyed after it.
  platform_->processes = std::make_unique<win::ProcessesWrapper>(processes_.get());
  platform_->files = std::make_unique<ProgramFiles>(win::MakePosixFiles(platform_->paths),
                                                    program_folder_ / "pdremo");
  kill_switch_ = std::make_unique<KillSwitch>(target);
  platform_->ado_driver =
      std::make_shared<odbc::testing::RecordingDriver>(log_, "ado", kill_switch_.get());
  platform_->bde_driver =
      std::make_shared<odbc::testing::RecordingDriver>(log_, "bde", kill_switch_.get());
  platform_->session = std::make_unique<bde::Session>(*platform_->bde_driver);
  std::shared_ptr<const win::Paths> paths = platform_->paths;
  // The lambda holds the shared paths, so the session's resolver and folder reader keep them alive
  // on their own.
  auto to_host = [paths](std::string_view path) { return paths->ToHost(path); };
  platform_->session->SetPathResolver(to_host);
  platform_->session->SetFolderReader(bde::MakeTableFileFolderReader(to_host));

  MakeForm();
}

void FormFixture::MakeForm() {
  application_ = std::make_unique<vcl::Application>(*platform_->front_end);
  application_->Title = "国资管理系列系统升级";
  form_ = &application_->CreateForm<Tfrm_dremo>(*application_, *platform_);
  form_->Database1.SetAliasName(dsn_);
  form_->ADOConnection1.SetConnectionString("Provider=MSDASQL.1;Data Source=" + dsn_);
}

// The application goes first, so the form and its connections close while the platform, drivers
// and switch still exist. The error_code form keeps a failed removal from throwing out of the
// destructor.
FormFixture::~FormFixture() {
  application_.reset();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void FormFixture::FailProbes() {
  // Every open (probe) of either channel fails from now on; runs and batched inserts are
  // unaffected.
  log_.FailWhen([](const odbc::testing::RecordedStatement& statement) {
    return statement.kind == odbc::testing::StatementKind::kOpen;
  });
}

std::vector<std::string> FormFixture::Texts(const std::string& channel) const {
  return log_.Texts(channel);
}

void FormFixture::KillAfter(std::string text) { kill_switch_->Arm(std::move(text)); }

bool FormFixture::killed() const { return kill_switch_->killed(); }

// The switch is revived only after the old application is gone, so any call made while it is torn
// down is still refused instead of reaching a dropped connection.
void FormFixture::Restart() {
  application_.reset();
  form_ = nullptr;
  kill_switch_->Revive();
  MakeForm();
}

const std::vector<std::string>& FormFixture::messages() const { return front_end_->messages; }

const std::vector<std::size_t>& FormFixture::message_points() const { return front_end_->points; }

void FormFixture::OnMessages(std::function<void()> hook) { front_end_->hook = std::move(hook); }

pid_t FormFixture::AddProcess(const std::string& exe_name) {
  // Ids far above any real process's, so that a mistake kills nothing of the machine.
  const pid_t pid =
      1000000 + static_cast<pid_t>(processes_->running.size() + processes_->terminated.size());
  processes_->running.push_back(win::ProcessEntry{pid, exe_name});
  return pid;
}

const std::vector<pid_t>& FormFixture::terminated() const { return processes_->terminated; }

void PutWholePackage(const fs::path& files_folder, const fs::path& program_folder) {
  std::vector<fs::path> files;
  for (const std::string& file : migration::ReferenceTableFiles()) {
    files.push_back(files_folder / file);
  }
  files.push_back(program_folder / migration::kMenuTableFile);
  files.push_back(program_folder / migration::kMenuTableFallbackFile);
  for (const fs::path& file : files) {
    // Each file becomes a table of one alpha field 10 wide and no row; Finish writes it out.
    paradox::TableWriter::Create(file.string(), {{"name", paradox::FieldType::kAlpha, 10}})
        .Finish();
  }
}

void FormFixture::Execute(const std::string& statement) {
  if (engine_ == Engine::kRecorded) throw Error("the recorded engine has no database");
  // Opens a fresh session straight on the database, bypassing the log and the switch, so it is
  // neither recorded nor refused after a kill.
  auto session = sqlite_ ? sqlite_->Connect() : postgres_->Connect();
  session->Execute(statement);
}

std::vector<std::vector<std::string>> FormFixture::Select(const std::string& statement) {
  if (engine_ == Engine::kRecorded) throw Error("the recorded engine has no database");
  auto session = sqlite_ ? sqlite_->Connect() : postgres_->Connect();
  auto cursor = session->OpenCursor(statement);
  std::vector<std::vector<std::string>> rows;
  while (cursor->Fetch()) {
    std::vector<std::string> row;
    // A NULL field becomes "".
    for (const odbc::Field& field : cursor->Row()) row.push_back(field.value_or(""));
    rows.push_back(std::move(row));
  }
  return rows;
}

void FormFixture::LoadSampleSchema() {
  if (engine_ == Engine::kRecorded) throw Error("the recorded engine has no database");
  fs::path folder = fs::path(PDREMO_SOURCE_DIR) / "tools" / "sample_db" / "schema";
  // "<name>.sql" is for every engine, "<name>.postgres.sql" and "<name>.sqlite.sql" for one.
  const std::string other = sqlite_ ? ".postgres.sql" : ".sqlite.sql";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".sql") && !name.ends_with(other)) files.push_back(entry.path());
  }
  // All the files share one folder, so sorting the paths sorts by file name; that order is the
  // order the schema is applied in.
  std::sort(files.begin(), files.end());
  auto session = sqlite_ ? sqlite_->Connect() : postgres_->Connect();
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line, statement;
    while (std::getline(in, line)) {
      // Blank and "--" lines are skipped only between statements; inside a statement they are kept
      // as part of its text.
      if (statement.empty() && (line.empty() || line.starts_with("--"))) continue;
      statement += line + "\n";
      std::string trimmed = line;
      // Trailing spaces and a CR are trimmed, so "x;\r" ends a statement; a ';' elsewhere on a
      // line does not, and text left without one at the end of a file is never run.
      while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\r')) {
        trimmed.pop_back();
      }
      if (!trimmed.empty() && trimmed.back() == ';') {
        session->Execute(statement);
        statement.clear();
      }
    }
  }
}

}  // namespace pdremo::testing
