#include "arguments.h"

namespace {

using TCommand = TArguments::TCommand;

bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

std::string HelpText(const std::string& command) {
  if (command == "list") {
    return "Aufruf: zaridev list VERZEICHNIS [FILTER]\n"
           "\n"
           "Zeigt die Dateien, die die Dateiliste des Fensters für dieses Verzeichnis und\n"
           "diesen Filter zeigen würde (Vorgabe \"*.*\"), eine je Zeile, in ihrer Reihenfolge.\n";
  }
  if (command == "replace") {
    return "Aufruf: zaridev replace VERZEICHNIS [FILTER] PAARE... (--backup | --no-backup) [OPTIONEN]\n"
           "\n"
           "Ersetzt in jeder gelisteten Datei (oder den mit --file genannten) jeden Suchtext\n"
           "durch seinen Ersetzungstext, Paar für Paar in der angegebenen Reihenfolge, und\n"
           "schreibt die Datei mit CR LF als Zeilenende zurück.\n"
           "\n"
           "Paare:\n"
           "  -s TEXT -r TEXT   ein Paar; jedes -s nimmt das nächste -r, ohne -r wird gelöscht\n"
           "  -p DATEI          Paare aus einer Datei: je Zeile Suchtext, Tabulator, Ersetzungstext;\n"
           "                    \\t, \\n, \\r und \\\\ als Escape-Folgen; leere Zeilen und Zeilen mit\n"
           "                    \"#\" am Anfang zählen nicht; UTF-8\n"
           "Optionen:\n"
           "  --backup          vorher eine Sicherheits-Kopie jeder Datei in QK_BACKUP anlegen\n"
           "  --no-backup       ohne Sicherheits-Kopien arbeiten\n"
           "  -n, --dry-run     nichts schreiben: je Datei die Zahl der Ersetzungen zeigen\n"
           "  --diff            mit --dry-run: die Zeilen zeigen, die sich ändern würden\n"
           "  --file NAME       nur diese Datei der Liste (mehrfach möglich)\n";
  }
  if (command == "undo") {
    return "Aufruf: zaridev undo VERZEICHNIS\n"
           "\n"
           "Schreibt jede Sicherheits-Kopie aus VERZEICHNIS/QK_BACKUP über ihre Datei zurück,\n"
           "löscht die Kopien und das Verzeichnis QK_BACKUP (\"Rückgängig\" im Fenster).\n";
  }
  if (command == "split") {
    return "Aufruf: zaridev split VERZEICHNIS [FILTER] --lines N [--delete-originals] [--file NAME...]\n"
           "\n"
           "Teilt jede gelistete Datei (oder die mit --file genannten) in Dateien zu N Zeilen,\n"
           "benannt \"1_NAME\", \"2_NAME\" und so fort.\n"
           "\n"
           "  --lines N            Zeilen je neuer Datei (wie das Feld im Fenster gelesen)\n"
           "  --delete-originals   die Originaldateien danach löschen, ohne Rückfrage\n"
           "  --file NAME          nur diese Datei der Liste (mehrfach möglich)\n";
  }
  return "Aufruf: zaridev BEFEHL [ARGUMENTE]\n"
         "\n"
         "Stapelbearbeitung von Textdateien, ohne Fenster.\n"
         "\n"
         "Befehle:\n"
         "  list      die Dateien eines Verzeichnisses zeigen\n"
         "  replace   Suchen & Ersetzen in den Dateien\n"
         "  undo      die letzten Ersetzungen rückgängig machen\n"
         "  split     Dateien in Stücke zu N Zeilen teilen\n"
         "\n"
         "  zaridev BEFEHL --help   Hilfe zu einem Befehl\n"
         "  zaridev --version      die Version\n"
         "\n"
         "Rückgabewerte: 0 Erfolg, 1 eine Dateioperation ist gescheitert, 2 falscher Aufruf,\n"
         "130 mit Strg+C abgebrochen.\n";
}

bool ParseArguments(const std::vector<std::string>& args, TArguments& out, std::string& error,
                    const TPairFileReader& readPairFile) {
  out = TArguments();
  if (args.empty()) {
    error = "Kein Befehl angegeben (zaridev --help zeigt die Befehle)";
    return false;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out.command = TCommand::kHelp;
    if (command == "help" && args.size() > 1) out.helpFor = args[1];
    return true;
  }
  if (command == "--version") {
    out.command = TCommand::kVersion;
    return true;
  }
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

  std::vector<std::string> positional;
  bool searchOpen = false;  // the last pair came from -s and has no -r yet
  bool linesGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = "Option " + arg + " braucht einen Wert";
        return false;
      }
      into = args[++i];
      return true;
    };
    const bool replacing = out.command == TCommand::kReplace;
    const bool splitting = out.command == TCommand::kSplit;
    if (arg == "--help" || arg == "-h") {
      out = TArguments();
      out.helpFor = command;
      return true;
    }
    if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (!IsOption(arg)) {
      positional.push_back(arg);
      continue;
    }
    std::string text;
    if (replacing && arg == "-s") {
      if (!value(text)) return false;
      if (text.empty()) {
        error = "Leerer Suchtext bei -s";
        return false;
      }
      out.pairs.emplace_back(text, "");
      searchOpen = true;
    } else if (replacing && arg == "-r") {
      if (!value(text)) return false;
      if (!searchOpen) {
        error = "-r ohne vorangehendes -s";
        return false;
      }
      out.pairs.back().second = text;
      searchOpen = false;
    } else if (replacing && arg == "-p") {
      if (!value(text)) return false;
      if (!readPairFile(text, out.pairs, error)) return false;
      searchOpen = false;
    } else if (replacing && (arg == "--backup" || arg == "--no-backup")) {
      const bool on = arg == "--backup";
      if (out.backup && *out.backup != on) {
        error = "--backup und --no-backup schließen einander aus";
        return false;
      }
      out.backup = on;
    } else if (replacing && (arg == "-n" || arg == "--dry-run")) {
      out.dryRun = true;
    } else if (replacing && arg == "--diff") {
      out.diff = true;
    } else if ((replacing || splitting) && arg == "--file") {
      if (!value(text)) return false;
      out.files.push_back(text);
    } else if (splitting && arg == "--lines") {
      if (!value(out.lines)) return false;
      linesGiven = true;
    } else if (splitting && arg == "--delete-originals") {
      out.deleteOriginals = true;
    } else {
      error = "Unbekannte Option für " + command + ": " + arg;
      return false;
    }
  }

  const size_t most = out.command == TCommand::kUndo ? 1 : 2;
  if (positional.empty()) {
    error = "Kein Verzeichnis angegeben";
    return false;
  }
  if (positional.size() > most) {
    error = "Zu viele Angaben: " + positional[most];
    return false;
  }
  out.directory = positional[0];
  if (positional.size() > 1) out.filter = positional[1];

  if (out.command == TCommand::kReplace) {
    if (out.pairs.empty()) {
      error = "Keine Paare angegeben (-s TEXT -r TEXT oder -p DATEI)";
      return false;
    }
    if (out.diff && !out.dryRun) {
      error = "--diff gilt nur zusammen mit --dry-run";
      return false;
    }
    if (!out.backup) {
      error =
          "Bitte --backup oder --no-backup angeben: ohne Fenster kann nicht gefragt werden, "
          "ob Sicherheits-Kopien erstellt werden sollen";
      return false;
    }
  }
  if (out.command == TCommand::kSplit && !linesGiven) {
    error = "Bitte --lines N angeben: die Zahl der Zeilen je neuer Datei";
    return false;
  }
  return true;
}
