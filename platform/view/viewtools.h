// The editing view's mouse tools, one small object each: a press makes the tool that the
// view's mouse modes name, and that object follows the drag until the release.
#pragma once

#include <QPoint>
#include <memory>

#include "selection/selectionmodel.h"

class TImageView;

class TViewTool {
 public:
  virtual ~TViewTool() = default;
  // Starts a drag at a viewport point; false when the tool has nothing to do there.
  virtual bool Press(TImageView& view, QPoint at, Qt::KeyboardModifiers modifiers) = 0;
  virtual void Move(TImageView& view, QPoint at) = 0;
  virtual void Release(TImageView& view, QPoint at) = 0;
  // Whether the tool still belongs to these mouse modes (a drag ends when its tool goes).
  virtual bool Serves(unsigned mouseInteract) const = 0;
};

// Rectangle or ellipse selection: draws a new box, moves the selection or resizes it by a
// grip. A click without a drag takes the selection away.
class TSelectTool : public TViewTool {
 public:
  explicit TSelectTool(TIESelectionShape shape) : shape_(shape) {}
  bool Press(TImageView& view, QPoint at, Qt::KeyboardModifiers modifiers) override;
  void Move(TImageView& view, QPoint at) override;
  void Release(TImageView& view, QPoint at) override;
  bool Serves(unsigned mouseInteract) const override;

 private:
  TIESelectionShape shape_;
  QPoint start_;
  bool moved_ = false;
};

// Drags the picture around under the view's scroll bars.
class TScrollTool : public TViewTool {
 public:
  bool Press(TImageView& view, QPoint at, Qt::KeyboardModifiers modifiers) override;
  void Move(TImageView& view, QPoint at) override;
  void Release(TImageView&, QPoint) override {}
  bool Serves(unsigned mouseInteract) const override;

 private:
  QPoint start_, scrollStart_;
};

// The tool of the view's mouse modes (selection first); nullptr when the mouse does nothing.
std::unique_ptr<TViewTool> MakeViewTool(unsigned mouseInteract);
