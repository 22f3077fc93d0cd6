#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

/// A thread of its own for one job at a time, done beside the caller's
/// work. Wait() returns once the job in hand is done and throws what it
/// threw; the destructor waits as well, but keeps what was thrown.
class TSideWorker {
 public:
  /// Where no thread can be made (a limit on processes), each job runs on
  /// the caller's thread as it is started: the same work, without answering
  /// meanwhile.
  TSideWorker() {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // thread_ stays empty: Start runs each job in place.
    }
  }
  TSideWorker(const TSideWorker&) = delete;
  TSideWorker& operator=(const TSideWorker&) = delete;
  ~TSideWorker() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return !busy_; });
      stop_ = true;
    }
    started_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  /// Hands over a job; the one before must have been waited for.
  void Start(std::function<void()> job) {
    if (!thread_.joinable()) {
      try {
        job();
      } catch (...) {
        error_ = std::current_exception();
      }
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = std::move(job);
      busy_ = true;
    }
    started_.notify_one();
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  /// Wait, calling `idle` on the caller's thread every `slice` until the
  /// job is done. The job's error is thrown first; what `idle` threw (it
  /// is not called again) once the job is done.
  void WaitWhile(const std::function<void()>& idle,
                 std::chrono::milliseconds slice = std::chrono::milliseconds(20)) {
    std::exception_ptr idleError;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done_.wait_for(lock, slice, [this] { return !busy_; })) break;
      }
      if (idleError) continue;
      try {
        idle();
      } catch (...) {
        idleError = std::current_exception();
      }
    }
    Wait();
    if (idleError) std::rethrow_exception(idleError);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      started_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_) return;
      lock.unlock();
      std::exception_ptr error;
      try {
        job_();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      error_ = error;
      busy_ = false;
      done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable done_;
  std::function<void()> job_;
  std::exception_ptr error_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is made
};
