#pragma once

#include <string>

enum class TStatusLabel { lFile, lAllFiles };
enum class TProgressBar { pbFile, pbAllFiles };
enum class TAnswer { Yes, No, Closed };

/// What the engine needs from the window layer. The main window implements
/// it; tests use a port that records every call.
class TUiPort {
 public:
  virtual ~TUiPort() = default;

  /// Hourglass pointer for the whole application on, or the default back.
  virtual void SetBusy(bool on) = 0;
  /// Modal "Bestätigung" box with "&Ja" and "&Nein".
  virtual TAnswer AskYesNo(const std::string& text) = 0;
  /// Modal "Information" box with "OK".
  virtual void ShowInfo(const std::string& text) = 0;
  /// Modal "Fehler" box with "OK".
  virtual void ShowError(const std::string& text) = 0;
  virtual void SetLabel(TStatusLabel label, const std::string& text) = 0;
  /// Minimum 0, the given maximum, position 0.
  virtual void SetProgressRange(TProgressBar bar, int max) = 0;
  /// Position plus one. Called once per line: must stay cheap.
  virtual void StepProgress(TProgressBar bar) = 0;
  virtual void SetProgressPosition(TProgressBar bar, int position) = 0;
  /// Handles the window events pending now, then returns.
  virtual void ProcessEvents() = 0;
  /// Handles the window events while the run waits for the disk, a few
  /// times a second, without stopping the run there: a stop asked for
  /// meanwhile is taken at the next ProcessEvents. Must not throw.
  virtual void KeepAlive() {}
  virtual bool IsBackupOn() = 0;
  virtual bool IsDeleteOrigOn() = 0;
  virtual void SetUndoEnabled(bool on) = 0;
};

/// The busy pointer for the life of one engine operation: on when created,
/// back to the default on every way out, exceptions included.
class TBusyScope {
 public:
  explicit TBusyScope(TUiPort& ui) : ui_(ui) { ui_.SetBusy(true); }
  ~TBusyScope() { ui_.SetBusy(false); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TUiPort& ui_;
};
