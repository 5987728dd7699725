// A UserQuestions for the engine's tests: the file-exists question is
// answered as the test sets it and every file name asked is recorded; every
// other question is answered no (files in use: exit the installation) and
// the messages shown are recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instlogic/engine/UserQuestions.h"
#include "testsupport/RecordingUserQuestions.h"

namespace instlogic::testing {

class AnsweringQuestions : public testsupport::RecordingUserQuestions {
 public:
  // The answer of fileExists (a FileExistsAnswer) and its apply-to-all flag.
  std::int32_t fileExistsAnswer = FileExistsSkip;
  bool applyToAll = false;
  // The file names fileExists was asked about, in order.
  std::vector<std::u16string> askedFiles;

  std::int32_t fileExists(const CowString& fileName, bool& all) override {
    askedFiles.emplace_back(fileName.view());
    all = applyToAll;
    return fileExistsAnswer;
  }
};

}  // namespace instlogic::testing
