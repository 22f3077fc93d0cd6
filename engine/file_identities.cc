#include "file_identities.h"

#include "file_read.h"

void TFileIdentities::Take(const TFileSelection& selection, const std::string& prefix) {
  listed_.reserve(listed_.size() + static_cast<size_t>(selection.Count()));
  // The ticked entries only: a list of 100,000 names with a few ticked
  // costs a few looks.
  for (int i = 0; i < selection.Count(); ++i) {
    if (!selection.Checked(i)) continue;
    const TFileStamp stamp = StampOf(selection.FilePath(i));
    if (stamp.Known()) listed_.emplace(prefix + selection.Name(i), TIdentity{stamp.device, stamp.inode});
  }
}

const std::string* TFileIdentities::HandledAs(const std::string& path, const std::string& name) {
  TIdentity identity;
  if (const auto listed = listed_.find(name); listed != listed_.end()) {
    identity = listed->second;
  } else {
    const TFileStamp stamp = StampOf(path);  // a name listed anew meanwhile
    if (!stamp.Known()) return nullptr;
    identity = {stamp.device, stamp.inode};
  }
  const auto [at, added] = handled_.try_emplace(identity, name);
  return added ? nullptr : &at->second;
}
