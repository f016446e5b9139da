// Shared pieces of the app tests: statuses of ExitRequest, environment variables, locale.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/exit_request.h"

namespace tovik::testing {

// The status a call ended the run with, or -1 when it returned.
template <typename Call>
int StatusOf(Call call) {
  try {
    call();
  } catch (const ExitRequest& request) {
    return request.status;
  }
  return -1;
}

// Sets (or, with nullopt, unsets) an environment variable for the lifetime of the object.
class EnvVar {
 public:
  EnvVar(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ~EnvVar() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The standard streams carry UTF-8 in these tests.
inline void UseUtf8Locale() {
  std::setlocale(LC_ALL, "C.UTF-8");
}

}  // namespace tovik::testing
