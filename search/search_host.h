// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace klonyx {

// What the search needs of the window: the options as they stand, a way to let queued events run,
// the progress bar and the source list. The window implements it; tests and the benchmark run the
// very same search through a headless implementation.
class SearchHost {
 public:
  virtual ~SearchHost() = default;

  virtual bool SearchSubfolders() const = 0;   // "Przeszukaj podkatalogi", read as the scan goes
  virtual bool CompareExtensions() const = 0;  // "Porównania rozszerzeń"
  virtual bool ReverseOrder() const = 0;       // "Odwrotne wyszukiwanie"

  // Lets queued window events run; may skip calls that come too close together.
  virtual void ProcessMessages() = 0;

  virtual void SetProgressMax(int maximum) = 0;
  virtual void StepProgress() = 0;

  // A group is complete: its source record goes to the end of the source list.
  virtual void AppendSource(const std::string& source_record) = 0;
};

// A host for work off the window's thread: it lets no events run and shows nothing, which is the
// calling thread's task.
class QuietHost : public SearchHost {
 public:
  bool SearchSubfolders() const override { return false; }
  bool CompareExtensions() const override { return false; }
  bool ReverseOrder() const override { return false; }
  void ProcessMessages() override {}
  void SetProgressMax(int) override {}
  void StepProgress() override {}
  void AppendSource(const std::string&) override {}
};

}  // namespace klonyx
