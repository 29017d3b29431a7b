#include "qt/ui_scroll_area.hpp"

#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

namespace {

bool keepsItsSize(const QWidget* ui) {
  return ui->minimumSize() == ui->maximumSize();
}

// The UI's whole size: the one it keeps, else the one it would like.
QSize wholeSize(const QWidget* ui) {
  if (keepsItsSize(ui)) {
    return ui->minimumSize();
  }
  const QSize hint = ui->sizeHint();
  return (hint.isValid() ? hint : ui->size()).expandedTo(ui->minimumSize());
}

} // namespace

QSize roomOnScreen(const QWidget* window) {
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  return window->screen()->availableGeometry().size() - frame;
}

UiScrollArea::UiScrollArea(QWidget* ui, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // A fixed UI is held at its size all the same; any other follows the
  // window down to its minimum size.
  setWidgetResizable(true);
  // The X server clips a window only to the windows it lies in: a UI in a
  // native window that was scrolled would show over the scroll bars and the
  // menu bar, unless the viewport has a native window of its own too.
  if (ui->testAttribute(Qt::WA_NativeWindow)) {
    viewport()->setAttribute(Qt::WA_DontCreateNativeAncestors);
    viewport()->setAttribute(Qt::WA_NativeWindow);
  }
  setWidget(ui);
}

void UiScrollArea::keepUiSize() {
  widget()->setFixedSize(wholeSize(widget()));
}

void UiScrollArea::fitWindow() {
  QWidget* top = window();
  const QWidget* ui = widget();
  const QSize uiSize = wholeSize(ui);
  // The menu bar, and whatever else the window holds beside this area.
  const QSize around = top->size() - size();
  const QSize whole = uiSize + around;
  const QSize room = roomOnScreen(top);
  const QSize bars(verticalScrollBar()->sizeHint().width(),
                   horizontalScrollBar()->sizeHint().height());
  QSize fitted = whole.boundedTo(room);
  // A scroll bar takes its room from the other direction; where the screen
  // has that room the window grows by it rather than scroll that way too.
  if (fitted.height() < whole.height()) {
    fitted.setWidth(std::min(whole.width() + bars.width(), room.width()));
  }
  if (fitted.width() < whole.width()) {
    fitted.setHeight(std::min(whole.height() + bars.height(), room.height()));
  }
  fittedUiSize = uiSize;
  if (!keepsItsSize(ui)) {
    // Qt opened the window at its size hint, within two thirds of the
    // screen; a UI that follows the window only ever needs more.
    top->resize(top->size().expandedTo(fitted).boundedTo(room));
  } else if (fitted == whole) {
    top->setFixedSize(whole);
  } else {
    top->setMinimumSize(0, 0); // the layout's own minimum holds
    top->setMaximumSize(whole + bars);
    top->resize(fitted);
  }
}

bool UiScrollArea::eventFilter(QObject* watched, QEvent* event) {
  const bool handled = QScrollArea::eventFilter(watched, event);
  if (watched == widget() && event->type() == QEvent::Resize && fittedUiSize.isValid() &&
      keepsItsSize(widget()) && widget()->size() != fittedUiSize) {
    fitWindow();
  }
  return handled;
}
