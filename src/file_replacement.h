// Replacing a file as a whole: readers of its name see the old contents or
// the new ones, never a part, whatever happens to the writing process.
#pragma once

#include <string>
#include <vector>

// Replaces the file `name` with `contents`. The text goes to a temporary file
// beside it that is renamed over the name once it is complete, so the name
// always holds a complete file; a file it creates gets the permissions that
// fopen would give it. The temporary file is an unnamed one (O_TMPFILE) that
// is named "<name>.new" only when complete, just before the rename, so that a
// process killed while writing leaves nothing behind; where the file system
// has no unnamed files it is "<name>.tmp.XXXXXX" from the start. Raises an
// error naming `name` when anything fails; the old file is then left as it
// was, and no temporary file.
void replaceFileContents(const char* name, const std::string& contents);
void replaceFileContents(const char* name, const std::vector<std::string>& pieces);

// Writes an output that a user named (somtool's -o and its other output
// files, the Python module's Map.write):
//   - a name that is no file yet, or a regular file, is replaced as by
//     replaceFileContents;
//   - a symbolic link is followed, link after link, and the file it ends at
//     is replaced as a regular file would be: the link stays a link, and a
//     link to no file creates that file; a failure names that file;
//   - a file that exists and is neither a regular file nor a folder (a
//     device, a FIFO) is written in place, as a shell's redirection writes
//     it: opened for writing (a FIFO waits for its reader), every write and
//     the close checked, so that a full device is an error.
// Raises an error naming the file when anything fails.
void writeOutputFile(const char* name, const std::string& contents);
void writeOutputFile(const char* name, const std::vector<std::string>& pieces);

// As replaceFileContents, on a writer thread while the caller goes on: one
// thread for every file until endFileReplacements, started with the first.
// Waits first for the replacement started before, and raises its error if it
// failed, so that files are completed in the order they were started and a
// failed write stops the caller before any later file is written. Once the
// pieces are written they are handed to `written` (when given, called on the
// writer thread), which may keep their storage for later text. A writer
// thread that cannot start (its stack is more than memory allows) is an
// error of its own, "out of memory: cannot start the thread that writes
// <name>: ...".
void startFileReplacement(const char* name, std::vector<std::string> pieces,
                          void (*written)(std::vector<std::string>&&) = nullptr);

// Waits for the replacement in progress, if any; raises its error if it failed.
void finishFileReplacements();

// As finishFileReplacements, and ends the writer thread: a process that goes
// on after its run (or forks) holds no thread of it.
void endFileReplacements();
