#pragma once

// Memory errors of the runs over files that name the file.

#include <new>
#include <string>

#include "file_error.h"

/// Runs `work` for the file at `path`: running out of memory there becomes
/// the error "Nicht genügend Arbeitsspeicher für Datei <path>".
template <typename Work>
void ForFile(const std::string& path, Work work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}
