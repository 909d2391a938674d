// The line a handler builds in `viewstring` is the very line the log keeps,
// in both directions and both modes.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/testing/faults.h"
#include "platform/types.h"
#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

struct LineCase {
  const char* name;
  // Chooses which of `bytes` and `input` the row uses; the other stays empty.
  bool received;
  bool hex;
  QByteArray bytes;  // what arrives, for a received line
  QString input;     // what is typed, for a sent one
  // Shows the bytes sent, not the text typed: 中 is U+4E2D, goes out as its low byte 0x2D and is
  // logged as "-".
  QString data;      // the data piece of the line
};

using ViewStringTest = OpenLineTest;

TEST_F(ViewStringTest, IsTheLineTheLogKeeps) {
  const std::vector<LineCase> cases = {
      {"received hex", true, true, QByteArray("\x01\x03\x00\xFF", 4), {}, "01 03 00 FF "},
      {"received text",
       true,
       false,
       QByteArray("AB\xFF\r\n\x00\x7F", 7),
       {},
       u"AB\u00FF\r\n"_s + QChar(0) + QChar(0x7F)},
      {"sent hex", false, true, {}, "01 03 00 11 00 01", "01 03 00 11 00 01 "},
      {"sent text", false, false, {}, "a\tb", "a\tb"},
      {"sent wide text", false, false, {}, u"中"_s, "-"},
      {"sent nothing", false, true, {}, "", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    form_->CheckBox1->setChecked(c.hex);
    // The log grows from row to row, so the old count is also the index of the line this row adds.
    const qsizetype before = form_->Memo1->Count();
    if (c.received) {
      line_->Write(c.bytes);
      // Received bytes come in later, so this has to wait; they add two lines, the first of which
      // holds the data. A sent line is there as soon as the click returns.
      ASSERT_TRUE(WaitUntil([&] { return form_->Memo1->Count() == before + 2; }));
    } else {
      form_->Edit1->setText(c.input);
      Click(form_->CornerButton3);
      ASSERT_EQ(form_->Memo1->Count(), before + 1);
    }
    EXPECT_EQ(form_->ViewString(), form_->Memo1->Line(before));
    EXPECT_TRUE(IsLogLine(form_->ViewString(), c.received ? u"接收:  "_s : u"发送:  "_s, c.data));
  }
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(ViewStringTest, HoldsOnlyTheBytesHandedOverWhenAWriteIsRefused) {
  // Two posts pass and the third fails, so 0A and 0B are handed over, 0C is not, and the line must
  // end at "0A 0B ".
  platform::testing::InjectFault(platform::testing::Service::PostThreadMessage,
                                 platform::ERROR_NOT_ENOUGH_MEMORY, 2, 1);
  form_->Edit1->setText("0A 0B 0C");
  Click(form_->CornerButton3);
  // Done before the checks, since a failing ASSERT leaves the test at once and would keep the
  // fault armed.
  platform::testing::ClearFaults();
  ASSERT_EQ(form_->Memo1->Count(), 1);
  EXPECT_EQ(form_->ViewString(), form_->Memo1->Line(0));
  EXPECT_TRUE(IsLogLine(form_->ViewString(), u"发送:  "_s, "0A 0B "));
  EXPECT_EQ(dialogs_.Shown(), (std::vector<ShownDialog>{{DialogKind::Message, u"发送失败"_s}}));
}

}  // namespace
