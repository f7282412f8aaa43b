#include "watch_follow.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "run_error.h"

namespace {

const char* const checkpointNames[] = {"weight.even", "weight.odd"};
const char* const finalName = "weight.final";

double secondsOf(const timespec& time) { return static_cast<double>(time.tv_sec) + time.tv_nsec * 1e-9; }

// The modification time of `name`, -1 when there is no such file.
double modifiedAt(const char* name) {
    struct stat status {};
    return ::stat(name, &status) == 0 ? secondsOf(status.st_mtim) : -1.0;
}

// The iteration t of the checkpoint header line "# t" at the start of `text`.
bool headerIteration(const std::string& text, int& iteration) {
    if (text.size() < 3 || text[0] != '#' || text[1] != ' ') return false;
    long long value = 0;
    std::size_t p = 2;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9' && value <= 2147483647LL; ++p)
        value = value * 10 + (text[p] - '0');
    if (p == 2 || value > 2147483647LL || p >= text.size() || (text[p] != '\n' && text[p] != '\r')) return false;
    iteration = static_cast<int>(value);
    return true;
}

// Reads the checkpoint `name` through one descriptor: its time and its
// header line, and all of it when `whole`. False when there is no such file.
bool readCheckpoint(const char* name, bool whole, Checkpoint& checkpoint) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        raiseFileError(ErrorKind::fileOpen, name, "open", errno);
    }
    struct stat status {};
    ::fstat(fd, &status);
    checkpoint.name = name;
    checkpoint.writtenAt = secondsOf(status.st_mtim);
    checkpoint.text.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, whole ? sizeof buffer : 32);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            raiseFileError(ErrorKind::fileRead, name, "read", error);
        }
        checkpoint.text.append(buffer, static_cast<std::size_t>(got));
        if (got == 0 || !whole) break;
    }
    ::close(fd);
    if (!headerIteration(checkpoint.text, checkpoint.iteration))
        raiseError(ErrorKind::input,
                   std::string(name) + ": is not a checkpoint of somtrain: its first line is not \"# t\"");
    return true;
}

}  // namespace

double wallClockSeconds() {
    timespec now{};
    // The kernel stamps files from its coarse clock, a few milliseconds
    // behind the precise one: the same clock keeps the times comparable.
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return secondsOf(now);
}

CheckpointFollower::CheckpointFollower() {
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0) raiseSystemError("watch the folder", errno);
    // The watch comes first, so that nothing written after the look at the
    // files below goes unseen.
    folderWatch_ = inotify_add_watch(inotify_, ".", IN_MOVED_TO | IN_CLOSE_WRITE);
    if (folderWatch_ < 0) {
        const int error = errno;
        ::close(inotify_);
        raiseSystemError("watch the folder", error);
    }
    // The folder's deletion is the removal of its name from its parent
    // (where the parent cannot be watched, the deletion goes unseen, as the
    // watch always did).
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (!error && folder.has_relative_path()) {
        folderName_ = folder.filename().string();
        parentWatch_ =
            inotify_add_watch(inotify_, folder.parent_path().c_str(), IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
    }
    // A folder deleted before the watches began sends no word of it.
    if (folderDeleted()) {
        ::close(inotify_);
        raiseError(ErrorKind::system, "watch: the folder to watch has been deleted", ENOENT);
    }
    const double final = modifiedAt(finalName);
    const double newest = std::max(modifiedAt(checkpointNames[0]), modifiedAt(checkpointNames[1]));
    if (final >= 0.0 && final >= newest) staleUntil_ = final;
}

CheckpointFollower::~CheckpointFollower() { ::close(inotify_); }

bool CheckpointFollower::folderDeleted() {
    struct stat folder {};
    return ::stat(".", &folder) == 0 && folder.st_nlink == 0;
}

std::vector<Checkpoint> CheckpointFollower::newCheckpoints(int after, bool withText) const {
    std::vector<Checkpoint> found;
    for (const char* name : checkpointNames) {
        Checkpoint checkpoint;
        if (!readCheckpoint(name, withText, checkpoint)) continue;
        if (checkpoint.writtenAt <= staleUntil_ || checkpoint.iteration <= after) continue;
        found.push_back(std::move(checkpoint));
    }
    std::sort(found.begin(), found.end(),
              [](const Checkpoint& a, const Checkpoint& b) { return a.iteration < b.iteration; });
    return found;
}

FolderChange CheckpointFollower::waitForChange() {
    pollfd entry{inotify_, POLLIN, 0};
    if (::poll(&entry, 1, -1) < 0) {
        if (errno == EINTR) return FolderChange::files;
        raiseSystemError("watch the folder", errno);
    }
    bool ended = false, nameRemoved = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A name removed from the parent may be this folder's (moved
            // away, the folder lives on; deleted, it has no name left).
            if (event->wd == parentWatch_) nameRemoved = nameRemoved || (event->len > 0 && folderName_ == event->name);
            else if (event->len > 0 && std::string(event->name) == finalName && modifiedAt(finalName) > staleUntil_)
                ended = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (nameRemoved && folderDeleted()) return FolderChange::folderDeleted;
    return ended ? FolderChange::trainingEnded : FolderChange::files;
}
