#include "app/log/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <memory>

#include "app/log/log_dialogs.h"
#include "app/log/log_recorder.h"
#include "app/log/log_save.h"
#include "app/log/narrow_rows.h"
#include "app/log/steady_scroll_bar.h"

namespace {

// Repaints follow the display's pace, not the traffic's; a costly paint
// waits the longer, so that painting takes no more than a twelfth of the
// thread while lines pour in, and at least ten frames a second show.
constexpr int kRefreshMs = 16;
constexpr qint64 kPaintShare = 12;
constexpr int kSlowestRefreshMs = 100;
constexpr int kDragScrollMs = 50;
// What a new width counts in one turn of the event loop: a few milliseconds
// of hex lines' counts, or of text lines' bytes walked (and read back).
constexpr qsizetype kRewrapLines = 100000;
constexpr qsizetype kRewrapBytes = qsizetype{4} << 20;
// What notes switched on take in a turn: a few milliseconds of noting, in
// steps of some lines. The first turn notes a short log whole, however long
// its lines take, so its notes show with the switch.
constexpr qsizetype kNoteStepLines = 1024;
constexpr int kNoteTurnMs = 8;
constexpr qsizetype kNoteFirstLines = 16384;
// A copy is the whole selection in memory, as text and again as the
// clipboard's: a selection of a days-long log would take more than the
// machine has, so past this Save is the way.
constexpr qint64 kCopyLimitChars = qint64{64} << 20;
// More than any stamp and tag take before a line's data, but their separators.
constexpr qint64 kPrefixAtMost = 64;
// Cells before a note's text, so it reads as belonging to the line above.
constexpr int kNoteIndent = 2;

QFont LogFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  // The grid needs equal advances, so a substitute that is not fixed pitch gives way to the
  // system's fixed font. The size is set afterwards because this assignment replaces the whole
  // font.
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(14);
  return font;
}

// Few fonts carry the control pictures, so they are drawn here: the
// abbreviation in small letters, stepping down across the cell.
void DrawControlPicture(QPainter& painter, const QRectF& cell, char16_t picture,
                        const QFont& font) {
  static const char* const kNames[] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",
      "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP",  "DEL"};
  // The table covers 0x2400 to 0x2421 only, so callers check IsControlPicture first.
  const QLatin1StringView name(kNames[picture - 0x2400]);
  QFont small = font;
  small.setPixelSize(std::max(5, int(cell.height() * 0.42)));
  painter.save();
  painter.setFont(small);
  // Names have two or three letters, so the divisor is 1 or 2, never zero. The last letter ends up
  // against the cell's right and bottom edges.
  const qreal step_x = (cell.width() - QFontMetricsF(small).averageCharWidth()) / (name.size() - 1);
  const qreal step_y = (cell.height() - QFontMetricsF(small).ascent()) / (name.size() - 1);
  for (qsizetype k = 0; k < name.size(); ++k) {
    painter.drawText(
        QPointF(cell.left() + k * step_x, cell.top() + QFontMetricsF(small).ascent() + k * step_y),
        QString(QChar(name[k])));
  }
  painter.restore();
}

bool IsControlPicture(QChar c) {
  return c.unicode() >= 0x2400 && c.unicode() <= 0x2421;
}

// Rounds down where plain division rounds toward zero: with b = 16, a = -1 gives -1 and a = -17
// gives -2. A point just above the pane thus falls in the row above, not in row 0. b must be
// positive.
qint64 FloorDiv(qint64 a, qint64 b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

LogView::LogView(const LogStore& store, QWidget* parent)
    : QAbstractScrollArea(parent),
      store_(store),
      rows_(store),
      rewrap_lines_(kRewrapLines),
      rewrap_bytes_(kRewrapBytes),
      note_lines_(kNoteStepLines),
      note_ms_(kNoteTurnMs),
      font_(LogFont()),
      glyphs_(font_, QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0'))),
      sprites_(font_, QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0')),
               qCeil(QFontMetricsF(font_).ascent())),
      copy_limit_(kCopyLimitChars) {
  const QFontMetricsF metrics(font_);
  cell_width_ = metrics.horizontalAdvance(QLatin1Char('0'));
  row_height_ = std::max(1, qCeil(metrics.lineSpacing()));
  ascent_ = qCeil(metrics.ascent());
  setFont(font_);
  setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // a bar that comes and goes would rewrap
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  // paintEvent fills every pixel itself; a background fill first would paint them twice.
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(1);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogView::BarMoved);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &LogView::BarAction);
  verticalScrollBar()->installEventFilter(this);
  refresh_timer_.setSingleShot(true);
  refresh_timer_.setInterval(kRefreshMs);
  connect(&refresh_timer_, &QTimer::timeout, this, &LogView::Refresh);
  drag_timer_.setInterval(kDragScrollMs);
  connect(&drag_timer_, &QTimer::timeout, this, &LogView::DragScroll);
  rewrap_timer_.setSingleShot(true);
  rewrap_timer_.setInterval(0);
  connect(&rewrap_timer_, &QTimer::timeout, this, &LogView::CountRewrap);
  noting_timer_.setSingleShot(true);
  noting_timer_.setInterval(0);
  connect(&noting_timer_, &QTimer::timeout, this, [this] {
    if (NoteSome(0)) emit notingChanged(false);
  });
  rows_.SetColumns(ColumnsForWidth());
}

void LogView::LinesAppended() {
  ScheduleRefresh();
}

void LogView::Cleared() {
  ++clears_;
  // A noter catching up has nothing left to catch up with.
  if (noting_) {
    noting_timer_.stop();
    rows_.SetNotes(nullptr);
    notes_ = std::move(noting_);
    emit notingChanged(false);
  }
  if (notes_) notes_->Reset();
  rows_.Reset();
  rows_.SetNotes(notes_.get());
  rewrap_.reset();
  anchor_ = caret_ = Pos{0, 0};
  Refresh();
}

void LogView::ScheduleRefresh() {
  if (refresh_timer_.isActive()) return;
  const qint64 wait_ms =
      std::clamp<qint64>(paint_ns_ * kPaintShare / 1000000, kRefreshMs, kSlowestRefreshMs);
  const qint64 waited_ms = since_refresh_.isValid() ? since_refresh_.elapsed() : wait_ms;
  refresh_timer_.start(int(std::max<qint64>(0, wait_ms - waited_ms)));
}

void LogView::Refresh() {
  refresh_timer_.stop();
  since_refresh_.start();
  const bool follow = top_ >= scroll_.MaxTop();
  const qint64 shown_up_to = top_ + ScreenRows();
  const bool newly_visible = rows_.TotalRows() < shown_up_to;
  const int columns = ColumnsForWidth();
  if (notes_) notes_->Sync();
  if (columns == rows_.Columns()) rewrap_.reset();  // back to the width shown
  // While a new width is counted, the width shown takes the new lines.
  if (columns == rows_.Columns() || !Rewrap(columns)) {
    rows_.Sync();
    UpdateRange(follow);  // the bar placed once, at the end it follows
  }
  if (follow) ScrollTo(scroll_.MaxTop());
  if (follow || newly_visible) viewport()->update();
}

LogRows::At LogView::Top() const {
  return rows_.Find(top_);
}

void LogView::SetBarLimit(int limit) {
  bar_limit_ = std::max(1, limit);
  UpdateRange();
}

int LogView::ColumnsForWidth() const {
  // Padding is taken off both sides: a viewport of 808 pixels with 8-pixel cells holds 100
  // columns. A very narrow pane still gets one column, so wrapping has a width to work with.
  return std::max(1, int((viewport()->width() - 2 * kPad) / cell_width_));
}

int LogView::ScreenRows() const {
  // Whole rows only; paintEvent adds one for the row cut off at the bottom.
  return std::max(1, viewport()->height() / row_height_);
}

void LogView::SetRewrapSlice(qsizetype lines, qsizetype bytes) {
  rewrap_lines_ = std::max<qsizetype>(1, lines);
  rewrap_bytes_ = std::max<qsizetype>(1, bytes);
}

// A long log takes many slices: the rows shown stay those of the old width
// until the new width's are all counted, so the pane never waits on them.
bool LogView::Rewrap(int columns) {
  if (!rewrap_ || rewrap_->Columns() != columns) {
    rewrap_.emplace(store_);
    rewrap_->SetNotes(notes_.get());
    rewrap_->Restart(columns);
  }
  if (!rewrap_->SyncSome(rewrap_lines_, rewrap_bytes_)) {
    rewrap_timer_.start();
    return false;
  }
  FinishRewrap();
  return true;
}

void LogView::CountRewrap() {
  if (rewrap_) Rewrap(rewrap_->Columns());
}

void LogView::FinishRewrap() {
  const Anchor anchor = TopAnchor();
  rows_ = std::move(*rewrap_);
  rewrap_.reset();
  KeepTop(anchor);
}

LogView::Anchor LogView::TopAnchor() const {
  return Anchor{top_ >= scroll_.MaxTop(), rows_.Find(top_)};
}

// The line at the top stays at the top, whatever its new number of rows, or
// the view goes on following the tail.
void LogView::KeepTop(const Anchor& anchor) {
  UpdateRange(anchor.follow);
  if (!anchor.follow && rows_.Lines() > anchor.top.line) {
    const qint64 row_in_line = std::min(anchor.top.row_in_line, rows_.RowsOf(anchor.top.line) - 1);
    ScrollTo(rows_.FirstRow(anchor.top.line) + row_in_line);
  }
  viewport()->update();
}

void LogView::UpdateRange(bool to_end) {
  scroll_ = RowScroll(rows_.TotalRows() - ScreenRows(), bar_limit_);
  top_ = to_end ? scroll_.MaxTop() : std::min<qint64>(top_, scroll_.MaxTop());
  PlaceBar();
}

void LogView::PlaceBar() {
  // The bar follows the rows here; only its own moves move the rows.
  const QScopedValueRollback placing(placing_bar_, true);
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(scroll_.BarPage(ScreenRows()));
  bar->setRange(0, scroll_.BarMax());
  bar->setValue(scroll_.BarOf(top_));
}

void LogView::ScrollTo(qint64 top) {
  top = std::clamp<qint64>(top, 0, scroll_.MaxTop());
  if (top == top_) return;
  top_ = top;
  PlaceBar();
  viewport()->update();
}

void LogView::BarMoved(int value) {
  if (placing_bar_ || value == scroll_.BarOf(top_)) return;
  top_ = scroll_.TopOf(value);
}

void LogView::BarAction(int action) {
  // Steps count rows, whatever rows a unit of the bar stands for; the bar
  // is then put where they lead, so its own step is not taken as well.
  qint64 rows = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      rows = 1;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      rows = -1;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      rows = ScreenRows();
      break;
    case QAbstractSlider::SliderPageStepSub:
      rows = -ScreenRows();
      break;
    default:
      return;
  }
  ScrollTo(top_ + rows);
  verticalScrollBar()->setSliderPosition(scroll_.BarOf(top_));
}

bool LogView::eventFilter(QObject* watched, QEvent* event) {
  // Turned over the bar, the wheel moves rows too, not the bar's units.
  if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
    return WheelRows(static_cast<QWheelEvent*>(event));
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void LogView::wheelEvent(QWheelEvent* event) {
  if (!WheelRows(event)) QAbstractScrollArea::wheelEvent(event);
}

bool LogView::WheelRows(QWheelEvent* event) {
  // As the bar would turn it, but in rows: lines a notch, at most a page, a
  // page with Ctrl or Shift; what falls short of a row waits for the next turn.
  const qreal notches = (event->inverted() ? 1 : -1) * event->angleDelta().y() / 120.0;
  if (notches == 0) return false;
  const qint64 page = ScreenRows();
  qint64 rows;
  if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
    rows = std::clamp<qint64>(qint64(notches * page), -page, page);
    wheel_rows_ = 0;
  } else {
    if (wheel_rows_ * notches < 0) wheel_rows_ = 0;
    wheel_rows_ += notches * QApplication::wheelScrollLines();
    rows = std::clamp<qint64>(qint64(wheel_rows_), -page, page);
    wheel_rows_ -= qint64(wheel_rows_);
  }
  const qint64 before = top_;
  ScrollTo(top_ + rows);
  if (rows != 0 && top_ == before) {
    // At an end: left to whatever is around the pane, as the bar would.
    wheel_rows_ = 0;
    return false;
  }
  event->accept();
  return true;
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Wrapping waits for the timer, so a window being dragged wider does not rewrap the log at every
  // step. Until then rows keep the old column count.
  ScheduleRefresh();
}

void LogView::scrollContentsBy(int, int) {
  // The distances are not needed: paintEvent reads the bar's value itself.
  viewport()->update();
}

void LogView::paintEvent(QPaintEvent* event) {
  struct Timed {
    qint64& ns;
    QElapsedTimer clock;
    ~Timed() { ns = clock.nsecsElapsed(); }
  } timed{paint_ns_, {}};
  timed.clock.start();
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().base());
  const qint64 top = top_;
  if (top >= rows_.TotalRows()) return;
  painter.setFont(font_);
  struct Sprites {
    HexSprites& sprites;
    bool& ready;
    ~Sprites() {
      sprites.End();
      ready = false;
    }
  } sprites{sprites_, sprites_ready_};
  sprites_ready_ = sprites_on_ && sprites_.Begin(painter, event->rect().topLeft(),
                                                 palette().color(QPalette::Text));
  const qint64 screen_rows = ScreenRows() + 1;
  const LogRows::At at = rows_.Find(top);
  qint64 first_row = -at.row_in_line;
  for (qsizetype line = at.line; line < rows_.Lines() && first_row < screen_rows; ++line) {
    PaintLine(painter, line, first_row, screen_rows);
    if (notes_) PaintNotes(painter, line, first_row + rows_.TextRows(line), screen_rows);
    first_row += rows_.RowsOf(line);
  }
}

// Notes go at once, as their noter may go after this call; new ones show
// once their noter has caught up with the log, which on a long log of frames
// takes many turns of the event loop.
void LogView::SetNoter(LogNoter* noter) {
  const bool was_noting = Noting();
  noting_timer_.stop();
  noting_.reset();
  if (notes_) ShowNotes(nullptr);
  if (noter) {
    noting_ = std::make_unique<LogNotes>(store_, *noter);
    NoteSome(note_ms_ > 0 ? kNoteFirstLines : 0);
  }
  if (Noting() != was_noting) emit notingChanged(Noting());
}

void LogView::SetNoteSlice(qsizetype lines) {
  note_lines_ = std::max<qsizetype>(1, lines);
  note_ms_ = 0;
}

bool LogView::NoteSome(qsizetype at_least) {
  if (!noting_) return false;
  QElapsedTimer spent;
  spent.start();
  const qsizetype from = noting_->Noted();
  bool done = false;
  do {
    done = noting_->SyncSome(note_lines_);
  } while (!done && (noting_->Noted() - from < at_least || spent.elapsed() < note_ms_));
  if (!done) {
    noting_timer_.start();
    return false;
  }
  ShowNotes(std::move(noting_));
  return true;
}

void LogView::ShowNotes(std::unique_ptr<LogNotes> notes) {
  const Anchor anchor = TopAnchor();
  // The rows keep the text's rows apart: only the notes' change.
  rows_.SetNotes(notes.get());
  if (rewrap_) rewrap_->SetNotes(notes.get());
  notes_ = std::move(notes);
  KeepTop(anchor);
}

size_t LogView::NotesHeldBytes() const {
  return (notes_ ? notes_->HeldBytes() : 0) + (noting_ ? noting_->HeldBytes() : 0);
}

QString LogView::Clipped(const QString& note) const {
  // A note is one row; what passes the edge is cut rather than wrapped.
  QString out;
  // The indent uses up part of the row: at 10 columns, 8 narrow characters fit. A wide one that
  // would straddle the edge is dropped with all that follows it.
  int cells = kNoteIndent;
  for (const QChar c : note) {
    cells += CellsOf(c);
    if (cells > rows_.Columns()) break;
    out += c;
  }
  return out;
}

void LogView::PaintNotes(QPainter& painter, qsizetype line, qint64 first_row, qint64 screen_rows) {
  // The caller has checked notes_; a line without notes gives null here.
  const std::vector<NoteRow>* notes = notes_->Of(line);
  if (!notes) return;
  const QColor plain = palette().color(QPalette::PlaceholderText);
  for (size_t k = 0; k < notes->size(); ++k) {
    const qint64 row = first_row + qint64(k);
    if (row < 0) continue;
    if (row >= screen_rows) break;
    const NoteRow& note = (*notes)[k];
    painter.setPen(note.alarm ? QColor(Qt::red) : plain);
    PaintRun(painter, QPointF(kPad + kNoteIndent * cell_width_, row * row_height_ + ascent_),
             Clipped(note.text));
  }
}

QString LogView::RowText(qint64 row) const {
  if (row < 0 || row >= rows_.TotalRows()) return {};
  const LogRows::At at = rows_.Find(row);
  const qint64 text_rows = rows_.TextRows(at.line);
  // Rows past the wrapped text belong to the notes, numbered from 0 below it.
  if (at.row_in_line >= text_rows) {
    const std::vector<NoteRow>* notes = notes_ ? notes_->Of(at.line) : nullptr;
    const qint64 k = at.row_in_line - text_rows;
    if (!notes || k >= qint64(notes->size())) return {};
    return QString(kNoteIndent, QLatin1Char(' ')) + Clipped((*notes)[size_t(k)].text);
  }
  const QString text = store_.Line(at.line);
  QString out;
  Wrapper wrap(rows_.Columns());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const Cell c = wrap.Next(text, i);
    if (c.row > at.row_in_line) break;
    // A space hanging past the edge takes no cell on screen, so it is left out here as in
    // PaintLine.
    if (c.row == at.row_in_line && c.col < rows_.Columns()) out += text[i];
  }
  return out;
}

void LogView::PaintLine(QPainter& painter, qsizetype line, qint64 first_row, qint64 screen_rows) {
  const QString text = store_.Line(line);
  const auto [sel_from, sel_to] = SelectedIn(line, text.size());
  const LinePaint paint{painter, text, first_row, screen_rows, sel_from, sel_to};
  // Up to its last wide character a line is placed one by one; a hex line's
  // is in its tag, and what follows goes a row at a time.
  const qsizetype narrow = whole_rows_ && glyph_runs_ ? NarrowFrom(text) : text.size();
  // Stopped at the pane's end, the cursor is below it, and so is every row after.
  const Cell cursor = PaintCells(paint, 0, narrow, Cell{0, 0});
  if (narrow < text.size()) PaintRows(paint, narrow, cursor);
}

Cell LogView::PaintCells(const LinePaint& line, qsizetype from, qsizetype to, Cell cursor) {
  const QStringView text = line.text;
  QPainter& painter = line.painter;
  const QPalette& pal = palette();
  QString run;
  Cell run_at{0, 0};
  int run_cells = 0;
  bool run_selected = false;
  auto flush = [&] {
    if (run.isEmpty()) return;
    const qreal x = kPad + run_at.col * cell_width_;
    const qreal y = (line.first_row + run_at.row) * row_height_;
    if (run_selected) {
      painter.fillRect(QRectF(x, y, run_cells * cell_width_, row_height_), pal.highlight());
    }
    painter.setPen(pal.color(run_selected ? QPalette::HighlightedText : QPalette::Text));
    if (run.size() == 1 && IsControlPicture(run[0])) {
      DrawControlPicture(painter, QRectF(x, y, cell_width_, row_height_), run[0].unicode(), font_);
    } else {
      PaintRun(painter, QPointF(x, y + ascent_), run);
    }
    run.clear();
    run_cells = 0;
  };
  Wrapper wrap(rows_.Columns(), cursor);
  for (qsizetype i = from; i < to; ++i) {
    const int width = CellsOf(text[i]);
    const Cell at = wrap.Next(text, i);
    const qint64 screen_row = line.first_row + at.row;
    if (screen_row < 0) continue;
    if (screen_row >= line.screen_rows) break;
    if (at.col >= rows_.Columns()) continue;  // a space hanging past the edge
    const QChar shown = Shown(text[i]);
    const bool selected = i >= line.sel_from && i < line.sel_to;
    const bool joins = !run.isEmpty() && at.row == run_at.row && at.col == run_at.col + run_cells &&
                       selected == run_selected && !IsControlPicture(shown);
    if (!joins) {
      flush();
      run_at = at;
      run_selected = selected;
    }
    run += shown;
    run_cells += width;
    // A glyph off the grid (wide, or from a fallback font) ends its run, so the
    // next one starts at its own cell again.
    if (width != 1 || IsControlPicture(shown) || !SameAdvance(shown)) flush();
  }
  flush();
  return wrap.Cursor();
}

void LogView::PaintRows(const LinePaint& line, qsizetype from, Cell cursor) {
  NarrowRows rows(line.text, from, cursor, rows_.Columns());
  while (!rows.Done()) {
    const NarrowRows::Row row = rows.Next();
    const qint64 screen_row = line.first_row + row.row;
    if (screen_row < 0) continue;
    if (screen_row >= line.screen_rows) break;
    // Its unselected and selected parts, each drawn as the runs cell by cell would be.
    const qsizetype sel_from = std::clamp(line.sel_from, row.from, row.to);
    const qsizetype sel_to = std::clamp(line.sel_to, sel_from, row.to);
    const auto col = [&](qsizetype i) { return row.col + int(i - row.from); };
    PaintPiece(line, row.row, row.col, row.from, sel_from, false);
    PaintPiece(line, row.row, col(sel_from), sel_from, sel_to, true);
    PaintPiece(line, row.row, col(sel_to), sel_to, row.to, false);
  }
}

void LogView::PaintPiece(const LinePaint& line, qint64 row, int col, qsizetype from, qsizetype to,
                         bool selected) {
  if (from == to) return;
  const QStringView run = line.text.mid(from, to - from);
  const QPalette& pal = palette();
  const qreal x = kPad + col * cell_width_;
  const qreal y = (line.first_row + row) * row_height_;
  if (!selected && sprites_ready_) {
    line.painter.setPen(pal.color(QPalette::Text));
    if (sprites_.Draw(line.painter, x, int(y), run, glyphs_)) return;
  }
  if (!glyphs_.Take(run)) {
    PaintCells(line, from, to, Cell{row, col});
    return;
  }
  if (selected) {
    line.painter.fillRect(QRectF(x, y, (to - from) * cell_width_, row_height_), pal.highlight());
  }
  line.painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
  glyphs_.DrawTaken(line.painter, QPointF(x, y + ascent_));
}

void LogView::PaintRun(QPainter& painter, QPointF baseline, const QString& run) {
  // Glyph runs are tried first; when they are off, or Draw returns false, the text layout draws
  // the run.
  if (!glyph_runs_ || !glyphs_.Draw(painter, baseline, run)) painter.drawText(baseline, run);
}

bool LogView::SameAdvance(QChar c) {
  // One entry for each 16-bit value, so any QChar is a valid index: -1 not yet measured, 1 on the
  // grid, 0 off it.
  if (same_advance_.empty()) same_advance_.assign(0x10000, -1);
  qint8& known = same_advance_[c.unicode()];
  if (known < 0) {
    // Within a hundredth of a pixel, so a run of 100 characters drifts from its cells by less than
    // one pixel.
    known = qAbs(QFontMetricsF(font_).horizontalAdvance(c) - cell_width_) < 0.01 ? 1 : 0;
  }
  return known == 1;
}

LogView::Pos LogView::LineEnd(qsizetype line) const {
  return Pos{line, store_.Line(line).size()};
}

LogView::Pos LogView::PosAt(QPoint point) const {
  if (rows_.Lines() == 0) return Pos{0, 0};
  const qint64 row = top_ + FloorDiv(point.y(), row_height_);
  if (row < 0) return Pos{0, 0};
  if (row >= rows_.TotalRows()) return LineEnd(rows_.Lines() - 1);
  const LogRows::At at = rows_.Find(row);
  const QString text = store_.Line(at.line);
  const qreal x = (point.x() - kPad) / cell_width_;
  Wrapper wrap(rows_.Columns());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int width = CellsOf(text[i]);
    const Cell c = wrap.Next(text, i);
    if (c.row > at.row_in_line || (c.row == at.row_in_line && c.col + width / 2.0 > x)) {
      return Pos{at.line, i};
    }
  }
  return Pos{at.line, text.size()};
}

// The selected part of a line as offsets [first, second), empty when the line is outside the
// selection. The caret may stand before the anchor, so the two are sorted first.
std::pair<qsizetype, qsizetype> LogView::SelectedIn(qsizetype line, qsizetype length) const {
  const Pos from = std::min(anchor_, caret_);
  const Pos to = std::max(anchor_, caret_);
  if (from == to || line < from.line || line > to.line) return {0, 0};
  return {line == from.line ? from.ch : 0, line == to.line ? to.ch : length};
}

QString LogView::SelectedText() const {
  const Pos from = std::min(anchor_, caret_);
  const Pos to = std::max(anchor_, caret_);
  QString out;
  if (from == to) return out;
  for (qsizetype line = from.line; line <= to.line && line < store_.Count(); ++line) {
    const QString text = store_.Line(line);
    const qsizetype begin = line == from.line ? from.ch : 0;
    const qsizetype end = line == to.line ? to.ch : text.size();
    // Only breaks between log lines are copied; wrapping adds none.
    if (line != from.line) out += QLatin1Char('\n');
    out += QStringView(text).mid(begin, end - begin);
  }
  return out;
}

void LogView::SelectAll() {
  if (store_.Count() == 0) return;
  anchor_ = Pos{0, 0};
  // Taken from the store, so lines still waiting for a refresh are selected as well.
  caret_ = LineEnd(store_.Count() - 1);
  viewport()->update();
}

void LogView::Copy() const {
  if (anchor_ == caret_) return;
  if (const qint64 at_most = SelectedAtMost(); at_most > copy_limit_) {
    ShowLogError(tr("选中的内容太多（约 %1 MB），无法复制到剪贴板；请用“日志另存为…”保存。")
                     .arg((at_most + (1 << 20) - 1) >> 20));
    return;
  }
  const QString text = SelectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// A byte renders as at most three characters ("XX "), a hex line's and a
// text line's alike, and every line, a spacer too, is joined by a line feed;
// no line's bytes are read back for it. A stamp holds its separator twice,
// and a locale's may be a word.
qint64 LogView::SelectedAtMost() const {
  const Pos from = std::min(anchor_, caret_);
  const Pos to = std::max(anchor_, caret_);
  qint64 chars = 0;
  qsizetype line = from.line;
  store_.VisitWantedShapes(
      from.line,
      [&](const LineShape& shape) {
        if (!shape.spacer) {
          chars +=
              kPrefixAtMost + 2 * store_.Separator(shape.separator).size() + 3 * qint64(shape.size);
        }
        ++chars;
        return ++line <= to.line && chars <= copy_limit_;
      },
      [](const LineShape&) { return false; });
  return chars;
}

// The caller deletes the menu; contextMenuEvent does so as soon as it closes.
QMenu* LogView::CreateContextMenu() {
  auto* menu = new QMenu(this);
  QAction* copy = menu->addAction(tr("复制(&C)"), this, &LogView::Copy);
  // Shown as a hint beside the item; keyPressEvent handles the keys while no menu is open.
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(anchor_ != caret_);
  QAction* all = menu->addAction(tr("全选(&A)"), this, &LogView::SelectAll);
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(store_.Count() > 0);
  menu->addSeparator();
  QAction* save = menu->addAction(tr("日志另存为…"), this, &LogView::SaveAs);
  save->setEnabled(store_.Count() > 0 && !saving_);
  if (recorder_) {
    QAction* record = menu->addAction(tr("记录到文件…"));
    record->setCheckable(true);
    record->setChecked(recorder_->Recording());
    connect(record, &QAction::triggered, this, &LogView::RecordTo);
  }
  if (!extra_actions_.empty()) menu->addSeparator();
  for (const QPointer<QAction>& action : extra_actions_) {
    // The pointer turns null when the action's owner deletes it.
    if (action) menu->addAction(action);
  }
  return menu;
}

// Takes a non-null recorder, once: each call adds its own connections, and a second one would show
// every failure twice.
void LogView::SetRecorder(LogRecorder* recorder) {
  recorder_ = recorder;
  connect(recorder_, &LogRecorder::Failed, this, [](const QString& path, int error) {
    ShowLogError(LogFileError(tr("记录已停止，无法写入"), path, LogRecorder::Reason(path, error)));
  });
  connect(
      recorder_, &LogRecorder::FellBehind, this,
      [](const QString& path, qint64 lines, qint64 bound) {
        // A bound of 1048576 bytes reads "1 MiB", in any locale.
        const QString waited = QLocale::c().formattedDataSize(bound, 0, QLocale::DataSizeIecFormat);
        ShowLogError(LogFileError(tr("记录已停止，无法写入"), path,
                                  tr("写入跟不上日志，等待写入的内容已达 %1；已有 %2 行写入该文件")
                                      .arg(waited)
                                      .arg(lines)));
      });
}

void LogView::SaveAs() {
  if (saving_ || store_.Count() == 0) return;
  const QString path = ChooseLogFile(this, tr("日志另存为"), false);
  if (path.isEmpty()) return;
  // Set while SaveLog runs; a second SaveAs returns at once and the menu item is disabled.
  saving_ = true;
  const unsigned clears = clears_;
  // The callback turns true once Cleared has run since the save began.
  const SaveOutcome outcome = SaveLog(store_, path, this, [&] { return clears_ != clears; });
  saving_ = false;
  if (outcome.kind == SaveOutcome::Failed) {
    ShowLogError(tr("无法将日志保存到 %1: %2").arg(path, outcome.error));
  }
}

void LogView::RecordTo() {
  if (!recorder_) return;
  // The one menu item both starts and stops, so a recording in progress ends here without asking
  // for a file.
  if (recorder_->Recording()) {
    recorder_->Stop();
    return;
  }
  const QString path = ChooseLogFile(this, tr("记录到文件"), true);
  if (!path.isEmpty()) StartRecording(path);
}

bool LogView::StartRecording(const QString& path) {
  if (!recorder_) return false;
  // Start returns 0 on success, otherwise an error number that Reason turns into words.
  const int error = recorder_->Start(path);
  if (error == 0) return true;
  ShowLogError(LogFileError(tr("无法记录到"), path, LogRecorder::Reason(path, error)));
  return false;
}

void LogView::ShowRange(Pos from, Pos to) {
  Refresh();
  anchor_ = from;
  caret_ = to;
  if (from.line < rows_.Lines()) {
    const QString text = store_.Line(from.line);
    Wrapper wrap(rows_.Columns());
    Cell at{0, 0};
    for (qsizetype i = 0; i <= std::min(from.ch, text.size() - 1); ++i) at = wrap.Next(text, i);
    const qint64 row = rows_.FirstRow(from.line) + at.row;
    if (row < top_ || row >= top_ + ScreenRows()) ScrollTo(row - ScreenRows() / 2);
  }
  viewport()->update();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu(CreateContextMenu());
  menu->exec(event->globalPos());
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  caret_ = PosAt(event->position().toPoint());
  // With Shift the old anchor stays, so the click extends the selection; otherwise both ends meet
  // and it is empty.
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = caret_;
  dragging_ = true;
  viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QAbstractScrollArea::mouseMoveEvent(event);
  DragTo(event->position().toPoint());
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) {
    return QAbstractScrollArea::mouseReleaseEvent(event);
  }
  DragTo(event->position().toPoint());
  dragging_ = false;
  drag_timer_.stop();
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Past the copy limit the primary selection is left as it was, with no box: nothing was asked.
  if (clipboard->supportsSelection() && anchor_ != caret_ && SelectedAtMost() <= copy_limit_) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

void LogView::DragTo(QPoint point) {
  // Kept for DragScroll, since a mouse resting outside the pane sends no further moves.
  drag_point_ = point;
  caret_ = PosAt(point);
  const bool outside = point.y() < 0 || point.y() >= viewport()->height();
  if (outside && !drag_timer_.isActive()) drag_timer_.start();
  if (!outside) drag_timer_.stop();
  viewport()->update();
}

void LogView::DragScroll() {
  // Further from the edge scrolls faster, as text editors do.
  const int y = drag_point_.y();
  const int beyond = y < 0 ? y : y - viewport()->height() + 1;
  ScrollTo(top_ + FloorDiv(beyond, row_height_) + (beyond > 0 ? 1 : 0));
  caret_ = PosAt(drag_point_);
  viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Find)) {
    emit FindRequested();
  } else if (event->key() == Qt::Key_Escape) {
    emit FindDismissed();
  } else if (event->key() == Qt::Key_PageUp) {
    ScrollTo(top_ - ScreenRows());
  } else if (event->key() == Qt::Key_PageDown) {
    ScrollTo(top_ + ScreenRows());
  } else if (event->key() == Qt::Key_Home) {
    ScrollTo(0);
  } else if (event->key() == Qt::Key_End) {
    ScrollTo(scroll_.MaxTop());
  } else if (event->key() == Qt::Key_Up) {
    ScrollTo(top_ - 1);
  } else if (event->key() == Qt::Key_Down) {
    ScrollTo(top_ + 1);
  } else {
    return QAbstractScrollArea::keyPressEvent(event);
  }
  event->accept();
}
