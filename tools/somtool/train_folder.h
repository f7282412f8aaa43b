// The folder of a run of somtool train, and what the run makes in it. A run
// that fails leaves nothing of itself: the folder goes when the run made it;
// in a folder that was there before, the run's files that it wrote go, and
// everything else (the run's files it did not reach among them) stays as it
// was.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

class TrainFolder {
public:
    // Makes the folder `path` (and the folders above it that are missing),
    // after noting what of `runFiles` (names in it) is there already.
    TrainFolder(const std::string& path, const std::vector<std::string>& runFiles);
    TrainFolder(const TrainFolder&) = delete;
    TrainFolder& operator=(const TrainFolder&) = delete;
    // Unless kept: removes what the run made.
    ~TrainFolder();

    // The run succeeded: everything stays.
    void keep() { kept_ = true; }

private:
    // A file as the system knows it: a file replaced or written since has
    // another identity.
    struct Identity {
        dev_t device;
        ino_t inode;
        timespec changed;
    };
    static bool identityOf(const std::string& path, Identity& identity);

    std::string path_;
    std::string made_;  // the topmost folder the run made; empty when the folder was there
    std::vector<std::string> runFiles_;
    std::map<std::string, Identity> before_;  // the run's files that were there, by name
    bool kept_ = false;
};
