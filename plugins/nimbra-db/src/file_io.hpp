#pragma once
// Small POSIX file helpers shared by the journal, the attachment writers and the 1.x copy: an owned descriptor,
// whole reads and writes that survive interruptions, and flushing a folder after a file in it was created or
// renamed (without that, a new name may not survive a power cut).
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace nimbra::db::fileio {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();
  // Closes now; answers 0 or the errno of a failed close.
  int close();

 private:
  int fd_ = -1;
};

// open(2), repeated when interrupted; on failure the Fd is invalid and errno is kept.
Fd open_file(const std::string& path, int flags, mode_t mode = 0);
// Writes every byte (short writes continue, interrupted writes repeat, a write that takes nothing is EIO).
// Answers 0 or an errno.
int write_all(int fd, const void* data, std::size_t size);
// One read, repeated when interrupted: the count, 0 at the end, or -1 with errno set.
ssize_t read_some(int fd, void* data, std::size_t size);
// fsync(2), repeated when interrupted; answers 0 or an errno.
int sync_fd(int fd);
// Flushes the folder's own entry list to the disk; answers 0 or an errno.
int sync_folder(const std::string& folder);
// The folder part of a path ("." for a bare name).
std::string parent_folder(std::string_view path);
// 16 hexadecimal digits from the system's random source, for names of temporary files beside a target.
std::string random_hex16();

}  // namespace nimbra::db::fileio
