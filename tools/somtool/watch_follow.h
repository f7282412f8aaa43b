// Following a training in the working directory through its checkpoint
// files. The trainer replaces weight.even and weight.odd after every
// iteration by writing a temporary file and renaming it over the name, so an
// open of either name gets a whole checkpoint, the old one or the new one,
// never one half-written; the file read through that descriptor stays the
// same file even when the name is replaced meanwhile. inotify reports each
// rename (and each close after writing, for a trainer that writes in place),
// so nothing is polled. It reports, too, the deletion of the folder itself,
// after which no training can write there: the folder that holds it reports
// the removal of its name (the folder's own watch says nothing while this
// process, there, keeps it in use).
#pragma once

#include <string>
#include <vector>

struct Checkpoint {
    int iteration = 0;
    double writtenAt = 0.0;  // the file's modification time, seconds since the epoch
    std::string name;        // weight.even or weight.odd
    std::string text;        // the whole file, when asked for
};

// What waitForChange saw.
enum class FolderChange {
    files,          // a checkpoint or weight.final from before was replaced, or a signal came
    trainingEnded,  // weight.final was written by the training followed
    folderDeleted,  // the folder itself is gone
};

class CheckpointFollower {
public:
    // Starts watching the working directory (an error when it is deleted
    // already). Checkpoints already there count
    // as a training under way when one is newer than weight.final (or there
    // is no weight.final); otherwise they are left from a training that ended
    // and only newer ones count.
    CheckpointFollower();
    CheckpointFollower(const CheckpointFollower&) = delete;
    CheckpointFollower& operator=(const CheckpointFollower&) = delete;
    ~CheckpointFollower();

    // The checkpoints there now of iterations after `after`, in order of
    // iteration (at most the two files), with their text when `withText`.
    std::vector<Checkpoint> newCheckpoints(int after, bool withText) const;

    // Waits until a checkpoint or weight.final is replaced, the folder is
    // deleted, or a signal arrives.
    FolderChange waitForChange();

private:
    // Whether the folder is deleted (no name left to it).
    static bool folderDeleted();

    int inotify_ = -1;
    int folderWatch_ = -1;  // the working directory's
    int parentWatch_ = -1;  // its parent's, for the removal of its name; -1 without one
    std::string folderName_;  // its name in the parent
    double staleUntil_ = -1.0;  // files written until then are from an earlier training
};

// The time now on the clock of file modification times (seconds since the
// epoch).
double wallClockSeconds();
