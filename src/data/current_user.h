#pragma once
// The run's logged-in user; here so that imports below the login can read it.
#include <string>

namespace tolvarin {

// The user of the run, set by a successful login; imports give new rows this owner.
struct LoggedInUser {
  std::string UserID;    // the User_ID field's text
  std::string UserName;  // trimmed
};

inline LoggedInUser& CurrentUser() {
  static LoggedInUser user;
  return user;
}

}  // namespace tolvarin
