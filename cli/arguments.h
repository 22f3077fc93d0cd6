#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pair_file.h"
#include "text_encoding.h"
#include "text_patterns.h"

/// What the command line asks for.
struct TArguments {
  enum class TCommand { kHelp, kVersion, kList, kReplace, kUndo, kSplit };
  TCommand command = TCommand::kHelp;
  /// kHelp: the command whose help is wanted, or empty for the tool's.
  std::string helpFor;

  std::string directory;
  bool recursive = false;  // -R, --recursive: every folder below too
  /// replace, split: every line keeps its own line end (the default), or,
  /// with --crlf, every line is written with CR LF as in the window.
  bool keepLineEnds = true;
  std::string filter = "*.*";
  /// The files to work on, by name (--file); empty for every listed file.
  std::vector<std::string> files;
  /// The files named by path in place of a folder (FILE... or
  /// --files-from), each worked on in its own folder; empty: the folder form.
  std::vector<std::string> paths;
  /// Named files that are backup copies (in a folder QK_BACKUP): left out,
  /// so that a list from find or fd cannot change the undo's copies.
  std::vector<std::string> backupCopies;

  TPairs pairs;                // replace: in the order given
  TPatternOptions patterns;    // replace: -E/--regex, -i/--ignore-case, -w/--word
  std::optional<bool> backup;  // replace: --backup or --no-backup
  bool dryRun = false;         // replace: -n, --dry-run
  bool diff = false;           // replace: --diff
  bool verbose = false;        // replace: -v, --verbose
  bool keepGoing = false;      // replace: --keep-going
  /// replace: --encoding; none for "auto" (each file as its bytes show).
  std::optional<TCharset> charset;

  bool null = false;  // list: -0, --null

  std::string lines;             // split: the text of --lines, read as the window reads its field
  bool deleteOriginals = false;  // split: --delete-originals
  bool overwrite = false;        // split: --overwrite (dryRun: split -n, --dry-run too)
};

/// Reads the pairs of a pair file (-p), as ReadPairFile does.
using TPairFileReader = std::function<bool(const std::string& path, TPairs& pairs, std::string& error)>;

/// Parses the arguments after the program name. False, with the German
/// usage error in `error`, for an unknown command or option, a missing
/// value, a missing or empty pair, or a missing --backup/--no-backup.
bool ParseArguments(const std::vector<std::string>& args, TArguments& out, std::string& error,
                    const TPairFileReader& readPairFile = ReadPairFile);
