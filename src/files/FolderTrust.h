#pragma once

#include <string>

namespace orvake {

// Whether a folder the program writes in is its user's own. Whoever else may
// write in it could plant links or FIFOs under the names of the files the
// program writes and reads, and turn them against the program's user (root
// for a service). Refused:
//  - a folder that belongs to another user than the running one or root;
//  - a folder that its group or everyone may write;
//  - a folder above it that others may write without the sticky bit (they
//    could move the folder away and put another in its place).
// Returns "" when the folder is sound, or one line: the folder and why it is
// refused, with what mends it. A folder that does not exist (yet) or cannot
// be looked at gives "": its own errors come later, where it is used.
std::string FolderTrustProblem(const std::string& folder);

}  // namespace orvake
