// What the end page hears of the post-installation action it started: the
// start, and on the finish worker the end with its result.
#pragma once

namespace instlogic {

class FinishListener {
 public:
  virtual void finishStarted() = 0;
  // Called on the finish worker.
  virtual void finishDone(bool result) = 0;

 protected:
  ~FinishListener() = default;
};

}  // namespace instlogic
