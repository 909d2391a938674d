// A read-only pane over a LogStore that wraps lines in a fixed-pitch grid and
// draws only the rows on screen, so its cost does not grow with the log.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <compare>
#include <memory>
#include <optional>

#include "app/log/glyph_rows.h"
#include "app/log/hex_sprites.h"
#include "app/log/log_rows.h"
#include "app/log/row_scroll.h"

class LogRecorder;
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

  // The width the rows shown are laid out at: a new one shows once its rows are counted.
  int Columns() const { return rows_.Columns(); }
  // Whether a new width's rows are still being counted, a slice a turn of the event loop.
  bool Rewrapping() const { return rewrap_.has_value(); }
  // Lowers what one slice counts, for tests.
  void SetRewrapSlice(qsizetype lines, qsizetype bytes);
  qint64 TotalRows() const { return rows_.TotalRows(); }
  // The line at the top of the pane and how many of its rows are scrolled past.
  LogRows::At Top() const;
  qint64 TopRow() const { return top_; }
  // The most the scroll bar's int holds; lowered only by tests, to reach a
  // log too long for it without logging billions of rows.
  void SetBarLimit(int limit);
  qreal CellWidth() const { return cell_width_; }
  int RowHeight() const { return row_height_; }

  // Rows under lines, in the view only; null takes them away. The noter
  // outlives the view or is taken away first.
  void SetNoter(LogNoter* noter);
  // What the notes hold in memory; 0 without a noter.
  size_t NotesHeldBytes() const;
  // Whether a noter just set is still noting the lines logged before it, a
  // slice a turn of the event loop; the rows show without its notes meanwhile.
  bool Noting() const { return noting_ != nullptr; }
  // Notes `lines` lines a turn, and no more, for tests.
  void SetNoteSlice(qsizetype lines);
  // Off, every run goes through the full text layout: slower, and the
  // picture the glyph runs must match.
  void SetGlyphRuns(bool on) { glyph_runs_ = on; }
  // Off, every character is placed on its own even where a whole row of
  // them could be drawn at once: slower, and the picture that must match.
  void SetWholeRows(bool on) { whole_rows_ = on; }
  // Off, every hex pair is blended by Qt on every paint: slower, and the
  // picture the copied pairs must match.
  void SetSprites(bool on) { sprites_on_ = on; }
  // Hex pairs copied rather than drawn so far, and what their pixels hold.
  std::uint64_t SpriteCopies() const { return sprites_.Copies(); }
  size_t SpritesHeldBytes() const { return sprites_.HeldBytes(); }
  // What row `row` of the log shows, note rows included.
  QString RowText(qint64 row) const;

  QString SelectedText() const;
  void SelectAll();
  // A selection whose text would pass the copy limit is refused in a box.
  void Copy() const;
  // Lowers the characters a copy may hold, for tests.
  void SetCopyLimit(qint64 chars) { copy_limit_ = chars; }
  QMenu* CreateContextMenu();

  // Selects [from, to) and scrolls it into view when it is not on screen.
  void ShowRange(Pos from, Pos to);
  // Where a selection starts, or the caret.
  Pos SelectionStart() const { return std::min(anchor_, caret_); }

  // Gives the menu its "Record to file…" item; the recorder outlives the view.
  void SetRecorder(LogRecorder* recorder);
  // Listed after the view's own items; owned elsewhere.
  void AddMenuAction(QAction* action) { extra_actions_.push_back(action); }
  // Both ask for a file; a failure is told in a box.
  void SaveAs();
  void RecordTo();
  // Records into `path`, appending; a box tells why when it cannot.
  bool StartRecording(const QString& path);

 signals:
  // Ctrl+F.
  void FindRequested();
  // Escape.
  void FindDismissed();
  // A noter just set started or ended catching up with the lines logged before it.
  void notingChanged(bool noting);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ScheduleRefresh();
  int ColumnsForWidth() const;
  int ScreenRows() const;
  // Counts the rows for `columns`; true when they were all counted now and shown.
  bool Rewrap(int columns);
  void CountRewrap();
  void FinishRewrap();
  // Notes a slice for the noter just set; shows its notes, and says so, once it has noted
  // every line.
  bool NoteSome(qsizetype at_least);
  // Shows `notes` (or none) under their lines, the top line kept.
  void ShowNotes(std::unique_ptr<LogNotes> notes);
  // What the top of the pane shows, to keep there while the rows change under it.
  struct Anchor {
    bool follow;
    LogRows::At top;
  };
  Anchor TopAnchor() const;
  void KeepTop(const Anchor& anchor);
  // The bar's range for the rows now; `to_end` puts the top row at the end too.
  void UpdateRange(bool to_end = false);
  // Puts `top` (clamped) at the top of the pane, and the bar where it shows it.
  void ScrollTo(qint64 top);
  void PlaceBar();
  void BarMoved(int value);
  void BarAction(int action);
  // Moves the top row by the rows a vertical turn asks for; false for any other turn.
  bool WheelRows(QWheelEvent* event);
  // A line being painted: where its first row is on screen, and what of it is selected.
  struct LinePaint {
    QPainter& painter;
    QStringView text;
    qint64 first_row;
    qint64 screen_rows;
    qsizetype sel_from, sel_to;
  };
  void PaintLine(QPainter& painter, qsizetype line, qint64 first_row, qint64 screen_rows);
  // Paints text[from, to) a character at a time, laid out from `cursor`, up
  // to the pane's end; returns where the next character would go.
  Cell PaintCells(const LinePaint& line, qsizetype from, qsizetype to, Cell cursor);
  // Paints text[from..], one cell a character, a row at a time.
  void PaintRows(const LinePaint& line, qsizetype from, Cell cursor);
  void PaintPiece(const LinePaint& line, qint64 row, int col, qsizetype from, qsizetype to,
                  bool selected);
  void PaintNotes(QPainter& painter, qsizetype line, qint64 first_row, qint64 screen_rows);
  void PaintRun(QPainter& painter, QPointF baseline, const QString& run);
  QString Clipped(const QString& note) const;
  bool SameAdvance(QChar c);
  Pos PosAt(QPoint point) const;
  Pos LineEnd(qsizetype line) const;
  // At least as long as the selected text, told from the lines' sizes alone.
  qint64 SelectedAtMost() const;
  std::pair<qsizetype, qsizetype> SelectedIn(qsizetype line, qsizetype length) const;
  void DragTo(QPoint point);
  void DragScroll();

  const LogStore& store_;
  LogRows rows_;
  // The rows for a new width while they are counted; rows_ shows meanwhile.
  std::optional<LogRows> rewrap_;
  QTimer rewrap_timer_;
  qsizetype rewrap_lines_;
  qsizetype rewrap_bytes_;
  std::unique_ptr<LogNotes> notes_;
  // The notes of a noter just set while it catches up with the log; notes_ shows meanwhile.
  std::unique_ptr<LogNotes> noting_;
  QTimer noting_timer_;
  qsizetype note_lines_;
  int note_ms_;
  QFont font_;
  // The font never changes, so neither do its glyphs.
  AsciiGlyphs glyphs_;
  HexSprites sprites_;
  bool glyph_runs_ = true;
  bool whole_rows_ = true;
  bool sprites_on_ = true;
  bool sprites_ready_ = false;  // for the paint in progress
  qreal cell_width_;
  int row_height_;
  int ascent_;
  QTimer refresh_timer_;
  // What the last paint took: the next refresh waits in proportion.
  qint64 paint_ns_ = 0;
  // A refresh waits only for what is left of its period since the last one,
  // so a line after a quiet spell shows in the wake-up that brought it.
  QElapsedTimer since_refresh_;
  QTimer drag_timer_;
  bool dragging_ = false;
  QPoint drag_point_;
  LogRecorder* recorder_ = nullptr;
  std::vector<QPointer<QAction>> extra_actions_;
  // Counts clearings, so a save in progress notices one.
  unsigned clears_ = 0;
  bool saving_ = false;
  // The top row is the view's own: past an int's rows the bar only points near it.
  qint64 top_ = 0;
  int bar_limit_ = INT_MAX;
  qint64 copy_limit_;
  RowScroll scroll_;
  bool placing_bar_ = false;
  // Wheel turns short of a row, kept for the next turn.
  qreal wheel_rows_ = 0;
  Pos anchor_{0, 0};
  Pos caret_{0, 0};
  // Whether a character's glyph keeps the grid, so runs of them can be drawn at once.
  std::vector<qint8> same_advance_;
};
