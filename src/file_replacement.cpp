#include "file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "run_error.h"

namespace {

mode_t creationMode() {
    // A file created by the run gets the permissions that fopen would give it.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

[[noreturn]] void raiseFailure(const char* name, const char* doing, int error) {
    raiseFileError(ErrorKind::fileWrite, name, doing, error);
}

// Writes every piece to fd; 0, or the errno of the write that failed.
int writePieces(int fd, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        const char* data = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    return 0;
}

// Closes the temporary file and renames it over `name`; on failure the
// temporary file goes.
void closeAndRename(int fd, const std::string& temporary, const char* name) {
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        raiseFailure(name, "write", error);
    }
    if (std::rename(temporary.c_str(), name) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        raiseFailure(name, "replace the file", error);
    }
}

// The folder that holds `name`, where its temporary file must be for the
// rename: "." for a name without one.
std::string folderOf(const char* name) {
    const std::string path(name);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the complete unnamed file fd the name "<name>.new" beside `name`, for
// the rename over it: the name it takes, or "" when the system cannot link
// it. A run killed between the link and the rename leaves that file, which
// is complete; the next replacement of `name` takes its place.
std::string linkUnnamedFile(int fd, const char* name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::string temporary = std::string(name) + ".new";
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) return temporary;
        // Without /proc, the descriptor itself (a privilege of some users).
        if (errno != EEXIST && ::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0) return temporary;
        if (errno != EEXIST) return "";
        ::unlink(temporary.c_str());
    }
    return "";
}

// The text goes to an unnamed file in the folder of `name` (O_TMPFILE), which
// gets a name only once it is complete: a run killed while writing leaves
// nothing behind. False, with nothing written, where the file system has no
// unnamed files or the system cannot name one.
bool replaceThroughUnnamedFile(const char* name, const std::vector<std::string>& pieces) {
    const int fd = ::open(folderOf(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const int error = writePieces(fd, pieces);
    if (error != 0) {
        ::close(fd);
        raiseFailure(name, "write", error);
    }
    const std::string temporary = linkUnnamedFile(fd, name);
    if (temporary.empty()) {
        ::close(fd);
        return false;
    }
    closeAndRename(fd, temporary, name);
    return true;
}

// The text goes to a named temporary file beside `name`, which is removed
// again when anything fails.
void replaceThroughNamedFile(const char* name, const std::vector<std::string>& pieces) {
    std::string temporary = std::string(name) + ".tmp.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) raiseFailure(name, "create a temporary file to write it", errno);
    auto abandon = [&](const char* doing, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        raiseFailure(name, doing, error);
    };
    if (fchmod(fd, creationMode()) != 0) abandon("set the permissions of the new file", errno);
    const int error = writePieces(fd, pieces);
    if (error != 0) abandon("write", error);
    closeAndRename(fd, temporary, name);
}

}  // namespace

void replaceFileContents(const char* name, const std::string& contents) {
    replaceFileContents(name, std::vector<std::string>{contents});
}

void replaceFileContents(const char* name, const std::vector<std::string>& pieces) {
    // Any failure to make an unnamed file (a file system without them, or a
    // folder that cannot be written) leaves the work, and its report, to the
    // named temporary file.
    if (!replaceThroughUnnamedFile(name, pieces)) replaceThroughNamedFile(name, pieces);
}

// ---------------------------------------------------------------------------
// Outputs named by a user

namespace {

// A device, a FIFO or a socket: what a rename would take away from its name
// instead of writing into it.
bool writtenInPlace(const struct stat& status) { return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode); }

// The target of the symbolic link `path`, as a path from the working
// directory: a relative target is taken from the link's own folder.
std::string linkTarget(const std::string& path, const char* name) {
    // The size lstat gives is 0 for the links of /proc, hence a growing buffer.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) raiseFailure(name, "follow the symbolic link", errno);
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        if (target.size() > PATH_MAX) raiseFailure(name, "follow the symbolic link", ENAMETOOLONG);
        target.resize(target.size() * 2);
    }
    if (target.empty() || target[0] == '/' || path.find('/') == std::string::npos) return target;
    return folderOf(path.c_str()) + "/" + target;
}

// The name the replacement goes to: `name` once every symbolic link at its
// end is followed, so that the rename replaces the file the link points to
// and leaves the link. The folders on the way may be links of their own; the
// rename follows those itself.
std::string followLinks(const char* name) {
    std::string path = name;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        // As many as the system itself follows before it gives up.
        if (links == 40) raiseFailure(name, "follow the symbolic link", ELOOP);
        path = linkTarget(path, name);
    }
}

// Writes the pieces into the open device or FIFO fd, and closes it.
void writeInPlace(int fd, const char* name, const std::vector<std::string>& pieces) {
    const int error = writePieces(fd, pieces);
    if (error != 0) {
        ::close(fd);
        raiseFailure(name, "write", error);
    }
    // EINTR leaves the descriptor closed on Linux, with what was written gone
    // out.
    if (::close(fd) != 0 && errno != EINTR) raiseFailure(name, "write", errno);
}

}  // namespace

void writeOutputFile(const char* name, const std::string& contents) {
    writeOutputFile(name, std::vector<std::string>{contents});
}

void writeOutputFile(const char* name, const std::vector<std::string>& pieces) {
    struct stat status {};
    if (::stat(name, &status) == 0 && writtenInPlace(status)) {
        const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) raiseFileError(ErrorKind::fileOpen, name, "open", errno);
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && writtenInPlace(opened)) {
            writeInPlace(fd, name, pieces);
            return;
        }
        // A regular file took the name meanwhile: it is replaced as any.
        ::close(fd);
    }
    const std::string target = followLinks(name);
    replaceFileContents(target.c_str(), pieces);
}

// ---------------------------------------------------------------------------
// Replacement while the caller goes on

namespace {

// A file to replace and its text, with what to do with the text once written.
struct PendingFile {
    std::string name;
    std::vector<std::string> pieces;
    void (*written)(std::vector<std::string>&&) = nullptr;
};

// The one thread that replaces files while the caller goes on: started with
// the first file, handed one file at a time (the next only once the one
// before is written), and ended by end() or at exit. Between files it sleeps
// on a condition variable: nothing of it competes with the computing threads
// for a core.
class BackgroundWriter {
public:
    // Waits for the file in writing, if any; raises its error, if it had one.
    void finish() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return !busy_; });
        if (failure_) {
            std::exception_ptr raised = failure_;
            failure_ = nullptr;
            std::rethrow_exception(raised);
        }
    }

    // Hands `file` to the writer, starting its thread if it has none; the
    // caller has waited for the file before by finish().
    void start(PendingFile file) {
        if (!thread_.joinable()) {
            try {
                stopping_ = false;
                thread_ = std::thread([this] { serve(); });
            } catch (const std::system_error& error) {
                // A thread's stack is memory of its own, which a limit on the
                // address space may not leave (EAGAIN); the limit on threads
                // gives the same.
                const int number = error.code().value();
                raiseError(ErrorKind::memory,
                           "out of memory: cannot start the thread that writes " + file.name + ": " +
                               std::strerror(number),
                           number);
            }
        }
        const std::lock_guard<std::mutex> hold(lock_);
        pending_ = std::move(file);
        busy_ = true;
        changed_.notify_all();
    }

    // Waits for the file in writing and ends the thread (a later file starts
    // another); raises the file's error, if it had one.
    void end() {
        stop();
        finish();
    }

    // A run that ends by an error elsewhere still leaves its file whole.
    ~BackgroundWriter() { stop(); }

private:
    void stop() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return pending_.has_value() || stopping_; });
            if (!pending_) return;  // told to stop, and every file written
            PendingFile file = std::move(*pending_);
            pending_.reset();
            hold.unlock();
            std::exception_ptr failed;
            try {
                replaceFileContents(file.name.c_str(), file.pieces);
            } catch (...) {
                failed = std::current_exception();
            }
            if (file.written != nullptr) file.written(std::move(file.pieces));
            hold.lock();
            failure_ = failed;
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<PendingFile> pending_;  // handed over, not yet taken by the thread
    bool busy_ = false;                   // a file handed over is not yet written
    bool stopping_ = false;
    std::exception_ptr failure_;          // the error of the last file written
    std::thread thread_;
};

BackgroundWriter background;

}  // namespace

void startFileReplacement(const char* name, std::vector<std::string> pieces,
                          void (*written)(std::vector<std::string>&&)) {
    background.finish();
    background.start(PendingFile{name, std::move(pieces), written});
}

void finishFileReplacements() { background.finish(); }

void endFileReplacements() { background.end(); }
