#pragma once

// The files a run handled, by identity, so that each is handled once.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "file_selection.h"

/// The files a run has handled, by identity (device and inode, links
/// followed), so that a file with several names is handled once. Each
/// ticked name's identity is taken when the run begins, before anything is
/// written: a file replaced by the run, or a name deleted by it, is still
/// known by its other names.
class TFileIdentities {
 public:
  TFileIdentities() = default;
  explicit TFileIdentities(const TFileSelection& selection, const std::string& prefix = std::string()) {
    Take(selection, prefix);
  }
  /// Takes the identities of the ticked names of one more selection (a run
  /// over several folders, each with its own), each name known with
  /// `prefix` before it.
  void Take(const TFileSelection& selection, const std::string& prefix);
  /// The name under which the run handled the file `name` (at `path`)
  /// already, or null; then the file is noted as handled under `name`. A
  /// file that cannot be looked at is not noted (reading it will fail).
  const std::string* HandledAs(const std::string& path, const std::string& name);

 private:
  using TIdentity = std::pair<uint64_t, uint64_t>;
  struct THash {
    size_t operator()(const TIdentity& id) const {
      return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15u ^ id.second);
    }
  };
  std::unordered_map<std::string, TIdentity> listed_;          // each ticked name's identity at the start
  std::unordered_map<TIdentity, std::string, THash> handled_;  // the first name each file was handled under
};
