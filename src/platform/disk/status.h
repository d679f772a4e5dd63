#pragma once
// What a file operation of the disk layer came to: success, or the operation, the
// path and the system's error number of the step that failed.
#include <string>

namespace disk {

struct Failure {
  std::string operation;  // "open", "write", "sync", "rename", "remove", ...
  std::string path;
  int error = 0;  // errno
};

class Status {
 public:
  Status() = default;  // success
  static Status Fail(std::string operation, std::string path, int error);
  // The failure of the last system call (errno as it stands).
  static Status FromErrno(std::string operation, std::string path);

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return failure_; }
  int error() const { return failure_.error; }
  // "could not <operation> <path>: <system text>", or "" on success.
  std::string Text() const;

 private:
  bool failed_ = false;
  Failure failure_;
};

}  // namespace disk
