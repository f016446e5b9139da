// How a run ends from deep inside: thrown with the exit status, caught by the entry point,
// which gives back the screen and keys and returns the status. Nothing else calls exit.
#pragma once

namespace tovik {

struct ExitRequest {
  int status;
};

}  // namespace tovik
