// Writes pieces to the page file on a thread of its own, so a disk that is
// slow or busy never holds up the thread that logs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/paging/page_file.h"

namespace paging {

class PageWriter {
 public:
  explicit PageWriter(std::unique_ptr<PageFile> file);
  // Waits for the writes under way.
  ~PageWriter();
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  struct Done {
    size_t id;
    uint64_t at;  // where the piece starts in the file
    int error;    // 0, or the errno of its write
  };
  // Queues n bytes at `data`, which stay untouched until the piece is done.
  void Submit(size_t id, const char* data, size_t n);
  // The pieces written since the last call, in the order submitted.
  std::vector<Done> Collect();
  // Waits until every piece submitted is done.
  void Drain();
  // For reading back what Collect reported written; reads may run beside writes.
  const PageFile& File() const { return *file_; }

 private:
  struct Job {
    size_t id;
    const char* data;
    size_t n;
  };
  void Run();

  std::unique_ptr<PageFile> file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  std::vector<Done> done_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace paging
