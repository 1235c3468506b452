#pragma once

// Moves that never replace a file: renames with RENAME_NOREPLACE, and the building blocks of a move
// across file systems (an exclusively created, synced copy). Every call answers 0 or an errno value.
#include <string>

namespace platform {

// English text of an errno value ("No such file or directory"), the same in every locale.
std::string ErrnoDescription(int error);

// Renames from to to unless to exists (EEXIST); a file system without RENAME_NOREPLACE gets a hard link
// and an unlink of the old name, which never replaces either. EXDEV across file systems.
int RenameNoReplace(const std::string& from, const std::string& to);

// Copies the regular file or symbolic link at source (never its target) into a new entry with a
// temporary name in folder, created exclusively, with the source's mode and modification time, synced to
// disk. 0 with *tempPath set; otherwise the errno value and nothing left behind.
int CopyToTemporaryIn(const std::string& source, const std::string& folder, std::string* tempPath);

// fsync of a folder, so that entries made in it survive a crash.
int SyncFolder(const std::string& folder);

}  // namespace platform
