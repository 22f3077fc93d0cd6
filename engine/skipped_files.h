#pragma once

// The files a run left alone, named in its closing message.

#include <string>
#include <utility>
#include <vector>

/// The names of the files a run left alone, for the closing message.
class TSkippedFiles {
 public:
  /// A file that is not text.
  void Add(const std::string& name) { notText_.push_back(name); }
  /// A Windows-1252 file in which a pair would bring in a character that
  /// the file cannot hold.
  void AddUnencodable(const std::string& name) { unencodable_.push_back(name); }
  /// A source that the splitter could not delete.
  void AddNotDeleted(const std::string& name) { notDeleted_.push_back(name); }
  /// A second name `name` of the file that the run handled as `first`.
  void AddSameFile(const std::string& first, const std::string& name);
  /// `message`, with one more line for each kind of file left alone:
  /// "Nicht bearbeitet (keine Textdatei): a, b", "Nicht bearbeitet (Zeichen
  /// nicht in Windows-1252): ...", and one "Nicht bearbeitet (gleiche Datei
  /// wie <first>): ..." for each first name (ten names a line at most, then
  /// " und N weitere"), and "Nicht gelöscht: ..." for sources that stayed.
  std::string AddTo(const std::string& message) const;

 private:
  std::vector<std::string> notText_;
  std::vector<std::string> unencodable_;
  std::vector<std::string> notDeleted_;
  std::vector<std::pair<std::string, std::vector<std::string>>> sameFile_;  // by first name, in order
};

/// "a, b, c": ten names at most, then " und N weitere".
std::string NameList(const std::vector<std::string>& names);
