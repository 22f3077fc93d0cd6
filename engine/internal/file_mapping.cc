#include "file_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

// A fixed table, so that the signal handler can read it without locks.
struct TSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};
constexpr int kSlots = 64;
TSlot slots[kSlots];
struct sigaction previous;

void OnBus(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (TSlot& slot : slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
    // Zeros where the file was; the access is repeated and succeeds.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* at = reinterpret_cast<void*>(address & ~(page - 1));
    if (::mmap(at, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      slot.faulted.store(true, std::memory_order_release);
      return;
    }
  }
  // Not ours: whatever was there before decides.
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
  }
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous);
  });
}

TSlot* SlotOf(const char* start) {
  const auto begin = reinterpret_cast<uintptr_t>(start);
  for (TSlot& slot : slots) {
    if (slot.begin.load(std::memory_order_acquire) == begin) return &slot;
  }
  return nullptr;
}

}  // namespace

char* MapFileForReading(int fd, size_t size) {
  if (size == 0) return nullptr;
  InstallHandler();
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(p);
  static std::mutex registering;
  std::lock_guard<std::mutex> lock(registering);
  for (TSlot& slot : slots) {
    if (slot.begin.load(std::memory_order_acquire) != 0) continue;
    // The end and the flag first: the handler trusts them once it sees the start.
    slot.end.store(begin + size, std::memory_order_release);
    slot.faulted.store(false, std::memory_order_release);
    slot.begin.store(begin, std::memory_order_release);
    return static_cast<char*>(p);
  }
  ::munmap(p, size);  // every slot taken: the caller reads the file instead
  return nullptr;
}

bool MappingFaulted(const char* start) {
  const TSlot* slot = SlotOf(start);
  return slot && slot->faulted.load(std::memory_order_acquire);
}

void UnmapFile(char* start, size_t size) {
  if (TSlot* slot = SlotOf(start)) slot->begin.store(0, std::memory_order_release);
  ::munmap(start, size);
}
