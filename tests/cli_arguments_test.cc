// The command line of zaridev: good and bad command lines, and pair files.
#include <gtest/gtest.h>

#include "arguments.h"
#include "pair_file.h"

namespace {

// What a parsed command line asks for, as one line of text.
std::string Describe(const TArguments& a) {
  using C = TArguments::TCommand;
  // The names are indexed by the command's enum value, so their order must follow
  // TArguments::TCommand, and each command there needs a name in the same place here.
  const char* names[] = {"help", "version", "list", "replace", "undo", "split"};
  std::string text = names[static_cast<int>(a.command)];
  // Help and version carry no directory or pairs, so the description stops here. Help adds the
  // command it was asked about: {"help", "split"} gives "help split", and {"replace", "--help"}
  // gives "help replace".
  if (a.command == C::kHelp) return text + (a.helpFor.empty() ? "" : " " + a.helpFor);
  if (a.command == C::kVersion) return text;
  // Every other command shows its directory and filter. The filter is "*.*" when none is given, as
  // the list cases show.
  text += " dir=" + a.directory + " filter=" + a.filter;
  for (const std::string& file : a.files) text += " file=" + file;
  // Pairs appear in the order the parser stored them, each as [search|replace], so a pair that
  // deletes shows as [a|].
  for (const auto& [search, replace] : a.pairs) text += " [" + search + "|" + replace + "]";
  // backup has three states. Unset adds nothing, true adds " backup" and false adds " no-backup",
  // so list and undo show neither word, and replace shows the choice it was given.
  if (a.backup) text += *a.backup ? " backup" : " no-backup";
  if (a.dryRun) text += " dry";
  if (a.diff) text += " diff";
  // lines is kept as the text given, so "abc" passes parsing. The delete flag is only described
  // for split.
  if (a.command == C::kSplit) text += " lines=" + a.lines + (a.deleteOriginals ? " delete" : "");
  return text;
}

// A pair file reader that knows two files.
bool FakePairFile(const std::string& path, TPairs& pairs, std::string& error) {
  // Only "paare.txt" can be read. It yields two pairs, the second with an empty replacement, so
  // the expected lines show where file pairs land among the -s pairs.
  if (path == "paare.txt") {
    pairs.emplace_back("a", "b");
    pairs.emplace_back("c", "");
    return true;
  }
  // Any other path fails with this text, and the parser must hand it on unchanged as its own
  // error, as the fehlt.txt case expects.
  error = "Paardatei " + path + " kann nicht gelesen werden";
  return false;
}

// Each case runs a whole command line through ParseArguments, using FakePairFile in place of a
// real pair file reader. It compares either the described action or "error: " with the parser's
// text.
TEST(CliArguments, CommandLinesGiveTheirActionOrTheirError) {
  struct TCase {
    std::vector<std::string> args;
    std::string expected;  // the action, or "error: " and the text
  };
  // Cases are grouped by command. In the -p case, "x" has no -r before -p, so it deletes; the
  // file's two pairs follow in their own order, then "y" takes the empty -r.
  const std::vector<TCase> cases = {
      {{}, "error: Kein Befehl angegeben (zaridev --help zeigt die Befehle)"},
      {{"--help"}, "help"},
      {{"help", "split"}, "help split"},
      {{"replace", "--help"}, "help replace"},
      {{"--version"}, "version"},
      {{"kopieren", "d"}, "error: Unbekannter Befehl: kopieren"},
      {{"list", "d"}, "list dir=d filter=*.*"},
      {{"list", "d", "*.txt"}, "list dir=d filter=*.txt"},
      {{"list"}, "error: Kein Verzeichnis angegeben"},
      {{"list", "d", "*.txt", "mehr"}, "error: Zu viele Angaben: mehr"},
      {{"list", "d", "-s", "x"}, "error: Unbekannte Option für list: -s"},
      {{"list", "--", "-d"}, "list dir=-d filter=*.*"},
      // Pairs in order; each -s takes the next -r, a missing -r deletes.
      {{"replace", "d", "-s", "a", "-r", "b", "--no-backup"}, "replace dir=d filter=*.* [a|b] no-backup"},
      {{"replace", "d", "*.txt", "-s", "a", "-s", "b", "-r", "c", "--backup"},
       "replace dir=d filter=*.txt [a|] [b|c] backup"},
      {{"replace", "d", "-s", "x", "-p", "paare.txt", "-s", "y", "-r", "", "--backup"},
       "replace dir=d filter=*.* [x|] [a|b] [c|] [y|] backup"},
      {{"replace", "d", "-s", " ", "-r", "&&", "--backup", "--file", "a.txt", "--file", "b"},
       "replace dir=d filter=*.* file=a.txt file=b [ |&&] backup"},
      {{"replace", "d", "-s", "a", "--no-backup", "-n", "--diff"},
       "replace dir=d filter=*.* [a|] no-backup dry diff"},
      {{"replace", "d", "-s", "a", "--no-backup", "--dry-run"},
       "replace dir=d filter=*.* [a|] no-backup dry"},
      {{"replace", "d", "-s", "a"},
       "error: Bitte --backup oder --no-backup angeben: ohne Fenster kann nicht gefragt werden, ob "
       "Sicherheits-Kopien erstellt werden sollen"},
      {{"replace", "d", "-s", "a", "--backup", "--no-backup"},
       "error: --backup und --no-backup schließen einander aus"},
      {{"replace", "d", "--backup"}, "error: Keine Paare angegeben (-s TEXT -r TEXT oder -p DATEI)"},
      {{"replace", "d", "-s", "", "-r", "x", "--backup"}, "error: Leerer Suchtext bei -s"},
      {{"replace", "d", "-r", "x", "--backup"}, "error: -r ohne vorangehendes -s"},
      {{"replace", "d", "-s", "a", "-r", "b", "-r", "c", "--backup"}, "error: -r ohne vorangehendes -s"},
      {{"replace", "d", "-s"}, "error: Option -s braucht einen Wert"},
      {{"replace", "d", "-p", "fehlt.txt", "--backup"},
       "error: Paardatei fehlt.txt kann nicht gelesen werden"},
      {{"replace", "d", "-s", "a", "--no-backup", "--diff"}, "error: --diff gilt nur zusammen mit --dry-run"},
      {{"replace", "d", "-s", "a", "--no-backup", "--lines", "3"},
       "error: Unbekannte Option für replace: --lines"},
      {{"undo", "d"}, "undo dir=d filter=*.*"},
      {{"undo", "d", "*.txt"}, "error: Zu viele Angaben: *.txt"},
      {{"split", "d", "--lines", "1000"}, "split dir=d filter=*.* lines=1000"},
      {{"split", "d", "*.log", "--lines", "$10", "--delete-originals", "--file", "x.log"},
       "split dir=d filter=*.log file=x.log lines=$10 delete"},
      {{"split", "d", "--lines", "abc"}, "split dir=d filter=*.* lines=abc"},  // the number is read later
      {{"split", "d"}, "error: Bitte --lines N angeben: die Zahl der Zeilen je neuer Datei"},
  };
  for (const TCase& c : cases) {
    TArguments arguments;
    std::string error;
    // The pair file reader is passed in, so no pair file has to exist on disk.
    const bool ok = ParseArguments(c.args, arguments, error, FakePairFile);
    // A failed parse is compared by its error text alone. The argument list is printed so a
    // failing case can be found.
    EXPECT_EQ(ok ? Describe(arguments) : "error: " + error, c.expected) << testing::PrintToString(c.args);
  }
}

// Pair text is parsed straight from a string. "p" is the name that each error cites as "Zeile N
// von p", with N counted from 1.
TEST(CliArguments, PairFilesWithEscapesCommentsAndErrors) {
  struct TCase {
    const char* what;
    std::string text;
    std::string expected;  // the pairs as [search|replace], or the error
  };
  const std::vector<TCase> cases = {
      {"plain", "alt\tneu\n", "[alt|neu]"},
      {"no line end at the end, CR LF", "a\tb\r\nc\td", "[a|b][c|d]"},
      {"blank lines and comments", "\n  \n# Kommentar\ta\n#\nx\ty\n", "[x|y]"},
      {"escapes", "a\\tb\\\\\tz\\n\\r\\\\n\n", "[a\tb\\|z\n\r\\n]"},
      {"empty replacement", "weg\t\n", "[weg|]"},
      {"tabs after the first belong to the replacement", "a\tb\tc\n", "[a|b\tc]"},
      {"umlauts", "Straße\tStr.\n", "[Straße|Str.]"},
      {"no tab", "a\tb\nnur Suchtext\n",
       "Zeile 2 von p: Such- und Ersetzungstext müssen durch einen Tabulator getrennt sein"},
      {"empty search", "\tx\n", "Zeile 1 von p: leerer Suchtext"},
      {"unknown escape", "a\\x\tb\n",
       "Zeile 1 von p: unbekannte Escape-Folge (erlaubt sind \\t, \\n, \\r, \\# und \\\\)"},
      {"backslash at the end", "a\tb\\\n",
       "Zeile 1 von p: unbekannte Escape-Folge (erlaubt sind \\t, \\n, \\r, \\# und \\\\)"},
      {"a UTF-8 mark first is no text",
       "\xEF\xBB\xBF"
       "alt\tneu\n",
       "[alt|neu]"},
      {"a search text starting with #", "\\#1\tx\n#2\ty\n", "[#1|x]"},
      {"a line break in the search text", "a\\r\tb\n",
       "Zeile 1 von p: Suchtext mit Zeilenumbruch (\\n oder \\r): er kann nie gefunden werden, denn jede "
       "Zeile wird für sich durchsucht"},
      {"a line break in the replacement is fine", "a\tb\\nc\n", "[a|b\nc]"},
      {"not UTF-8", "\xE4rger\tx\n", "Zeile 1 von p: kein gültiges UTF-8"},
  };
  for (const TCase& c : cases) {
    TPairs pairs;
    std::string error;
    std::string seen;
    // Parsed pairs are joined into one string, so an empty replacement or a tab inside a
    // replacement is compared exactly. On failure the error text is compared instead.
    if (ParsePairText(c.text, "p", pairs, error)) {
      for (const auto& [search, replace] : pairs) seen += "[" + search + "|" + replace + "]";
    } else {
      seen = error;
    }
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

}  // namespace
