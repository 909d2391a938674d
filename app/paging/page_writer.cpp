/*
 * One worker thread takes pieces off a queue, appends them to the file in order and leaves the
 * outcomes for Collect. A single mutex guards the queue, the results and both flags; wake_ signals
 * work or stopping, idle_ an empty queue.
 */
#include "app/paging/page_writer.h"

namespace paging {

PageWriter::PageWriter(std::unique_ptr<PageFile> file)
    : file_(std::move(file)), thread_([this] { Run(); }) {}

PageWriter::~PageWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PageWriter::Submit(size_t id, const char* data, size_t n) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{id, data, n});
  }
  wake_.notify_one();
}

std::vector<PageWriter::Done> PageWriter::Collect() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void PageWriter::Drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void PageWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Stopping still writes what was queued: its memory may be dropped only after.
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    const Job job = jobs_.front();
    jobs_.pop_front();
    busy_ = true;
    // Unlocked while writing, so Submit and Collect never wait for the disk; busy_ keeps Drain
    // waiting for the job already taken off the queue.
    lock.unlock();
    uint64_t at = 0;
    const int error = file_->Append(job.data, job.n, at);
    lock.lock();
    done_.push_back(Done{job.id, at, error});
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace paging
