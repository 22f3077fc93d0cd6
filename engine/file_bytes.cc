/*
 * Copies the buffer ReadFileBuffer returns into a string, reporting a fault during the copy as an
 * open error and a failed allocation as the out-of-memory error.
 */
#include "file_bytes.h"

#include <new>

#include "file_error.h"
#include "file_read.h"

std::string ReadFileBytes(const std::string& path) {
  const TByteBuffer bytes = ReadFileBuffer(path, nullptr);
  try {
    std::string text(bytes.View());
    if (bytes.Faulted()) throw TFileError(OpenError(path));  // shrunk while copied
    return text;
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}
