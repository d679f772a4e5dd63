/*
 * Builds failed Status values from an operation, a path and an error number, and renders them as
 * message text; a default-constructed Status stands for success.
 */
#include "platform/disk/status.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace disk {

Status Status::Fail(std::string operation, std::string path, int error) {
  Status status;
  status.failed_ = true;
  // An error number of 0 becomes EIO, so a failure never reads as no error at all.
  status.failure_ = {std::move(operation), std::move(path), error == 0 ? EIO : error};
  return status;
}

Status Status::FromErrno(std::string operation, std::string path) {
  return Fail(std::move(operation), std::move(path), errno);
}

std::string Status::Text() const {
  if (ok()) return "";
  return "could not " + failure_.operation + " " + failure_.path + ": " + std::strerror(failure_.error);
}

}  // namespace disk
