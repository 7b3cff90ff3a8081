// SPDX-License-Identifier: MIT
#include "splitter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSplitterHandle>

namespace klonyx {

// The bar between two panes: while it is dragged it takes the keyboard, so that Escape can cancel.
class CancellableHandle : public QSplitterHandle {
 public:
  CancellableHandle(Qt::Orientation orientation, TSplitter* parent)
      : QSplitterHandle(orientation, parent), splitter_(parent) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      dragging_ = true;
      cancelled_ = false;
      grabKeyboard();
    }
    QSplitterHandle::mousePressEvent(event);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!cancelled_) QSplitterHandle::mouseMoveEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !dragging_) {
      QSplitterHandle::mouseReleaseEvent(event);
      return;
    }
    dragging_ = false;
    releaseKeyboard();
    if (!cancelled_) {
      QSplitterHandle::mouseReleaseEvent(event);
      return;
    }
    // The sizes stay as they were, but the drag has ended all the same.
    const int position = orientation() == Qt::Horizontal ? x() : y();
    emit splitter_->splitterMoved(position, splitter_->indexOf(this));
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (dragging_ && !cancelled_ && event->key() == Qt::Key_Escape) {
      cancelled_ = true;
      splitter_->HideLine();
      return;
    }
    QSplitterHandle::keyPressEvent(event);
  }

 private:
  TSplitter* splitter_;
  bool dragging_ = false;
  bool cancelled_ = false;
};

QSplitterHandle* TSplitter::createHandle() {
  return new CancellableHandle(orientation(), this);
}

}  // namespace klonyx
