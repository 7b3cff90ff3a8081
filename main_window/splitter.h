// SPDX-License-Identifier: MIT
#pragma once

#include <QSplitter>

namespace klonyx {

// A splitter whose drag shows a line that follows the pointer, applies the new sizes when the
// button is released, and can be cancelled with Escape. splitterMoved is raised at the end of every
// drag, released or cancelled.
class TSplitter : public QSplitter {
  Q_OBJECT

 public:
  using QSplitter::QSplitter;

 protected:
  QSplitterHandle* createHandle() override;

 private:
  friend class CancellableHandle;
  void HideLine() { setRubberBand(-1); }
};

}  // namespace klonyx
