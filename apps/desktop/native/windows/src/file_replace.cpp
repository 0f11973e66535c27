/*
 * Replaces a file by writing the text to tmp, flushing it and renaming it over target, so a reader
 * of target finds the old text or the new one and no half-written mixture. Both paths must lie on
 * one file system, or the rename fails.
 */
#include "nimbra/windows/file_replace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbra::windows {

namespace {
host::CmdError io_error(int err) { return host::cmd_error("io", std::strerror(err)); }
}  // namespace

host::CmdStatus replace_file(const std::string& folder, const std::string& tmp, const std::string& target,
                             const std::string& text) {
  // O_TRUNC drops what an earlier attempt left behind, and O_NOFOLLOW makes the open fail if tmp
  // is a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return io_error(errno);
  for (size_t done = 0; done < text.size();) {
    // A write may take only part of the text, so the loop goes on from done.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may change errno.
      int err = errno;
      ::close(fd);
      return io_error(err);
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so the target's name does not come to stand for data that has not
  // reached the disk.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return io_error(err);
  }
  if (::close(fd) != 0) return io_error(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return io_error(errno);
  // The new name survives a power cut only once the folder is flushed too.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace nimbra::windows
