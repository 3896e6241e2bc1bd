#include "store/store_environment.h"

#include <cerrno>
#include <iostream>

#include "platform/file_system.h"
#include "platform/open_beneath.h"

namespace heraldix {

namespace {

constexpr u_int32_t kCacheBytes = 32768;
// The environment's home: see PlaceFilesIn.
constexpr const char* kHome = "/.";
// Small log files, removed as soon as a checkpoint no longer needs them.
constexpr u_int32_t kLogFileBytes = 256 * 1024;
constexpr u_int32_t kLogBufferBytes = 64 * 1024;

std::unique_ptr<DbEnv> ConfiguredEnvironment(int logFileMode) {
  auto environment = std::make_unique<DbEnv>(0);
  environment->set_error_stream(&std::cerr);
  environment->set_errpfx("Heraldix Database access");
  environment->set_cachesize(0, kCacheBytes, 0);
  environment->set_lg_max(kLogFileBytes);
  environment->set_lg_bsize(kLogBufferBytes);
  if (logFileMode != 0) environment->set_lg_filemode(logFileMode);
  environment->log_set_config(DB_LOG_AUTO_REMOVE, 1);
  // A commit reaches the operating system before the run goes on, which is
  // what survives a killed process; syncing to disk on each one is left out.
  environment->set_flags(DB_TXN_WRITE_NOSYNC, 1);
  return environment;
}

// The library reads a file DB_CONFIG in the environment's home, which would
// let whoever writes the state folder (the web server's user) move the log
// files or the store elsewhere for a run as root. The home is therefore the
// root directory, which only root may write, and the state folder is named
// as the place of the store and its log files. (The library joins a home of
// "/" into an empty folder name, so it is given as "/.".)
void PlaceFilesIn(DbEnv* environment, const std::string& stateDir) {
  environment->add_data_dir(stateDir.c_str());
  environment->set_create_dir(stateDir.c_str());
  environment->set_lg_dir(stateDir.c_str());
}

}  // namespace

std::unique_ptr<DbEnv> OpenStoreEnvironment(const std::string& stateDir, int logFileMode) {
  // Every file the library opens (the store, its log files, the file it is
  // created under, and any file a log names) is opened beneath the state
  // folder, through no symbolic link.
  const std::string folder = AbsolutePath(stateDir);
  SetStateFolder(folder, kHome);
  db_env_set_func_open(OpenInStateFolder);
  if (logFileMode != 0 && StateFolderIsGroupWritable()) logFileMode |= 0060;
  std::unique_ptr<DbEnv> environment = ConfiguredEnvironment(logFileMode);
  PlaceFilesIn(environment.get(), folder);
  const int refusedBefore = RefusedStateFolderOpens();
  try {
    environment->open(
        kHome, DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOG | DB_INIT_TXN | DB_PRIVATE | DB_RECOVER,
        0644);
  } catch (const DbException&) {
    if (RefusedStateFolderOpens() == refusedBefore) throw;
  }
  // A log that names a file elsewhere is not replayed in part: the run fails.
  if (RefusedStateFolderOpens() != refusedBefore) {
    try {
      environment->close(0);
    } catch (const DbException&) {
      // The refusal below is what the run reports.
    }
    throw DbException(
        "recovery refused: a log file names a file outside the state folder or "
        "behind a symbolic link",
        EACCES);
  }
  return environment;
}

int CloseStoreEnvironment(DbEnv* environment) {
  int result = 0;
  try {
    environment->txn_checkpoint(0, 0, 0);
  } catch (const DbException& error) {
    result = error.get_errno();
  }
  try {
    int closed = environment->close(0);
    if (result == 0) result = closed;
  } catch (const DbException& error) {
    if (result == 0) result = error.get_errno();
  }
  return result;
}

}  // namespace heraldix
