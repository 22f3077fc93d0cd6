/*
 * Turns the words of a command line into a TArguments. ParseArguments answers help and version
 * itself, sets the command through ReadCommand, then has a TOptionReader walk the remaining words
 * once in Read. Read fills `out` with options and keeps other words aside; Complete then decides
 * between the folder form, named files and --files-from, and checks that the options fit together.
 * The first failure stores a German message in `error` and returns false. Pair files are read only
 * through the caller's TPairFileReader.
 */
#include "arguments.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>

namespace {

using TCommand = TArguments::TCommand;

// A lone "-" has size 1, so it counts as a positional word, not an option.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The command word of a command that works on a folder; false for an
// unknown one.
bool ReadCommand(const std::string& command, TArguments& out, std::string& error) {
  if (command == "list") {
    out.command = TCommand::kList;
  } else if (command == "replace") {
    out.command = TCommand::kReplace;
  } else if (command == "undo") {
    out.command = TCommand::kUndo;
  } else if (command == "split") {
    out.command = TCommand::kSplit;
  } else {
    error = "Unbekannter Befehl: " + command;
    return false;
  }
  return true;
}

// The words after the command, in order: options with their values, and
// the folder and filter.
class TOptionReader {
 public:
  TOptionReader(const std::vector<std::string>& args, TArguments& out, std::string& error,
                const TPairFileReader& readPairFile)
      : args_(args), out_(out), error_(error), readPairFile_(readPairFile) {}

  /// False on a wrong call; true, with HelpAsked(), where --help came.
  bool Read() {
    // Starts at 1 because args_[0] is the command word; Value may advance i_ past a consumed
    // option value.
    for (i_ = 1; i_ < args_.size(); ++i_) {
      const std::string& arg = args_[i_];
      if (arg == "--help" || arg == "-h") {
        // --help anywhere discards everything read so far and keeps only the command word in
        // helpFor; later words are not looked at.
        out_ = TArguments();
        out_.helpFor = args_[0];
        helpAsked_ = true;
        return true;
      }
      if (arg == "--") {
        // Every word after "--" is positional even if it starts with '-', so a filter such as "-x"
        // can still be given.
        positional_.insert(positional_.end(), args_.begin() + static_cast<long>(i_) + 1, args_.end());
        break;
      }
      if (!IsOption(arg)) {
        positional_.push_back(arg);
        continue;
      }
      // "--name=value" is "--name value".
      const size_t equals = arg.find('=');
      // Only long options split at '=': "-s=x" stays one name, "-s=x", and fails as an unknown
      // option.
      inline_.reset();
      if (arg.starts_with("--") && equals != std::string::npos) inline_ = arg.substr(equals + 1);
      const std::string name = inline_ ? arg.substr(0, equals) : arg;
      if (!Option(name)) return false;
      // Option left the inline value untaken, as for "--backup=yes", so the flag was given a value
      // it cannot use.
      if (inline_) return Fail("Option " + name + " nimmt keinen Wert");
    }
    return true;
  }
  bool HelpAsked() const { return helpAsked_; }
  /// Whether what was read makes a whole call of the command.
  bool Complete() {
    if (!NamedFiles()) return false;
    // undo takes only the folder; the others take the folder and a filter.
    const size_t most = out_.command == TCommand::kUndo ? 1 : 2;
    // paths is filled only by NamedFiles, so a non-empty list means the file form, which excludes
    // -R and --file.
    if (!out_.paths.empty()) {
      if (out_.recursive) return Fail("Dateinamen und -R schließen einander aus");
      if (!out_.files.empty()) return Fail("Dateinamen und --file schließen einander aus");
    } else if (positional_.empty()) {
      return Fail("Kein Verzeichnis angegeben");
    } else if (positional_.size() > most) {
      // For example "undo DIR x" names "x" as the surplus word.
      return Fail("Zu viele Angaben: " + positional_[most]);
    } else {
      out_.directory = positional_[0];
      if (positional_.size() > 1) out_.filter = positional_[1];
    }
    if (out_.command == TCommand::kReplace) {
      if (out_.pairs.empty()) return Fail("Keine Paare angegeben (-s TEXT -r TEXT oder -p DATEI)");
      if (out_.diff && !out_.dryRun) return Fail("--diff gilt nur zusammen mit --dry-run");
      if (out_.verbose && !out_.dryRun) return Fail("-v gilt nur zusammen mit --dry-run");
      // backup stays empty unless --backup or --no-backup was given, so replace always needs one
      // of them.
      if (!out_.backup) {
        return Fail(
            "Bitte --backup oder --no-backup angeben: ohne Fenster kann nicht gefragt werden, "
            "ob Sicherheits-Kopien erstellt werden sollen");
      }
    }
    if (out_.recursive && !out_.files.empty()) return Fail("--file und -R schließen einander aus");
    if (out_.command == TCommand::kSplit && !linesGiven_) {
      return Fail("Bitte --lines N angeben: die Zahl der Zeilen je neuer Datei");
    }
    return true;
  }

 private:
  bool Fail(const std::string& error) {
    error_ = error;
    return false;
  }
  // The files named in place of a folder: the words, where the first names
  // anything but a folder, or the names of --files-from.
  bool NamedFiles() {
    if (nulNames_ && filesFrom_.empty()) return Fail("-0 gilt nur zusammen mit --files-from");
    if (!filesFrom_.empty()) {
      if (!positional_.empty())
        return Fail("--files-from und weitere Angaben schließen einander aus: " + positional_[0]);
      return ReadNames() && LeaveOutCopies();
    }
    // list always uses the folder form; so does a first word that does not exist or is a folder
    // (stat fails or S_ISDIR).
    if (positional_.empty() || out_.command == TCommand::kList) return true;
    struct stat st {};
    if (::stat(positional_[0].c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;  // the folder form
    // Once the first word names a file, a folder anywhere among the words fails.
    for (const std::string& path : positional_) {
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Fail(path + " ist ein Verzeichnis: nach einer Datei werden nur Dateien genannt");
      }
    }
    out_.paths = positional_;
    return LeaveOutCopies();
  }
  // Moves the named files that lie in a backup folder to backupCopies.
  bool LeaveOutCopies() {
    // Fails when nothing but backup copies was named; the copies are kept apart in backupCopies
    // rather than dropped.
    std::vector<std::string> kept;
    for (std::string& path : out_.paths) {
      (InBackupFolder(path) ? out_.backupCopies : kept).push_back(std::move(path));
    }
    out_.paths = std::move(kept);
    if (out_.paths.empty())
      return Fail("Nur Sicherheits-Kopien genannt (in QK_BACKUP): sie werden nicht bearbeitet");
    return true;
  }
  // Whether the folder of `path` is named QK_BACKUP.
  static bool InBackupFolder(const std::string& path) {
    const std::string folder = "/QK_BACKUP/";
    // The leading "/" lets a relative path match too: "QK_BACKUP/f" gives "/QK_BACKUP/f", slash
    // 10, and the 11 characters ending at it are "/QK_BACKUP/"; "f.txt" gives slash 0 and 1 < 11,
    // so no match.
    const std::string full = "/" + path;
    const size_t slash = full.rfind('/');
    return slash + 1 >= folder.size() && full.compare(slash + 1 - folder.size(), folder.size(), folder) == 0;
  }
  // The names of --files-from: one a line, or with -0 each ended by NUL.
  bool ReadNames() {
    std::string text;
    try {
      if (filesFrom_ == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      } else {
        struct stat st {};
        // A folder is refused by name before opening, since opening it as a stream is not treated
        // as a failure here.
        if (::stat(filesFrom_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          return Fail("--files-from " + filesFrom_ + ": ein Verzeichnis, keine Liste von Namen");
        }
        std::ifstream in(filesFrom_, std::ios::binary);
        if (!in) return Fail("Datei " + filesFrom_ + " kann nicht geöffnet werden");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    } catch (const std::exception&) {
      return Fail("Die Liste " + filesFrom_ + " kann nicht gelesen werden");
    }
    // A terminator after the last name yields no empty name, and empty names between terminators
    // are skipped.
    const char end = nulNames_ ? '\0' : '\n';
    for (size_t start = 0; start < text.size();) {
      size_t stop = text.find(end, start);
      if (stop == std::string::npos) stop = text.size();
      std::string name = text.substr(start, stop - start);
      start = stop + 1;
      // Without -0 a CR before the LF is removed, so lists with CR LF line ends work; with -0
      // names are taken byte for byte.
      if (!nulNames_ && !name.empty() && name.back() == '\r') name.pop_back();
      if (!name.empty()) out_.paths.push_back(std::move(name));
    }
    if (out_.paths.empty())
      return Fail("Keine Dateinamen in " + (filesFrom_ == "-" ? "der Standardeingabe" : filesFrom_));
    return true;
  }
  // The word after the option `arg`.
  bool Value(const std::string& arg, std::string& into) {
    if (inline_) {
      // Taking the inline value clears it, which is how Read sees at its end that the value was
      // used.
      into = *std::exchange(inline_, std::nullopt);
      return true;
    }
    // An option at the end of the words has no value to take.
    if (i_ + 1 >= args_.size()) return Fail("Option " + arg + " braucht einen Wert");
    into = args_[++i_];
    return true;
  }
  bool Option(const std::string& arg) {
    const bool replacing = out_.command == TCommand::kReplace;
    const bool splitting = out_.command == TCommand::kSplit;
    std::string text;
    // Only replace knows pairs; the value is read first, then Pair checks it.
    if (replacing && (arg == "-s" || arg == "-r" || arg == "-p")) return Value(arg, text) && Pair(arg, text);
    if (replacing && (arg == "--backup" || arg == "--no-backup")) {
      const bool on = arg == "--backup";
      // Repeating the same flag is accepted; only the opposite flag after one of them fails.
      if (out_.backup && *out_.backup != on) return Fail("--backup und --no-backup schließen einander aus");
      out_.backup = on;
    } else if ((replacing || splitting) && (arg == "-n" || arg == "--dry-run")) {
      out_.dryRun = true;
    } else if (replacing && (arg == "-E" || arg == "--regex")) {
      out_.patterns.regex = true;
    } else if (replacing && (arg == "-i" || arg == "--ignore-case")) {
      out_.patterns.ignoreCase = true;
    } else if (replacing && (arg == "-w" || arg == "--word")) {
      out_.patterns.word = true;
    } else if (replacing && arg == "--diff") {
      out_.diff = true;
    } else if (replacing && (arg == "-v" || arg == "--verbose")) {
      out_.verbose = true;
    } else if ((replacing || splitting) && arg == "--keep-going") {
      out_.keepGoing = true;
    } else if (replacing && arg == "--encoding") {
      return Value(arg, text) && Encoding(text);
    } else if ((replacing || splitting) && arg == "--file") {
      if (!Value(arg, text)) return false;
      out_.files.push_back(text);
    } else if (splitting && arg == "--lines") {
      if (!Value(arg, out_.lines)) return false;
      linesGiven_ = true;
    } else if (splitting && arg == "--delete-originals") {
      out_.deleteOriginals = true;
    } else if (splitting && arg == "--overwrite") {
      out_.overwrite = true;
    } else if ((replacing || splitting) && (arg == "--keep-line-ends" || arg == "--crlf")) {
      const bool keep = arg == "--keep-line-ends";
      if (lineRuleGiven_ && out_.keepLineEnds != keep) {
        return Fail("--crlf und --keep-line-ends schließen einander aus");
      }
      out_.keepLineEnds = keep;
      lineRuleGiven_ = true;
    } else if (arg == "-R" || arg == "--recursive") {
      out_.recursive = true;
    } else if (out_.command == TCommand::kList && (arg == "-0" || arg == "--null")) {
      out_.null = true;
    } else if (out_.command != TCommand::kList && arg == "--files-from") {
      return Value(arg, filesFrom_);
    } else if (out_.command != TCommand::kList && (arg == "-0" || arg == "--null")) {
      nulNames_ = true;
    } else {
      return Fail("Unbekannte Option für " + args_[0] + ": " + arg);
    }
    return true;
  }
  // The value of --encoding.
  bool Encoding(const std::string& name) {
    if (name == "auto") {
      // An empty charset stands for auto.
      out_.charset.reset();
    } else if (name == "utf-8" || name == "UTF-8") {
      out_.charset = TCharset::kUtf8;
    } else if (name == "windows-1252" || name == "Windows-1252" || name == "cp1252") {
      out_.charset = TCharset::kWindows1252;
    } else {
      return Fail("Unbekannte Zeichenkodierung: " + name + " (auto, utf-8 oder windows-1252)");
    }
    return true;
  }
  // -s, -r or -p with its value `text`.
  bool Pair(const std::string& arg, const std::string& text) {
    // Typed pairs are UTF-8, as the lines of a pair file are.
    if (arg != "-p" && !IsUtf8(text)) return Fail("Text bei " + arg + ": kein gültiges UTF-8");
    // -s opens a pair with an empty replacement, which a following -r fills in; a second -s simply
    // starts another pair, leaving the first with "".
    if (arg == "-s") {
      if (text.empty()) return Fail("Leerer Suchtext bei -s");
      std::string why;
      if (!SearchTextFits(text, why)) return Fail(why + " (-s)");
      out_.pairs.emplace_back(text, "");
      searchOpen_ = true;
      return true;
    }
    if (arg == "-r") {
      // After -r or -p no search is open, so "-s a -r b -r c" fails at the second -r.
      if (!searchOpen_) return Fail("-r ohne vorangehendes -s");
      out_.pairs.back().second = text;
    } else if (!readPairFile_(text, out_.pairs, error_)) {
      return false;
    }
    // A pair file also closes an open -s, so "-s a -p F -r b" fails.
    searchOpen_ = false;
    return true;
  }

  const std::vector<std::string>& args_;
  TArguments& out_;
  std::string& error_;
  const TPairFileReader& readPairFile_;
  size_t i_ = 1;
  std::optional<std::string> inline_;  // the value given as "--name=value", until taken
  std::vector<std::string> positional_;
  bool searchOpen_ = false;  // the last pair came from -s and has no -r yet
  bool linesGiven_ = false;
  bool lineRuleGiven_ = false;
  std::string filesFrom_;  // --files-from: a file of names, "-" standard input
  bool nulNames_ = false;  // -0: its names end in NUL
  bool helpAsked_ = false;
};

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, TArguments& out, std::string& error,
                    const TPairFileReader& readPairFile) {
  // Reset first so that a failed call leaves no values from an earlier call.
  out = TArguments();
  if (args.empty()) {
    error = "Kein Befehl angegeben (zaridev --help zeigt die Befehle)";
    return false;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out.command = TCommand::kHelp;
    // "help replace" asks for the help of replace; "--help" and "-h" ignore further words.
    if (command == "help" && args.size() > 1) out.helpFor = args[1];
    return true;
  }
  if (command == "--version" || command == "-V") {
    out.command = TCommand::kVersion;
    return true;
  }
  if (!ReadCommand(command, out, error)) return false;
  TOptionReader reader(args, out, error, readPairFile);
  if (!reader.Read()) return false;
  // When --help came, the call counts as whole without Complete's checks.
  return reader.HelpAsked() || reader.Complete();
}
