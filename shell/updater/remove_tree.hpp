#pragma once
// Removing a folder the updater made beside the bundle (a half-unpacked bundle, a swapped-out one),
// whatever it holds and however deep it goes.
#include <string>

namespace glintmere::shell::updater {

// Removes the folder or file `name` inside `parent_fd` and everything under it. Links are removed,
// never followed. Each folder met is first moved up to the top of the tree being removed and emptied
// there, so a handful of descriptors serves any depth (a tree deeper than the descriptor limit goes
// too). What cannot be removed or moved (a mount point, say) stays, with the folders that hold it.
void remove_tree(int parent_fd, const std::string& name);

}  // namespace glintmere::shell::updater
