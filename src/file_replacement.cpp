#include "file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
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

}  // namespace

void replaceFileContents(const char* name, const std::string& contents) {
    replaceFileContents(name, std::vector<std::string>{contents});
}

void replaceFileContents(const char* name, const std::vector<std::string>& pieces) {
    std::string temporary = std::string(name) + ".tmp.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        raiseError(std::string(name) + ": cannot create a temporary file to write it: " +
                   systemErrorText(errno));
    auto abandon = [&](const char* doing, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        raiseError(std::string(name) + ": cannot " + doing + ": " + systemErrorText(error));
    };
    if (fchmod(fd, creationMode()) != 0) abandon("set the permissions of the new file", errno);
    for (const std::string& piece : pieces) {
        const char* data = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                abandon("write", errno);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        raiseError(std::string(name) + ": cannot write: " + systemErrorText(error));
    }
    if (std::rename(temporary.c_str(), name) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        raiseError(std::string(name) + ": cannot replace the file: " + systemErrorText(error));
    }
}

// ---------------------------------------------------------------------------
// Replacement while the caller goes on

namespace {

// The write in progress, if any, and how it ended.
struct BackgroundWrite {
    std::thread writer;
    std::exception_ptr failure;

    // Waits for the write in progress; raises its error, if it had one.
    void finish() {
        if (writer.joinable()) writer.join();
        if (failure) {
            std::exception_ptr raised = failure;
            failure = nullptr;
            std::rethrow_exception(raised);
        }
    }

    // A run that ends by an error elsewhere still leaves the file whole.
    ~BackgroundWrite() {
        if (writer.joinable()) writer.join();
    }
};

BackgroundWrite background;

}  // namespace

void startFileReplacement(const char* name, std::vector<std::string> pieces,
                          void (*written)(std::vector<std::string>&&)) {
    background.finish();
    background.writer = std::thread([file = std::string(name), text = std::move(pieces), written]() mutable {
        try {
            replaceFileContents(file.c_str(), text);
        } catch (...) {
            background.failure = std::current_exception();
        }
        if (written != nullptr) written(std::move(text));
    });
}

void finishFileReplacements() { background.finish(); }
