// The plain pane that the log benchmark measures the default one against.
#include "bench/log/plain_log_pane.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "app/log/log_render.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Feeds the pane two traffic lines around a spacer, then checks the stored lines, the text in its
// view, and that clearing empties both.
TEST(PlainLogPaneTest, KeepsLinesExactlyAndShowsEachAsOne) {
  PlainLogPane pane;
  // The explicit length of 5 keeps the final zero byte.
  const TrafficLine received{0, ":", LogTag::Received, false, QByteArray("a\r\nb\x00", 5)};
  pane.AppendTraffic(received);
  pane.AppendSpacer();
  pane.AppendTraffic({0, ":", LogTag::Sent, true, QByteArray("\x10", 1)});
  ASSERT_EQ(pane.Count(), 3);
  EXPECT_EQ(pane.Line(0), RenderLine(received));
  EXPECT_EQ(pane.Line(1), u" "_s);
  EXPECT_EQ(pane.Line(2), RenderLine({0, ":", LogTag::Sent, true, QByteArray("\x10", 1)}));
  auto* view = qobject_cast<QPlainTextEdit*>(pane.Widget());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->blockCount(), 3);
  // CR, LF and NUL appear as visible symbols, so the line feed starts no new block.
  EXPECT_TRUE(view->toPlainText().contains(u"a\u240D\u240Ab\u2400"_s));
  EXPECT_EQ(view->font().pixelSize(), 14);

  pane.Clear();
  EXPECT_EQ(pane.Count(), 0);
  EXPECT_TRUE(view->toPlainText().isEmpty());
}

}  // namespace
