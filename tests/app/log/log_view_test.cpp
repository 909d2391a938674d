/*
 * Drives a real, shown LogView with mouse, keys, wheel and scroll bar, and checks its text, row
 * counts, scroll position and pixels. Lines reach the store first and the view is then told with
 * LinesAppended and Refresh, or the pane does both the storing and the telling. Expected text
 * comes straight from the store, expected row counts from a separate LogRows, and expected
 * pictures from the same view with a drawing shortcut switched off. Work done in slices needs the
 * event loop to run, so those tests wait for it to end. The last fixtures cover a log longer than
 * its scroll bar's range and one paged out to disk.
 */
#include "app/log/log_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "app/log/find_bar.h"
#include "app/log/log_dialogs.h"
#include "app/log/log_notes.h"
#include "app/log/log_render.h"
#include "app/log/store_log_pane.h"
#include "tests/app/log/log_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// Stamps with a colon are 26 cells, then two double-width CJK characters.
int CellOf(qsizetype ch) {
  // Character 27 is at cell 28 and character 28 at cell 30. The data starts at character 31, which
  // is cell 33, the number the wrapping tests count from.
  return int(ch < 26 ? ch : ch < 28 ? 26 + 2 * (ch - 26) : ch + 2);
}

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.resize(520, 300);
    view_.show();
    view_.Refresh();
  }

  // The stamp grows with the line count, so no two lines added this way to one log share a time.
  // The view is told after the spacer is in, so one LinesAppended can stand for two lines.
  void Add(LogTag tag, bool hex, const QByteArray& bytes, bool spacer) {
    store_.Append(TrafficLine{1709647629042 + store_.Count(), ":", tag, hex, bytes});
    if (spacer) store_.AppendSpacer();
    view_.LinesAppended();
    view_.Refresh();
  }
  void AddChunks(int n, int bytes = 20) {
    // Each chunk makes two store lines, the hex line and its spacer, and its bytes all have the
    // value i.
    for (int i = 0; i < n; ++i) Add(LogTag::Received, true, QByteArray(bytes, char(i)), true);
  }

  // The pane `width` wide, the range selected, `scrolled` rows down (-1: at the bottom).
  void ShowAt(int width, LogView::Pos from, LogView::Pos to, int scrolled) {
    view_.resize(width, 300);
    view_.Refresh();
    // The bar is set after ShowRange, so the position asked for holds wherever selecting the range
    // left the view.
    view_.ShowRange(from, to);
    QScrollBar* bar = view_.verticalScrollBar();
    bar->setValue(scrolled < 0 ? bar->maximum() : scrolled);
  }

  // Builds the expected selection from the store alone. The range is half open: the character at
  // to.ch is left out. Lines are joined by a newline with none at the end, and when both ends are
  // on one line both limits apply to it.
  QString Joined(LogView::Pos from, LogView::Pos to) const {
    QString out;
    for (qsizetype line = from.line; line <= to.line; ++line) {
      const QString text = store_.Line(line);
      const qsizetype begin = line == from.line ? from.ch : 0;
      const qsizetype end = line == to.line ? to.ch : text.size();
      if (line != from.line) out += '\n';
      out += text.mid(begin, end - begin);
    }
    return out;
  }
  QString AllLines() const {
    return Joined({0, 0}, {store_.Count() - 1, store_.Line(store_.Count() - 1).size()});
  }

  // A point just inside the left edge of a character cell, on an unscrolled pane.
  QPoint PointAt(LogView::Pos pos) const {
    // A quarter of a cell in, rounding cannot slip to the cell before, and the point is still
    // nearer the character's left edge than its right. The row is taken from the line number, so
    // the lines above must each fill exactly one row.
    return QPoint(int(LogView::kPad + (CellOf(pos.ch) + 0.25) * view_.CellWidth()),
                  int(pos.line * view_.RowHeight() + view_.RowHeight() / 2));
  }
  void Drag(LogView::Pos from, LogView::Pos to) {
    QWidget* port = view_.viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, PointAt(from));
    QTest::mouseMove(port, PointAt(to));
    QTest::mouseRelease(port, Qt::LeftButton, {}, PointAt(to));
  }
  QString CopiedWithKeys() {
    // Emptied first, so that text from an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view_, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
  }
  void AddMixedLines() {
    Add(LogTag::Received, true, QByteArray("\x01\x02\x03", 3), true);
    Add(LogTag::Sent, false, QByteArray("hello\r\n\0x", 9), false);
    Add(LogTag::Received, false, QByteArray("\x7f\xff\t", 3), true);
  }

  // The store is declared before the view that refers to it, so it is built first and destroyed
  // last.
  LogStore store_;
  LogView view_{store_};
};

struct DragCase {
  const char* name;
  LogView::Pos from, to;
};

TEST_F(LogViewTest, DraggingCopiesExactlyTheCharactersSelected) {
  AddMixedLines();
  const DragCase cases[] = {
      {"inside one stamp", {0, 3}, {0, 9}},
      {"across lines and a spacer", {0, 12}, {2, 4}},
      {"backwards, from raw controls to the tag", {2, 38}, {0, 27}},
      {"data only", {0, 31}, {0, 34}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drag(c.from, c.to);
    // A drag may run backwards, while Joined needs its ends in order.
    const QString expected = Joined(std::min(c.from, c.to), std::max(c.from, c.to));
    EXPECT_EQ(view_.SelectedText(), expected);
    EXPECT_EQ(CopiedWithKeys(), expected);
  }
}

TEST_F(LogViewTest, SelectAllThenCopyGivesTheLogAsRenderedByKeysAndMenu) {
  AddMixedLines();
  AddChunks(3);
  QTest::keyClick(&view_, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(CopiedWithKeys(), AllLines());

  Drag({0, 2}, {0, 2});  // a click drops the selection
  EXPECT_EQ(view_.SelectedText(), QString());
  auto action = [](QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
      // The ampersand marks the shortcut letter in a menu text and is not part of the label
      // compared.
      if (a->text().remove('&') == text) return a;
    }
    return static_cast<QAction*>(nullptr);
  };
  std::unique_ptr<QMenu> menu(view_.CreateContextMenu());
  ASSERT_NE(action(*menu, QStringLiteral(u"复制(C)")), nullptr);
  EXPECT_FALSE(action(*menu, QStringLiteral(u"复制(C)"))->isEnabled());
  action(*menu, QStringLiteral(u"全选(A)"))->trigger();
  // The menu is built again because the first was made with nothing selected, which its disabled
  // copy action shows.
  menu.reset(view_.CreateContextMenu());
  ASSERT_TRUE(action(*menu, QStringLiteral(u"复制(C)"))->isEnabled());
  QGuiApplication::clipboard()->clear();
  action(*menu, QStringLiteral(u"复制(C)"))->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), AllLines());
}

// A copy is held whole in memory: one past its limit is refused, the
// clipboard left as it was, and a box says so.
TEST_F(LogViewTest, ACopyPastTheLimitIsRefusedInABoxTheClipboardKept) {
  std::vector<QString> boxes;
  // The dialogs are replaced so that a box is recorded and does not wait for a user. The recorder
  // refers to the local vector, hence the reset at the end of the test.
  SetLogDialogs(LogDialogs{[](QWidget*, const QString&, bool) { return QString(); },
                           [&](const QString& text) { boxes.push_back(text); }});
  AddMixedLines();
  Add(LogTag::Event, false, QStringLiteral(u"串口 COM3 已打开").toUtf8(), false);
  AddChunks(5, 300);
  // A locale's separator may be a word ("HH 'h' mm"): here one longer than any stamp.
  const QString word(80, u'h');
  store_.Append(TrafficLine{1709647629042, word, LogTag::Sent, true, QByteArray("\x01", 1)});
  view_.LinesAppended();
  const qsizetype worded = store_.Count() - 1;
  struct CopyCase {
    const char* name;
    LogView::Pos from, to;
  };
  const CopyCase cases[] = {
      {"the whole log", {0, 0}, {store_.Count() - 1, store_.Line(store_.Count() - 1).size()}},
      {"text lines and the event", {1, 5}, {4, 3}},
      {"within a hex line", {store_.Count() - 3, 40}, {store_.Count() - 3, 500}},
      {"a stamp with a long separator", {worded, 0}, {worded, store_.Line(worded).size()}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    view_.ShowRange(c.from, c.to);
    const QString text = view_.SelectedText();
    ASSERT_EQ(text, Joined(c.from, c.to));
    // The limit is told from the lines' sizes alone, never short of the text.
    view_.SetCopyLimit(text.size() - 1);
    // The limit is one below the length of the text, so the copy has to be refused, and this
    // marker shows whether the clipboard was touched.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    view_.Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral(u"日志另存为"))) << boxes[0].toStdString();
    boxes.clear();
    // With the limit far above the text the same selection must copy, and without a box.
    view_.SetCopyLimit(qint64{1} << 40);
    EXPECT_EQ(CopiedWithKeys(), text);
    EXPECT_TRUE(boxes.empty());
  }
  SetLogDialogs({});
}

TEST_F(LogViewTest, PaintsTheSelectionAndNothingElseHighlighted) {
  Add(LogTag::Received, true, QByteArray(4, 'A'), true);
  // Selects columns 0 to 9. Columns 2 and 9 are then inside, and column 12 is outside and must
  // have the plain background.
  Drag({0, 0}, {0, 10});
  const QImage image = view_.viewport()->grab().toImage();
  auto cell_corner = [&](int col) {
    // Looks at one pixel near the cell's top left corner, where the background has to show and not
    // the ink of a character.
    return image.pixelColor(int(LogView::kPad + col * view_.CellWidth()) + 1, 1);
  };
  const QColor highlight = view_.palette().color(QPalette::Highlight);
  EXPECT_EQ(cell_corner(2), highlight);
  EXPECT_EQ(cell_corner(9), highlight);
  EXPECT_NE(cell_corner(12), highlight);
  EXPECT_EQ(cell_corner(12), view_.palette().color(QPalette::Base));
}

// Two rows under every hex line, one plain, one an alarm.
class TwoNotes : public LogNoter {
 public:
  std::vector<NoteRow> Note(const LineShape& shape) override {
    // Lines not logged as hex get no notes, so the rows added are two for each hex line, a number
    // the row counts below rely on. Nothing is kept from one line to the next, which is why
    // Restart has no work to do.
    if (!shape.hex) return {};
    return {NoteRow{QStringLiteral("slave 1, read 3: 0x5A5A {ok}"), false},
            NoteRow{QStringLiteral(u"CRC 不符 ~ 0xFFFF"), true}};
  }
  void Restart() override {}
};

// The bounds come from the first image, so both must have the same size. Zero means equal in every
// pixel.
int DifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  }
  return differing;
}

struct PictureCase {
  const char* name;
  LogView::Pos from, to;
  int scrolled;  // rows from the top; -1 for the bottom
};

TEST_F(LogViewTest, GlyphRunsShowWhatTheTextLayoutShows) {
  TwoNotes noter;
  view_.SetNoter(&noter);
  QByteArray every_byte;
  // The step of 7 is odd, so 512 steps go through all 256 byte values exactly twice.
  for (int i = 0; i < 512; ++i) every_byte.append(char(i * 7));
  Add(LogTag::Received, true, every_byte, false);
  Add(LogTag::Sent, false, QByteArray("hello, {world} ~\x01\xff|_ 5A\t`"), false);
  Add(LogTag::Received, true, QByteArray("\x01\x03\x00\x00", 4), false);
  const PictureCase cases[] = {
      {"nothing selected, at the bottom", {0, 0}, {0, 0}, -1},
      {"across the hex line's end and into the text", {0, 900}, {1, 33}, -1},
      {"inside one row of text", {1, 27}, {1, 34}, -1},
      {"inside the hex line, at the top", {0, 20}, {0, 301}, 0},
      {"scrolled into the hex line", {0, 400}, {0, 700}, 5},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    view_.ShowRange(c.from, c.to);
    QScrollBar* bar = view_.verticalScrollBar();
    bar->setValue(c.scrolled < 0 ? bar->maximum() : c.scrolled);
    // Both pictures are taken at the same selection and scroll position, so the way of drawing is
    // the one thing that differs. Glyph runs are switched on again before the next case.
    view_.SetGlyphRuns(true);
    const QImage glyphs = view_.viewport()->grab().toImage();
    view_.SetGlyphRuns(false);
    const QImage laid_out = view_.viewport()->grab().toImage();
    view_.SetGlyphRuns(true);
    ASSERT_EQ(glyphs.size(), laid_out.size());
    EXPECT_EQ(DifferingPixels(glyphs, laid_out), 0);
  }
  // The noter is a local variable and the view outlives it, so it has to be detached before the
  // test returns.
  view_.SetNoter(nullptr);
}

struct WholeRowsCase {
  const char* name;
  int width;
  LogView::Pos from, to;
  int scrolled;  // rows from the top; -1 for the bottom
};

TEST_F(LogViewTest, WholeRowsShowWhatCellByCellShows) {
  TwoNotes noter;
  view_.SetNoter(&noter);
  QByteArray every_byte;
  for (int i = 0; i < 512; ++i) every_byte.append(char(i * 7));
  Add(LogTag::Received, true, every_byte, true);  // lines 0 and 1
  Add(LogTag::Sent, false,
      "ctl\x01\x02\xff|_ 5A\t`x   " + QByteArray(90, 'w') + " {ok}  \x7f end    ", false);
  // Wide characters early and late, and narrow ones that are not ASCII between.
  const QString decoded = QStringLiteral(u"温度 23.5\u2103 se\u00f1al ") + QString(70, 'a') +
                          QStringLiteral(u" \u00e9t\u00e9 ") + QString(120, 'b') + " c d " +
                          QString(40, 'e') + QStringLiteral(u" 端 xyz");
  // This line and the event go straight into the store; the view hears of them through the Add
  // that follows. The numbers used in the cases are 2 for the text, 3 for the decoded text, 4 for
  // the event and 5 for the last hex line.
  store_.Append(
      TrafficLine{kMarch5, ":", LogTag::Received, false, decoded.toUtf8(), text::Encoding::kUtf8});
  store_.Append(TrafficLine{kMarch5, ":", LogTag::Event, false,
                            QStringLiteral(u"串口 COM3 已断开").toUtf8()});
  Add(LogTag::Received, true, QByteArray("\x01\x03\x00\x00", 4), false);  // line 5
  const qsizetype last = store_.Line(5).size();
  // A selection can begin between the two digits of a pair: character 101 is 70 past the start of
  // the data, and 70 = 23 * 3 + 1, so it is the second digit of its pair.
  const WholeRowsCase cases[] = {
      {"nothing selected, at the bottom", 520, {0, 0}, {0, 0}, -1},
      {"across hex rows into the text, scrolled into the hex line", 520, {0, 400}, {2, 50}, 3},
      {"inside a hex row, from inside a pair", 520, {0, 101}, {0, 104}, 0},
      {"from the tag into the data", 520, {0, 27}, {0, 60}, 0},
      {"across rows of decoded text", 520, {3, 5}, {3, 190}, -1},
      {"everything, scrolled into the middle", 520, {0, 0}, {5, last}, 9},
      {"narrower, across lines", 333, {0, 700}, {3, 30}, 12},
      {"rows too narrow for the tag", 130, {0, 1000}, {0, 1100}, 60},
      {"rows too narrow for the tag, at the bottom", 130, {2, 3}, {5, 40}, -1},
  };
  const QColor base = view_.palette().color(QPalette::Base);
  for (const WholeRowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShowAt(c.width, c.from, c.to, c.scrolled);
    const QImage rows = view_.viewport()->grab().toImage();
    view_.SetWholeRows(false);
    const QImage cells = view_.viewport()->grab().toImage();
    view_.SetWholeRows(true);
    ASSERT_EQ(rows.size(), cells.size());
    // Two empty pictures would also be equal, so the reference is first shown to differ from a
    // plain background.
    QImage blank(cells.size(), cells.format());
    blank.fill(base);
    ASSERT_GT(DifferingPixels(cells, blank), 0) << "nothing drawn";
    EXPECT_EQ(DifferingPixels(rows, cells), 0);
  }
  view_.SetNoter(nullptr);
}

// What the window shows, painted as it is on the screen and read back from there.
QImage OnScreen(LogView& view) {
  // repaint() paints at once instead of queueing an update, so the grab that follows does not read
  // an older picture. The grab takes the pixels from the screen, unlike grab() on a widget, which
  // renders it anew.
  view.viewport()->repaint();
  return view.screen()->grabWindow(view.winId()).toImage();
}

TEST_F(LogViewTest, CopiedHexPairsShowWhatQtDrawsForThem) {
  // Until the window is exposed there is nothing of it on the screen to read back.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
  TwoNotes noter;
  view_.SetNoter(&noter);
  QByteArray every_byte;
  for (int i = 0; i < 768; ++i) every_byte.append(char(i * 7));
  Add(LogTag::Received, true, every_byte, true);  // lines 0 and 1
  // Text that looks like hex pairs but was logged as text, and so must look the same with sprites
  // on or off.
  Add(LogTag::Sent, false, "5A 00 not hex: ab cd ef 0123 " + QByteArray(60, 'F'), false);
  store_.Append(TrafficLine{kMarch5, ":", LogTag::Event, false,
                            QStringLiteral(u"串口 COM3 已断开").toUtf8()});
  Add(LogTag::Received, true, QByteArray("\x01\x03\x00\x00", 4), false);  // line 4
  const WholeRowsCase cases[] = {
      {"nothing selected, at the bottom", 520, {0, 0}, {0, 0}, -1},
      {"nothing selected, at the top", 520, {0, 0}, {0, 0}, 0},
      {"a selection inside a row, from inside a pair", 520, {0, 101}, {0, 104}, 0},
      {"a selection from the tag into the data", 520, {0, 27}, {0, 60}, 0},
      {"a selection across the hex line into the text", 520, {0, 1500}, {2, 20}, 15},
      // Each width starts the rows and their pairs at other 64ths of a pixel.
      {"narrower", 333, {0, 700}, {0, 900}, 12},
      {"a width that splits pairs across rows", 421, {0, 0}, {0, 0}, 5},
      {"another such width", 467, {0, 0}, {0, 0}, -1},
      {"rows too narrow for the tag", 130, {0, 1000}, {0, 1100}, 60},
      {"one pair a row", 60, {0, 0}, {0, 0}, 200},
  };
  for (const WholeRowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShowAt(c.width, c.from, c.to, c.scrolled);
    // Three pictures are taken: with sprites off, with them on for the first paint, and once more.
    // The last two must both equal the first.
    view_.SetSprites(false);
    const QImage drawn = OnScreen(view_);
    view_.SetSprites(true);
    const QImage first = OnScreen(view_);  // pairs kept as they are drawn
    const std::uint64_t copies = view_.SpriteCopies();
    const QImage copied = OnScreen(view_);
    // The counter has to move between the second and third paint; otherwise equal pictures would
    // say nothing about copied pairs.
    EXPECT_GT(view_.SpriteCopies(), copies) << "no pair was copied";
    ASSERT_EQ(drawn.size(), copied.size());
    EXPECT_EQ(DifferingPixels(first, drawn), 0);
    EXPECT_EQ(DifferingPixels(copied, drawn), 0);
  }
  EXPECT_GT(view_.SpritesHeldBytes(), 0u);
  view_.SetNoter(nullptr);
}

TEST_F(LogViewTest, WrapsAFullChunkToTheRowsItsWidthHolds) {
  Add(LogTag::Received, true, QByteArray(2048, '\x5a'), false);
  for (int width : {520, 333, 800}) {
    SCOPED_TRACE(width);
    view_.resize(width, 300);
    view_.Refresh();
    const int columns = int((view_.viewport()->width() - 2 * LogView::kPad) / view_.CellWidth());
    // Also keeps columns - 33 - 2 from going negative in the sums below.
    ASSERT_GE(columns, 35);  // stamp, tag and a pair on the first row
    EXPECT_EQ(view_.Columns(), columns);
    // Pairs start every three cells; the last of a row leaves its space hanging.
    const int first = (columns - 33 - 2) / 3 + 1;
    const int per_row = (columns - 2) / 3 + 1;
    // The division rounds up so that a partly filled last row counts. With 60 columns the first
    // row holds 9 pairs and later ones 20; the 2039 left need 102 rows, which makes 103 in all.
    EXPECT_EQ(view_.TotalRows(), 1 + (2048 - first + per_row - 1) / per_row);
    const int screen_rows = view_.viewport()->height() / view_.RowHeight();
    // The bar's largest value is the top row at which the last row is just on the screen.
    EXPECT_EQ(view_.verticalScrollBar()->maximum(), view_.TotalRows() - screen_rows);
  }
}

TEST_F(LogViewTest, APairThatMovedToTheNextRowIsDrawnAndSelectedThere) {
  QByteArray bytes;
  // Each byte equals its own index, so the pair selected tells which one was drawn there.
  for (int i = 0; i < 100; ++i) bytes.append(char(i));
  Add(LogTag::Received, true, bytes, false);
  const int columns = view_.Columns();
  ASSERT_GE(columns, 35);
  const int first_row = (columns - 33 - 2) / 3 + 1;  // pairs beside the tag
  auto at = [&](qreal col, int row) {
    return QPoint(int(LogView::kPad + col * view_.CellWidth()),
                  row * view_.RowHeight() + view_.RowHeight() / 2);
  };
  // From a quarter into column 0 to a quarter into column 2 covers the two digits without the
  // space. With first_row pairs on row 0, the first pair on row 1 has that index.
  QTest::mousePress(view_.viewport(), Qt::LeftButton, {}, at(0.25, 1));
  QTest::mouseRelease(view_.viewport(), Qt::LeftButton, {}, at(2.25, 1));
  EXPECT_EQ(view_.SelectedText(), QString::asprintf("%02X", first_row));
}

TEST_F(LogViewTest, StaysStillWhenScrolledUpAndFollowsAtTheBottom) {
  QScrollBar* bar = view_.verticalScrollBar();
  AddChunks(100);
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  const qsizetype middle = store_.Count() / 2;
  // The bar goes to the top and then down one step at a time, so the loop stops on the first row
  // of the middle line and not somewhere inside it. The log must be long enough for the bar to get
  // there.
  bar->setValue(0);
  while (view_.Top().line < middle) bar->setValue(bar->value() + 1);
  const int still = bar->value();
  const int old_max = bar->maximum();
  AddChunks(50);
  // Rows added below must leave a view that is not at the bottom where it is; just the bar's range
  // grows.
  EXPECT_EQ(bar->value(), still);
  EXPECT_EQ(view_.Top().line, middle);
  EXPECT_GT(bar->maximum(), old_max);

  // A new width re-counts every row; the top line stays on top.
  view_.resize(300, 300);
  view_.Refresh();
  EXPECT_EQ(view_.Top().line, middle);
  EXPECT_EQ(view_.Top().row_in_line, 0);

  // Back at the end, the view takes up following again, so the same kind of append now moves it.
  bar->setValue(bar->maximum());
  const int bottom = bar->maximum();
  AddChunks(10);
  EXPECT_GT(bar->maximum(), bottom);
  EXPECT_EQ(bar->value(), bar->maximum());
}

struct SliceCase {
  const char* name;
  qsizetype lines, bytes;
};

// The rows a fresh count gives the store at the view's width.
qint64 CountedAfresh(const LogStore& store, int columns, const LogNotes* notes = nullptr) {
  // A separate LogRows counts the store from nothing, with no state from earlier widths or
  // appends, which makes it the reference for the view's running count. Without notes the pointer
  // stays null.
  LogRows rows(store);
  rows.SetNotes(notes);
  rows.SetColumns(columns);
  return rows.TotalRows();
}

TEST_F(LogViewTest, ANewWidthShowsOnceAllItsRowsAreCountedWithTheTopLineKept) {
  const SliceCase cases[] = {{"a few lines a slice", 7, qsizetype{1} << 30},
                             {"a few bytes a slice", qsizetype{1} << 30, 90}};
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The store and the view are cleared together: the view has its own row counts and learns of
    // the change through Cleared().
    store_.Clear();
    view_.Cleared();
    view_.resize(520, 300);
    view_.Refresh();
    for (int i = 0; i < 60; ++i) {
      AddChunks(1);
      // Texts of 25 to 84 characters with a space at index 7 give lines that wrap differently at
      // the two widths.
      Add(LogTag::Sent, false, QByteArray(25 + i, 'w').replace(7, 1, " "), i % 2 == 0);
    }
    QScrollBar* bar = view_.verticalScrollBar();
    const qsizetype middle = store_.Count() / 2;
    bar->setValue(0);
    while (view_.Top().line < middle) bar->setValue(bar->value() + 1);
    const int old_columns = view_.Columns();

    // The small slice keeps the count from ending within Refresh, so the state in between can be
    // looked at: the old columns, the old rows and the same top line.
    view_.SetRewrapSlice(c.lines, c.bytes);
    view_.resize(300, 300);
    view_.Refresh();
    EXPECT_TRUE(view_.Rewrapping());
    EXPECT_EQ(view_.Columns(), old_columns);
    EXPECT_EQ(view_.Top().line, middle);
    AddChunks(3);  // counted by the old width and by the new one
    EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, old_columns));

    // The count goes on from the event loop, so the wait has to process events, not just let time
    // pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_.Rewrapping(); }, 20000));
    EXPECT_LT(view_.Columns(), old_columns);
    EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns()));
    EXPECT_EQ(view_.Top().line, middle);
    EXPECT_EQ(view_.Top().row_in_line, 0);
    // The slice is made large again because the next case uses the same view and expects its first
    // resize to be counted at once.
    view_.SetRewrapSlice(qsizetype{1} << 30, qsizetype{1} << 30);
  }
}

TEST_F(LogViewTest, ANewWidthCountedInSlicesFollowsTheTailAndOutlivesNotesAndClearing) {
  AddChunks(80);
  QScrollBar* bar = view_.verticalScrollBar();
  ASSERT_EQ(bar->value(), bar->maximum());
  // 80 chunks make 160 lines, so at five lines a slice the count takes many turns of the loop.
  view_.SetRewrapSlice(5, qsizetype{1} << 30);

  // Following: still at the end once the new width shows.
  view_.resize(300, 300);
  view_.Refresh();
  ASSERT_TRUE(view_.Rewrapping());
  AddChunks(2);
  // The tail is followed by the old width's rows while the new count is still running, and by the
  // new ones after it.
  EXPECT_EQ(bar->value(), bar->maximum());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_.Rewrapping(); }, 20000));
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns()));
  EXPECT_EQ(bar->value(), bar->maximum());

  // Notes set while a count runs: the count that shows has them.
  TwoNotes noter;
  view_.resize(410, 300);
  view_.Refresh();
  ASSERT_TRUE(view_.Rewrapping());
  view_.SetNoter(&noter);
  view_.Refresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_.Rewrapping(); }, 20000));
  // A second set of notes, brought up to date by Sync(), gives the reference count its note rows
  // without touching the view's own.
  LogNotes notes(store_, noter);
  notes.Sync();
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns(), &notes));
  view_.SetNoter(nullptr);

  // Cleared while a count runs: nothing of the old lines comes back.
  view_.resize(350, 300);
  view_.Refresh();
  ASSERT_TRUE(view_.Rewrapping());
  store_.Clear();
  view_.Cleared();
  EXPECT_FALSE(view_.Rewrapping());
  AddChunks(1);
  // Gives a slice that might still be queued the chance to run, so that rows of the cleared lines
  // would show in the total.
  QCoreApplication::processEvents();
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns()));
}

// TwoNotes that counts the lines it notes, to tell whether it is still asked.
class CountedNotes : public TwoNotes {
 public:
  std::vector<NoteRow> Note(const LineShape& shape) override {
    ++noted;
    return TwoNotes::Note(shape);
  }
  int noted = 0;
};

TEST_F(LogViewTest, NotesSwitchedOnShowOnceEveryLineIsNotedWithTheTopLineKept) {
  for (int i = 0; i < 150; ++i) {
    AddChunks(1);
    Add(LogTag::Sent, false, QByteArray(30 + i % 40, 't'), false);
  }
  // The 150 rounds make 450 lines, so at 64 a slice the notes cannot be finished in the first one.
  view_.SetNoteSlice(64);
  QScrollBar* bar = view_.verticalScrollBar();
  const qsizetype middle = store_.Count() / 2;
  bar->setValue(0);
  while (view_.Top().line < middle) bar->setValue(bar->value() + 1);
  TwoNotes noter;
  view_.SetNoter(&noter);
  ASSERT_TRUE(view_.Noting());
  // Meanwhile the rows are those without notes, and take the lines logged.
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns()));
  EXPECT_EQ(view_.Top().line, middle);
  AddChunks(4);
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns()));

  // Until noting is done the view shows no note rows; afterwards the total must match a fresh
  // count with notes, and the middle line must still be at the top.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_.Noting(); }, 20000));
  LogNotes notes(store_, noter);
  notes.Sync();
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns(), &notes));
  EXPECT_EQ(view_.Top().line, middle);
  EXPECT_EQ(view_.Top().row_in_line, 0);
  // The lines logged meanwhile have theirs, under them.
  const qint64 last_text = view_.TotalRows() - 2 - 1 - 1;  // two notes, a spacer, the text row
  // With T rows in all, the spacer is row T - 1, the notes are T - 3 and T - 2, and last_text is T
  // - 4. The text is trimmed because only the note's wording matters here, not where it starts on
  // the row.
  EXPECT_EQ(view_.RowText(last_text + 1).trimmed(), QStringLiteral("slave 1, read 3: 0x5A5A {ok}"));
  EXPECT_EQ(view_.RowText(last_text + 2).trimmed(), QStringLiteral(u"CRC 不符 ~ 0xFFFF"));
  view_.SetNoter(nullptr);
}

TEST_F(LogViewTest, NotesNotedInSlicesFollowTheTailAndGoAtOnceOffOrOnAClear) {
  AddChunks(300);
  view_.SetNoteSlice(64);
  QScrollBar* bar = view_.verticalScrollBar();
  ASSERT_EQ(bar->value(), bar->maximum());
  const qint64 plain = view_.TotalRows();

  // Off while noting: nothing more is noted, and the noter may go at once.
  auto gone = std::make_unique<CountedNotes>();
  // A noter that counts its calls shows whether the view still asks it for notes after it was
  // detached.
  view_.SetNoter(gone.get());
  ASSERT_TRUE(view_.Noting());
  view_.SetNoter(nullptr);
  EXPECT_FALSE(view_.Noting());
  const int noted = gone->noted;
  // Fewer than 300 proves that noting was stopped part way, so the unchanged count after the event
  // loop has run means something.
  ASSERT_LT(noted, 300);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(gone->noted, noted);
  // The noter is destroyed while the view lives on, so SetNoter(nullptr) must have left nothing
  // that still uses it.
  gone.reset();
  EXPECT_EQ(view_.TotalRows(), plain);

  // Noted while the tail grows and a new width is counted: the view still follows.
  TwoNotes noter;
  view_.SetRewrapSlice(50, qsizetype{1} << 30);
  view_.SetNoter(&noter);
  view_.resize(410, 300);
  view_.Refresh();
  ASSERT_TRUE(view_.Noting());
  ASSERT_TRUE(view_.Rewrapping());
  // Added while both the notes and the new width are unfinished, so both have to take these lines
  // in.
  AddChunks(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_.Noting() && !view_.Rewrapping(); }, 20000));
  {
    LogNotes notes(store_, noter);
    notes.Sync();
    EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns(), &notes));
  }
  EXPECT_EQ(bar->value(), bar->maximum());
  // The top row plus the rows on the screen gives the total, which means that the last row of the
  // log is the last one shown.
  EXPECT_EQ(view_.TopRow() + view_.viewport()->height() / view_.RowHeight(), view_.TotalRows());
  view_.SetRewrapSlice(qsizetype{1} << 30, qsizetype{1} << 30);

  // Cleared while noting: the lines that come after have their notes at once.
  view_.SetNoter(nullptr);
  // The noter was taken off just before, so setting it again starts over on a log with lines to
  // note, and the clear falls in the middle of that.
  view_.SetNoter(&noter);
  ASSERT_TRUE(view_.Noting());
  store_.Clear();
  view_.Cleared();
  EXPECT_FALSE(view_.Noting());
  AddChunks(2);
  LogNotes notes(store_, noter);
  notes.Sync();
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns(), &notes));
  // Two hex chunks with two notes each make four rows more than the count without notes.
  EXPECT_EQ(view_.TotalRows(), CountedAfresh(store_, view_.Columns()) + 4);
  view_.SetNoter(nullptr);
}

TEST_F(LogViewTest, KeysAndWheelScroll) {
  AddChunks(200);
  QScrollBar* bar = view_.verticalScrollBar();
  const int page = bar->pageStep();
  ASSERT_GT(page, 1);
  struct Step {
    Qt::Key key;
    int expected;
  };
  // The steps run in this order on one view, and each expected value starts from where the key
  // before it left the bar.
  const Step steps[] = {
      {Qt::Key_Home, 0},  {Qt::Key_PageDown, page},      {Qt::Key_Down, page + 1},
      {Qt::Key_Up, page}, {Qt::Key_End, bar->maximum()}, {Qt::Key_PageUp, bar->maximum() - page},
  };
  for (const Step& s : steps) {
    QTest::keyClick(&view_, s.key);
    EXPECT_EQ(bar->value(), s.expected) << QKeySequence(s.key).toString().toStdString();
  }
  const int before = bar->value();
  const QPointF at(10, 10);
  // A vertical angle of -120 is one notch turned towards the user, which scrolls down.
  QWheelEvent wheel(at, view_.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view_.viewport(), &wheel);
  EXPECT_GT(bar->value(), before);
}

// A bar that holds only a thousand, under a log of thousands of rows: past
// the bar as a log of billions is past an int.
class LongLogTest : public ::testing::Test {
 protected:
  // 4321 rows over a bar of at most 1000 steps come to more than four rows a step, so a position
  // counted in rows and one counted in bar steps cannot be mixed up unnoticed.
  static constexpr int kLines = 4321;

  void SetUp() override {
    view_.SetBarLimit(1000);
    view_.resize(520, 300);
    view_.show();
    Log(0, kLines);
  }
  void Log(int from, int to) {
    for (int i = from; i < to; ++i) {
      pane_.AppendTraffic(TrafficLine{kMarch5 + i, ":", LogTag::Sent, false,
                                      "line " + QByteArray::number(i) + " ."});
    }
    view_.Refresh();
  }
  int ScreenRows() const { return view_.viewport()->height() / view_.RowHeight(); }
  int Y(int screen_row) const { return screen_row * view_.RowHeight() + view_.RowHeight() / 2; }
  // Drags across screen rows [first, last], from the left edge to the right.
  QString Dragged(int first, int last) {
    QWidget* port = view_.viewport();
    const int left = int(LogView::kPad + 0.25 * view_.CellWidth());
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(left, Y(first)));
    // The release at the right edge lies past the end of these short lines, so the last one is
    // selected whole.
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 1, Y(last)));
    return view_.SelectedText();
  }
  // The lines [from, to], whole, as a selection gives them.
  QString Lines(qsizetype from, qsizetype to) const {
    QStringList lines;
    for (qsizetype line = from; line <= to; ++line) lines << pane_.Line(line);
    return lines.join('\n');
  }

  // The order of these members matters: the view belongs to the pane, and the bar to the view, so
  // each is initialized from the one before it.
  StoreLogPane pane_;
  LogView& view_ = *pane_.View();
  QScrollBar* bar_ = view_.verticalScrollBar();
};

TEST_F(LongLogTest, FollowsTheTailAndTheBarReachesBothEnds) {
  ASSERT_EQ(view_.TotalRows(), kLines);  // a row a line
  // The top row when the last line is at the bottom of the screen. It works as a line number too,
  // as each line fills one row.
  const qint64 last_top = kLines - ScreenRows();
  EXPECT_LE(bar_->maximum(), 1000);
  EXPECT_EQ(bar_->value(), bar_->maximum());
  EXPECT_EQ(view_.TopRow(), last_top);
  EXPECT_EQ(Dragged(ScreenRows() - 1, ScreenRows() - 1), pane_.Line(kLines - 1));

  Log(kLines, kLines + 7);
  EXPECT_EQ(bar_->value(), bar_->maximum());
  EXPECT_EQ(view_.TopRow(), last_top + 7);
  EXPECT_EQ(Dragged(ScreenRows() - 1, ScreenRows() - 1), pane_.Line(kLines + 6));

  bar_->setValue(0);
  EXPECT_EQ(view_.TopRow(), 0);
  EXPECT_EQ(Dragged(0, 0), pane_.Line(0));
  // A step short of the end is short of the tail, the end is the tail again.
  bar_->setValue(bar_->maximum() - 1);
  EXPECT_LT(view_.TopRow(), last_top + 7);
  // One bar step is about 4.3 rows. The limit allows for nearly two: 2 * 4321 / 1000 is 8 in whole
  // numbers.
  EXPECT_GT(view_.TopRow(), last_top + 7 - 2 * kLines / 1000);
  bar_->setValue(bar_->maximum());
  EXPECT_EQ(view_.TopRow(), last_top + 7);
}

TEST_F(LongLogTest, KeysWheelAndArrowsMoveByRowsNotByTheBarsUnits) {
  bar_->setValue(bar_->maximum() / 2);
  const qint64 middle = view_.TopRow();
  ASSERT_GT(middle, 0);
  const qint64 page = ScreenRows();
  struct Step {
    Qt::Key key;
    qint64 expected;
  };
  // Each step starts from the row the last one reached. Single rows are told apart here, which the
  // bar's own value, at over four rows a step, could not do.
  const Step steps[] = {
      {Qt::Key_Down, middle + 1},
      {Qt::Key_Down, middle + 2},
      {Qt::Key_Up, middle + 1},
      {Qt::Key_PageDown, middle + 1 + page},
      {Qt::Key_PageUp, middle + 1},
      {Qt::Key_End, kLines - page},
      {Qt::Key_Up, kLines - page - 1},
      {Qt::Key_Home, 0},
      {Qt::Key_Down, 1},
  };
  for (const Step& s : steps) {
    QTest::keyClick(&view_, s.key);
    EXPECT_EQ(view_.TopRow(), s.expected) << QKeySequence(s.key).toString().toStdString();
    EXPECT_EQ(view_.Top().line, s.expected);
  }

  // The same bar value as before has to give the same top row, so middle is still the starting
  // point for the wheel.
  bar_->setValue(bar_->maximum() / 2);
  const auto wheel = [&](int delta, QWidget* over = nullptr) {
    if (!over) over = view_.viewport();
    // The point is close to the left edge so that it also lies inside the narrow scroll bar when
    // the event goes there.
    const QPointF at(2, 10);
    QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &event);
  };
  const qint64 lines = QApplication::wheelScrollLines();
  wheel(-120);
  EXPECT_EQ(view_.TopRow(), middle + lines);
  wheel(120);
  EXPECT_EQ(view_.TopRow(), middle);
  // Two turns of -60 add up to one notch, so the part left over from the first must be kept until
  // the second arrives.
  wheel(-60);  // half a notch, then the other half
  wheel(-60);
  EXPECT_EQ(view_.TopRow(), middle + lines);
  wheel(120, bar_);  // turned over the bar
  EXPECT_EQ(view_.TopRow(), middle);
  wheel(-120, bar_);
  EXPECT_EQ(view_.TopRow(), middle + lines);
  wheel(0);  // a turn with no vertical part, as a touchpad's first, passes through
  wheel(0, bar_);
  EXPECT_EQ(view_.TopRow(), middle + lines);

  // The bar's arrows must move one row as well, though a step of its value stands for several.
  bar_->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the bar's arrow
  EXPECT_EQ(view_.TopRow(), middle + lines + 1);
  bar_->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(view_.TopRow(), middle + lines);
}

TEST_F(LongLogTest, PlacesSelectsAndCopiesFarDown) {
  QTest::keyClick(&view_, Qt::Key_End);
  // Forty single rows up from the end gives a known top row, 4321 - ScreenRows() - 40, without
  // going through the coarser bar.
  for (int i = 0; i < 40; ++i) QTest::keyClick(&view_, Qt::Key_Up);
  const qint64 top = kLines - ScreenRows() - 40;
  ASSERT_EQ(view_.TopRow(), top);
  EXPECT_EQ(Dragged(0, ScreenRows() - 1), Lines(top, top + ScreenRows() - 1));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&view_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Lines(top, top + ScreenRows() - 1));
  EXPECT_EQ(Dragged(3, 5), Lines(top + 3, top + 5));
  EXPECT_EQ(view_.RowText(top + 3), pane_.Line(top + 3));
}

TEST_F(LongLogTest, FindScrollsToAMatchFarDown) {
  bar_->setValue(0);
  LogFinder& finder = pane_.Bar()->Finder();
  // Each search starts from the top of the log, but the view is still at the last match, so it has
  // to scroll down, up and down again.
  for (const int line : {3900, 2500, kLines - 1}) {
    SCOPED_TRACE(line);
    finder.Search("line " + QString::number(line) + " .", LogView::Pos{0, 0});
    ASSERT_TRUE(WaitFor([&] { return !finder.Seeking(); }));
    ASSERT_TRUE(finder.HasMatch());
    ASSERT_EQ(finder.MatchStart().line, line);
    EXPECT_LE(view_.TopRow(), line);
    EXPECT_GT(view_.TopRow() + ScreenRows(), line);
    const int on_screen = int(line - view_.TopRow());
    // Dragging across the row where the match should be checks that what is drawn and hit there is
    // that line, not just that the row numbers agree.
    EXPECT_EQ(Dragged(on_screen, on_screen), pane_.Line(line));
  }
}

TEST(LogViewShown, ControlCharactersBecomePicturesOthersStay) {
  // Codes 0x00 to 0x1F map to the Unicode control pictures at 0x2400 plus the code. 0x7F is the
  // exception, with its picture at 0x2421, and the space and 0xFF stay as they are.
  const std::pair<char16_t, char16_t> cases[] = {
      {0x00, 0x2400}, {0x0A, 0x240A}, {0x0D, 0x240D}, {0x1F, 0x241F},
      {0x7F, 0x2421}, {0x20, 0x20},   {0x41, 0x41},   {0xFF, 0xFF},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(Shown(QChar(raw)).unicode(), shown) << int(raw);
}

TEST(StoreLogPane, PassesLinesThroughAndClearEmptiesTheView) {
  StoreLogPane pane;
  auto* view = qobject_cast<LogView*>(pane.Widget());
  ASSERT_NE(view, nullptr);
  view->resize(400, 200);
  view->show();
  const TrafficLine line{0, ":", LogTag::Sent, true, QByteArray(500, 'x')};
  for (int i = 0; i < 20; ++i) {
    pane.AppendTraffic(line);
    pane.AppendSpacer();
  }
  view->Refresh();
  // 20 rounds of a line and a spacer make 40 lines, so 38 is the last traffic line and 39 its
  // spacer.
  ASSERT_EQ(pane.Count(), 40);
  EXPECT_EQ(pane.Line(38), RenderLine(line));
  EXPECT_EQ(pane.Line(39), QStringLiteral(" "));
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  // Selected before the clear, so the test also shows that a selection does not outlive its lines.
  view->SelectAll();
  pane.Clear();
  EXPECT_EQ(pane.Count(), 0);
  EXPECT_EQ(view->TotalRows(), 0);
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(view->SelectedText(), QString());
}

// A pane whose older lines all went to the page file, beside one that kept
// them in memory: what the user reaches of the log is the same.
class PagedPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bound and directory are set before the first line is logged, so the whole log is written
    // under them.
    paged_.Store().SetResidentBound(1);
    paged_.Store().SetPagingDirectory(dir_.path());
    kept_.Store().SetResidentBound(SIZE_MAX);
    // The save dialog returns whatever path save_to_ holds, and message boxes are collected. Both
    // functions use this fixture, so TearDown takes them out before it is destroyed.
    SetLogDialogs(LogDialogs{[this](QWidget*, const QString&, bool) { return save_to_; },
                             [this](const QString& text) { boxes_.push_back(text); }});
    for (StoreLogPane* pane : {&paged_, &kept_}) {
      pane->View()->resize(600, 300);
      pane->View()->show();
    }
  }
  void TearDown() override { SetLogDialogs({}); }
  void Log(int chunks) {
    for (int i = 0; i < chunks; ++i) {
      QByteArray bytes(2048, Qt::Uninitialized);
      // The pattern shifts with i, so neighbouring chunks differ and a line read from the wrong
      // place would show.
      for (qsizetype k = 0; k < bytes.size(); ++k) bytes[k] = char((k * 31 + i * 7) >> 2);
      const TrafficLine line{kMarch5 + i, ":", LogTag::Received, i % 2 == 0, bytes};
      for (StoreLogPane* pane : {&paged_, &kept_}) {
        pane->AppendTraffic(line);
        pane->AppendSpacer();
      }
    }
    paged_.View()->Refresh();
    kept_.View()->Refresh();
  }
  QByteArray Saved(StoreLogPane& pane, const QString& name) {
    // The path has to be set before SaveAs, which gets it through the replaced dialog. The file is
    // read straight afterwards, so it must be complete when SaveAs returns.
    save_to_ = QString::fromStdString(dir_.path()) + "/" + name;
    pane.View()->SaveAs();
    return FileBytes(save_to_);
  }

  test_support::TempDir dir_{"paged-pane"};
  StoreLogPane paged_;
  StoreLogPane kept_;
  QString save_to_;
  std::vector<QString> boxes_;
};

TEST_F(PagedPaneTest, ScrollsToTheOldestLineFindsCopiesAndSavesAllOfIt) {
  // 3000 chunks of 2048 bytes are about 6 million bytes, enough to pass the 4 MiB that must have
  // been paged out.
  Log(3000);
  paged_.Store().FinishPaging();
  ASSERT_GT(paged_.Store().PagedBytes(), uint64_t{4} << 20);
  ASSERT_EQ(kept_.Store().PagedBytes(), 0u);
  LogView& view = *paged_.View();
  ASSERT_EQ(view.TotalRows(), kept_.View()->TotalRows());

  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.Top().line, 0);
  for (qint64 row = 0; row < 5; ++row) {
    EXPECT_FALSE(view.RowText(row).isEmpty());
    EXPECT_EQ(view.RowText(row), kept_.View()->RowText(row)) << row;
  }

  // Text only the oldest line holds, sought from the newest.
  const QString oldest = paged_.Line(0);
  ASSERT_EQ(oldest, kept_.Line(0));
  // Character 40 is 9 past the start of the data and so begins the fourth pair; twelve characters
  // are four whole pairs with their spaces.
  const QString needle = oldest.mid(40, 12);
  LogFinder& finder = paged_.Bar()->Finder();
  finder.Search(needle, LogView::Pos{paged_.Count() - 1, 0});
  ASSERT_TRUE(WaitFor([&] { return !finder.Seeking(); }));
  ASSERT_TRUE(finder.HasMatch());
  EXPECT_EQ(finder.MatchStart().line, 0);
  EXPECT_EQ(finder.MatchStart().ch, 40);
  EXPECT_EQ(view.Top().line, 0);

  view.SelectAll();
  kept_.View()->SelectAll();
  const QString copied = view.SelectedText();
  // A chunk shows at least one character for each byte, and three when it is hex, so the copied
  // text must be longer than the bytes logged.
  EXPECT_GT(copied.size(), 3000 * 2048);
  EXPECT_TRUE(copied == kept_.View()->SelectedText());

  const QByteArray saved = Saved(paged_, "paged.log");
  EXPECT_GT(saved.size(), 3000 * 2048);
  EXPECT_TRUE(saved == Saved(kept_, "kept.log"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PagedPaneTest, OneBoxSaysPagingStoppedAfterTheAppendThatFoundItOut) {
  // This replaces the directory from SetUp before any line is logged. The folder does not exist,
  // so opening the page file there fails with ENOENT.
  paged_.Store().SetPagingDirectory(dir_.path() + "/gone");
  Log(600);
  // Never from inside the append: a modal box there would run the loop mid-line.
  EXPECT_TRUE(boxes_.empty());
  // The box comes through the event loop, which the wait runs.
  ASSERT_TRUE(WaitFor([&] { return !boxes_.empty(); }));
  // Logging as much again, and then running the loop, would bring out a second box if the stop
  // were reported more than once.
  Log(600);
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].contains(QString::fromStdString(dir_.path() + "/gone")))
      << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains(QString::fromLocal8Bit(strerror(ENOENT))));
  ASSERT_EQ(paged_.Count(), kept_.Count());
  // The stride of 97 is odd, so the samples fall on traffic lines and spacers in turn.
  for (qsizetype i = 0; i < paged_.Count(); i += 97) EXPECT_EQ(paged_.Line(i), kept_.Line(i)) << i;
}

}  // namespace
