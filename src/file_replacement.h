// Replacing a file as a whole: readers of its name see the old contents or
// the new ones, never a part, whatever happens to the writing process.
#pragma once

#include <string>
#include <vector>

// Replaces the file `name` with `contents`. The text goes to a temporary file
// beside it that is renamed over the name once it is complete, so the name
// always holds a complete file; a file it creates gets the permissions that
// fopen would give it. Raises an error naming `name` when anything of that
// fails; the old file is then left as it was, and no temporary file.
void replaceFileContents(const char* name, const std::string& contents);
void replaceFileContents(const char* name, const std::vector<std::string>& pieces);

// As replaceFileContents, on a thread of its own while the caller goes on.
// Waits first for the replacement started before, and raises its error if it
// failed, so that files are completed in the order they were started and a
// failed write stops the caller before any later file is written. Once the
// pieces are written they are handed to `written` (when given), which may
// keep their storage for later text.
void startFileReplacement(const char* name, std::vector<std::string> pieces,
                          void (*written)(std::vector<std::string>&&) = nullptr);

// Waits for the replacement in progress, if any; raises its error if it failed.
void finishFileReplacements();
