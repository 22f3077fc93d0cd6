#pragma once

// What a write is made from, and what became of it.

#include <string>

#include "file_stamp.h"

/// The file that a new file is made from (a backup copy, a piece of a
/// split): the new file takes its owner and group, where this process may
/// set them, and its extended attributes (its ACL among them), and it is
/// named only while the source is still the version `stamp` it was read as.
struct TSourceFile {
  std::string path;
  TFileStamp stamp;
};

/// kHalfWritten: a file written over in place that could neither be
/// finished nor given its old bytes back; its rollback copy holds them for
/// the next run in its folder (TRollback).
/// kTaken: a new file only (TWriteTarget::NewOnly) whose name another
/// program took meanwhile.
enum class TWriteResult {
  kWritten,
  kFailed,
  kChanged,
  kInUse,
  kSourceChanged,
  kNotWritable,
  kHalfWritten,
  kTaken
};

/// The old file kept as the backup copy `name` of the open folder `folder`
/// (its messages say `shown`) by a link rather than a copy of its bytes:
/// for a file whose copy would hold its very bytes and that a write group
/// replaces by a new file. The link is made when the group puts its files
/// in place, with its copies, while the file is still the version read.
/// Where another program holds the file open (it would go on writing into
/// the copy) or the file system takes no hard links (then `linksRefused`,
/// if given, is set, for the files that follow), the copy is written from
/// the file's bytes instead. A link whose file is not replaced after all
/// becomes a written copy as the pending replacement goes: no copy shares
/// its inode with a live file.
struct TKeepOld {
  int folder = -1;
  std::string name;
  std::string shown;
  bool* linksRefused = nullptr;
};
