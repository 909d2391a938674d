// A read-only pane over a LogStore that wraps lines in a fixed-pitch grid and
// draws only the rows on screen, so its cost does not grow with the log.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>
#include <compare>

#include "app/log/log_rows.h"

class QMenu;

class LogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kPad = 4;
  // A place between characters: line index and offset in the rendered line.
  struct Pos {
    qsizetype line;
    qsizetype ch;
    auto operator<=>(const Pos&) const = default;
  };

  explicit LogView(const LogStore& store, QWidget* parent = nullptr);

  // The store grew; shown at the next refresh, at most one per frame.
  void LinesAppended();
  // The store was emptied.
  void Cleared();
  // What the refresh timer does, done now.
  void Refresh();

  int Columns() const { return rows_.Columns(); }
  qint64 TotalRows() const { return rows_.TotalRows(); }
  // The line at the top of the pane and how many of its rows are scrolled past.
  LogRows::At Top() const;
  qreal CellWidth() const { return cell_width_; }
  int RowHeight() const { return row_height_; }

  QString SelectedText() const;
  void SelectAll();
  void Copy() const;
  QMenu* CreateContextMenu();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void ScheduleRefresh();
  int ColumnsForWidth() const;
  int ScreenRows() const;
  void Rewrap(int columns);
  void UpdateRange();
  void PaintLine(QPainter& painter, qsizetype line, qint64 first_row, qint64 screen_rows);
  bool SameAdvance(QChar c);
  Pos PosAt(QPoint point) const;
  Pos LineEnd(qsizetype line) const;
  std::pair<qsizetype, qsizetype> SelectedIn(qsizetype line, qsizetype length) const;
  void DragTo(QPoint point);
  void DragScroll();

  const LogStore& store_;
  LogRows rows_;
  QFont font_;
  qreal cell_width_;
  int row_height_;
  int ascent_;
  QTimer refresh_timer_;
  QTimer drag_timer_;
  bool dragging_ = false;
  QPoint drag_point_;
  Pos anchor_{0, 0};
  Pos caret_{0, 0};
  // Whether a character's glyph keeps the grid, so runs of them can be drawn at once.
  std::vector<qint8> same_advance_;
};
