/*
 * Takes a snapshot before a run writes anything and, unless keep() was called, undoes the run's
 * writing when the object goes. The constructor notes the topmost missing folder and the identity
 * of each listed file already there, and only then creates the folder. The destructor compares
 * that snapshot with what it finds.
 */
#include "train_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "run_error.h"

namespace fs = std::filesystem;

namespace {

// The topmost of `path` and the folders above it that do not exist: the one
// whose removal takes away all that making `path` makes. Empty when `path`
// exists.
fs::path topmostMissing(const std::string& path) {
    fs::path folder = fs::path(path).lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();  // "run/" is "run"
    fs::path missing;
    std::error_code error;
    // With only "a" there, "a/b/c" gives "a/b". The links themselves are looked at, so a dangling
    // link counts as existing and ends the walk.
    while (!folder.empty() && !fs::exists(fs::symlink_status(folder, error))) {
        missing = folder;
        folder = folder.parent_path();
    }
    return missing;
}

}  // namespace

bool TrainFolder::identityOf(const std::string& path, Identity& identity) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return false;
    // The change time tells a file rewritten in place, which keeps its device and inode.
    identity = {status.st_dev, status.st_ino, status.st_ctim};
    return true;
}

TrainFolder::TrainFolder(const std::string& path, const std::vector<std::string>& runFiles)
    : path_(path), runFiles_(runFiles) {
    std::error_code error;
    if (fs::exists(path, error) && !fs::is_directory(path, error))
        raiseError(ErrorKind::fileType, path + ": is not a folder", ENOTDIR, path);
    // Has to come before create_directories, after which nothing would be missing.
    made_ = topmostMissing(path).string();
    for (const std::string& name : runFiles_) {
        Identity identity{};
        if (identityOf(path_ + "/" + name, identity)) before_[name] = identity;
    }
    fs::create_directories(path, error);
    if (error)
        raiseError(ErrorKind::fileWrite, path + ": cannot make the folder: " + error.message(), error.value(), path);
}

TrainFolder::~TrainFolder() {
    if (kept_) return;
    std::error_code error;
    if (!made_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(made_, error);
        return;
    }
    for (const std::string& name : runFiles_) {
        const std::string file = path_ + "/" + name;
        Identity now{};
        if (!identityOf(file, now)) continue;
        const auto earlier = before_.find(name);
        const bool untouched = earlier != before_.end() && earlier->second.device == now.device &&
                               earlier->second.inode == now.inode &&
                               earlier->second.changed.tv_sec == now.changed.tv_sec &&
                               earlier->second.changed.tv_nsec == now.changed.tv_nsec;
        if (!untouched) fs::remove(file, error);
    }
}
