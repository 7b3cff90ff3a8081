// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace klonyx {

// What the search needs of the window: the options as they stand, the progress bar, the source
// list, and points where the window may hold it. The search runs off the window's thread and never
// lets window events run itself: the window implements this by handing each call over to its own
// thread; tests and the benchmark run the very same search through a headless implementation.
class SearchHost {
 public:
  virtual ~SearchHost() = default;

  virtual bool SearchSubfolders() const = 0;   // "Przeszukaj podkatalogi", read as the scan goes
  virtual bool CompareExtensions() const = 0;  // "Porównania rozszerzeń"
  virtual bool ReverseOrder() const = 0;       // "Odwrotne wyszukiwanie"

  // A point where the search may be held: returns at once, or once the window lets it go on
  // (a modal box it opened has closed). Called often; cheap when nothing holds the search.
  virtual void WaitIfHeld() = 0;

  virtual void SetProgressMax(int maximum) = 0;
  virtual void StepProgress() = 0;

  // A group is complete: its source record goes to the end of the source list.
  virtual void AppendSource(const std::string& source_record) = 0;
};

// A host for the engine's own worker threads: it holds nothing and shows nothing, which is the
// task of the thread that hands them work.
class QuietHost : public SearchHost {
 public:
  bool SearchSubfolders() const override { return false; }
  bool CompareExtensions() const override { return false; }
  bool ReverseOrder() const override { return false; }
  void WaitIfHeld() override {}
  void SetProgressMax(int) override {}
  void StepProgress() override {}
  void AppendSource(const std::string&) override {}
};

}  // namespace klonyx
