// English on request: the choice of language, and the window with the
// English translation loaded, as `--lang en` starts it. Every text of the
// window, its menus and its boxes is English, with no Chinese left anywhere
// but in the log's own lines, whose tags stay the log's format; the handlers
// that compare texts work in English too. The seed's Chinese, without the
// translation, is what the other window tests see.
#include "app/language.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "app/log/find_bar.h"
#include "app/log/log_render.h"
#include "app/log/log_view.h"
#include "app/log/store_log_pane.h"
#include "platform/testing/faults.h"
#include "platform/win/errors.h"
#include "tests/app/console_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The code must be exactly `en` or `zh` in lower case, followed by nothing or by a separator such
// as `_`, `-` or `@`. So "english" and "eng" name no language, although they begin with `en`.
TEST(LanguageChoice, NamesEnglishOrChineseAndNothingElse) {
  struct Case {
    const char* name;
    // Empty for an unknown name: falling back to Chinese is left to ChooseLanguage, tested below.
    std::optional<Language> language;
  };
  const Case cases[] = {
      {"en", Language::English},    {"en_GB.UTF-8", Language::English},
      {"en-US", Language::English}, {"en@euro", Language::English},
      {"zh", Language::Chinese},    {"zh_CN.UTF-8", Language::Chinese},
      {"", std::nullopt},           {"e", std::nullopt},
      {"english", std::nullopt},    {"eng", std::nullopt},
      {"fr", std::nullopt},         {"C", std::nullopt},
      {"EN", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseLanguage(c.name), c.language);
  }
}

TEST(LanguageChoice, TheOptionWinsOverTheEnvironmentAndChineseIsTheDefault) {
  struct Case {
    const char* option;
    // Null stands for a variable that is not set, and must give the same result as an empty one.
    // An unknown name such as "klingon" also ends in Chinese.
    const char* environment;
    Language language;
  };
  const Case cases[] = {
      {"", nullptr, Language::Chinese},   {"", "", Language::Chinese},
      {"", "en", Language::English},      {"", "en_US.UTF-8", Language::English},
      {"", "zh", Language::Chinese},      {"", "klingon", Language::Chinese},
      {"en", "zh", Language::English},    {"zh", "en", Language::Chinese},
      {"en", nullptr, Language::English},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer, so the unset case gets a word of its
    // own.
    SCOPED_TRACE(std::string(c.option) + " / " + (c.environment ? c.environment : "unset"));
    EXPECT_EQ(ChooseLanguage(c.option, c.environment), c.language);
  }
}

// Broad ranges that take in ideographs, kana and full-width punctuation. A full-width colon
// (U+FF1A) counts as Chinese left behind, while `…` (U+2026) does not, so English texts may use
// it.
bool IsCjk(char32_t u) {
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF) ||
         (u >= 0x20000 && u <= 0x3FFFF);
}

bool HasCjk(const QString& text) {
  // toUcs4 joins surrogate pairs. Read as single QChars, an ideograph above U+FFFF would be two
  // surrogates, which fall in none of the ranges.
  for (char32_t u : text.toUcs4()) {
    if (IsCjk(u)) return true;
  }
  return false;
}

struct SeenText {
  QString where;
  QString text;
};

// Calls itself for each submenu, and `where` grows by a word at each level, so that a failure
// message tells how deep the text was found.
void AddActions(const QString& where, const QList<QAction*>& actions, std::vector<SeenText>& out) {
  for (QAction* a : actions) {
    out.push_back({where + u" action"_s, a->text()});
    out.push_back({where + u" action tooltip"_s, a->toolTip()});
    out.push_back({where + u" action status tip"_s, a->statusTip()});
    if (a->menu()) AddActions(where + u" submenu"_s, a->menu()->actions(), out);
  }
}

// What a person can read on `w` itself.
void AddTexts(QWidget* w, std::vector<SeenText>& out) {
  // Widgets without an object name are reported by their class, so that a failure still points
  // somewhere.
  const QString where = w->objectName().isEmpty()
                            ? QString::fromLatin1(w->metaObject()->className())
                            : w->objectName();
  out.push_back({where + u" window title"_s, w->windowTitle()});
  out.push_back({where + u" tooltip"_s, w->toolTip()});
  out.push_back({where + u" status tip"_s, w->statusTip()});
  out.push_back({where + u" what's this"_s, w->whatsThis()});
  out.push_back({where + u" accessible name"_s, w->accessibleName()});
  out.push_back({where + u" accessible description"_s, w->accessibleDescription()});
  if (auto* g = qobject_cast<QGroupBox*>(w)) out.push_back({where, g->title()});
  if (auto* l = qobject_cast<QLabel*>(w)) out.push_back({where, l->text()});
  // The cast goes by base class, so this one branch covers push buttons, check boxes and radio
  // buttons.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) out.push_back({where, b->text()});
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    out.push_back({where, e->text()});
    out.push_back({where + u" placeholder"_s, e->placeholderText()});
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    // Takes all the items, not just the chosen one, since the others are read only when the list
    // drops down.
    for (int i = 0; i < c->count(); ++i) {
      out.push_back({where + u" item"_s, c->itemText(i)});
      out.push_back({where + u" item tooltip"_s, c->itemData(i, Qt::ToolTipRole).toString()});
    }
  }
  AddActions(where, w->actions(), out);
}

class EnglishWindowTest : public ConsoleTest {
 protected:
  // Runs once, before the first SetUp, so the translation is in place by the time a window is
  // created and takes its texts.
  static void SetUpTestSuite() { ASSERT_TRUE(InstallLanguage(*qApp, Language::English)); }

  void SetUp() override {
    AddPort("COM3");
    CreateWindow();
    // EveryCaptionFitsItsControl passes over widgets that are not visible, so without this it
    // would measure no caption.
    form_->show();
  }
  // Gives null when no child has that name, so the result must be checked before use.
  QWidget* Control(const char* name) {
    return form_->findChild<QWidget*>(QString::fromLatin1(name));
  }
  // The cast is not checked at run time: Memo1 has to be a StoreLogPane.
  StoreLogPane& Pane() { return static_cast<StoreLogPane&>(*form_->Memo1); }
  // Puts a line straight into the log, in hex mode and with a stamp of 0, so no port need be open.
  void Log(LogTag tag, const QByteArray& bytes) {
    form_->Memo1->AppendTraffic(TrafficLine{0, ":", tag, true, bytes});
  }
};

TEST_F(EnglishWindowTest, ControlsShowTheirEnglishTexts) {
  const std::vector<std::pair<const char*, QString>> texts = {
      {"GroupBox1", u"Port settings"_s},
      {"Label1", u"Port"_s},
      {"Label2", u"Baud"_s},
      {"Label3", u"Data"_s},
      {"Label4", u"Parity"_s},
      {"Label5", u"Stop"_s},
      {"GroupBox2", u"Check value"_s},
      {"RadioButton1", u"No check value"_s},
      {"RadioButton2", u"CRC-16"_s},
      {"CornerButton1", u"Open port"_s},
      {"GroupBox3", u"Sending"_s},
      {"CheckBox1", u"Hex"_s},
      {"CheckBox2", u"Send every 1 s"_s},
      {"CornerButton2", u"Clear log"_s},
      {"CornerButton3", u"Send"_s},
  };
  std::vector<SeenText> seen;
  for (const auto& [name, text] : texts) {
    QWidget* w = Control(name);
    ASSERT_NE(w, nullptr) << name;
    // Emptied for each control, so that a text can only be found on the control that should show
    // it.
    seen.clear();
    AddTexts(w, seen);
    bool found = false;
    // A match in any text of the control is enough, be it caption, tooltip or placeholder.
    for (const SeenText& s : seen) found = found || s.text == text;
    EXPECT_TRUE(found) << name << " does not show " << text.toStdString();
  }
  QStringList parities;
  for (int i = 0; i < form_->ComboBox4->count(); ++i) parities << form_->ComboBox4->itemText(i);
  // Comparing whole lists also checks the order and that there is no further item.
  EXPECT_EQ(parities, QStringList({u"None"_s, u"Even"_s, u"Odd"_s}));
  EXPECT_EQ(form_->windowTitle(), u"Quillary V2.0"_s);
  EXPECT_EQ(Pane().Bar()->Edit()->placeholderText(), u"Find"_s);
}

// A caption longer than its control, fixed in size by the layout, is cut.
TEST_F(EnglishWindowTest, EveryCaptionFitsItsControl) {
  for (QWidget* w : form_->findChildren<QWidget*>()) {
    const bool captioned = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
    // Hidden widgets are left out, among them the find bar, which stays closed until Ctrl+F.
    if (!captioned || !w->isVisible()) continue;
    SCOPED_TRACE(w->objectName().toStdString());
    // The size hint is the width the caption needs in the current font; if it is larger than the
    // control, the text is cut.
    EXPECT_LE(w->sizeHint().width(), w->width());
  }
  for (QGroupBox* g : form_->findChildren<QGroupBox*>()) {
    SCOPED_TRACE(g->objectName().toStdString());
    // QGroupBox counts its title in the minimum size hint, so this measures the title.
    EXPECT_LE(g->minimumSizeHint().width(), g->width());
  }
}

// Every widget, action and menu of the window, the find bar with its count
// shown, the log's context menu: no Chinese but in the log's lines.
TEST_F(EnglishWindowTest, NoChineseIsLeftOutsideTheLogsLines) {
  // Two lines with the same bytes give the finder two matches, hence "1 of 2" below.
  Log(LogTag::Sent, QByteArray("\x01\x02", 2));
  Log(LogTag::Received, QByteArray("\x01\x02", 2));
  // Also shows that HasCjk does find Chinese here; if it found nothing anywhere, the sweep below
  // would pass without proving a thing.
  ASSERT_TRUE(HasCjk(form_->Memo1->Line(0)));  // the log keeps its tags
  LogView* view = Pane().View();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(Pane().Bar()->Edit(), u"01 02"_s);
  auto* status = Pane().Bar()->findChild<QLabel*>(u"FindStatus"_s);
  // A status with `…` in it is not final yet, so wait for one without.
  ASSERT_TRUE(WaitUntil([&] {
    return !status->text().isEmpty() && !status->text().contains(u'…');
  })) << status->text().toStdString();
  EXPECT_EQ(status->text(), u"1 of 2"_s);
  Pane().Recorder().Start(u"/dev/null"_s);  // the menu's "Record to file…" ticked

  std::vector<SeenText> seen;
  // findChildren leaves out the form itself, so it is added on its own.
  AddTexts(form_.get(), seen);
  for (QWidget* w : form_->findChildren<QWidget*>()) {
    // The log's lines are painted, not held by a widget; its viewport holds nothing.
    AddTexts(w, seen);
  }
  // Created on request, after the sweep over the widgets, so its actions have to be collected
  // separately; the caller owns the menu.
  const std::unique_ptr<QMenu> menu(view->CreateContextMenu());
  AddActions(u"log menu"_s, menu->actions(), seen);
  // A menu with few or no actions would let the loop below pass with little checked.
  ASSERT_GT(menu->actions().size(), 3);
  for (const SeenText& s : seen) {
    EXPECT_FALSE(HasCjk(s.text)) << s.where.toStdString() << ": " << s.text.toStdString();
  }
  Pane().Recorder().Stop();
}

// The texts the handlers compare are translated on both sides: opening,
// closing, a send that opens the port first, the parity by its item.
TEST_F(EnglishWindowTest, TheHandlersWorkInEnglish) {
  struct Case {
    QString parity;
    serial::TParity want;
  };
  // None comes last, so the send after the loop opens the port without parity.
  const Case cases[] = {{u"Even"_s, serial::TParity::Even},
                        {u"Odd"_s, serial::TParity::Odd},
                        {u"None"_s, serial::TParity::None}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parity.toStdString());
    form_->ComboBox4->setCurrentText(c.parity);
    // On a list that is not editable, setCurrentText does nothing when no item has the text; this
    // catches a missing translation before the port is opened.
    ASSERT_EQ(form_->ComboBox4->currentText(), c.parity);
    OpenPort(u"COM3"_s);
    // Comes out right only if the handler matched the English item text.
    EXPECT_EQ(form_->Comm1->Parity(), c.want);
    EXPECT_EQ(form_->CornerButton1->text(), u"Close port"_s);
    Click(form_->CornerButton1);
    EXPECT_EQ(form_->Comm1->Handle(), 0u);
    EXPECT_EQ(form_->CornerButton1->text(), u"Open port"_s);
  }
  Click(form_->CornerButton3);  // opens the port it finds closed, then sends
  EXPECT_NE(form_->Comm1->Handle(), 0u);
  EXPECT_EQ(form_->CornerButton1->text(), u"Close port"_s);
  // Nothing was typed, so the input line's starting text goes out: six bytes, which the log line
  // below spells out.
  EXPECT_EQ(ptys_["COM3"]->Read(6).size(), 6);
  ASSERT_EQ(form_->Memo1->Count(), 1);
  EXPECT_TRUE(IsLogLine(form_->Memo1->Line(0), kSentTag, u"01 03 00 11 00 01 "_s));
  EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(EnglishWindowTest, BoxesSpeakEnglish) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A FIFO is created but never opened for reading, which is what sets off its box.
  const QString fifo = dir.filePath(u"nobody.fifo"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString missing = dir.filePath(u"no/such/dir/x.log"_s);
  struct Case {
    const char* name;
    std::function<void()> action;
    QString box;
  };
  // The rows share one window and depend on their order. The first needs that no port has been
  // chosen yet, and the last two replace the window by one without ports, so nothing that opens
  // COM3 can follow them.
  const Case cases[] = {
      {"open with no port chosen", [&] { Click(form_->CornerButton1); }, u"Choose a port first!"_s},
      {"a file that cannot be recorded to", [&] { Pane().StartRecording(missing); },
       u"Cannot record to "_s + missing + u": No such file or directory"_s},
      {"a FIFO nobody reads", [&] { Pane().StartRecording(fifo); },
       u"Cannot record to "_s + fifo +
           u": no program is reading this FIFO; start the program that reads it first"_s},
      {"a file that takes nothing more",
       [&] {
         // On Linux /dev/full opens normally but fails each write with "no space left", so the
         // recording starts well and the box comes only after a line is logged, some time later.
         Pane().StartRecording(u"/dev/full"_s);
         Log(LogTag::Sent, "x");
         EXPECT_TRUE(WaitUntil([&] { return !dialogs_.Shown().empty(); }));
       },
       u"Recording stopped, cannot write /dev/full: No space left on device"_s},
      {"a send refused",
       [&] {
         OpenPort(u"COM3"_s);
         // Set only once the port is open, so that the send alone meets the fault; with 0 to let
         // through, the very first post fails.
         platform::testing::InjectFault(platform::testing::Service::PostThreadMessage,
                                        platform::ERROR_NOT_ENOUGH_MEMORY, 0, 1);
         Click(form_->CornerButton3);
         platform::testing::ClearFaults();
       },
       u"Sending failed"_s},
      {"the port going away",
       [&] {
         // The row before leaves the port open; opening it only when closed lets this row work
         // either way.
         if (form_->Comm1->Handle() == 0) OpenPort(u"COM3"_s);
         // Closing the master side of the pseudo-terminal hangs up the line, much as unplugging an
         // adapter would.
         ptys_["COM3"]->CloseMaster();
         EXPECT_TRUE(WaitUntil([&] { return !dialogs_.Shown().empty(); }));
         EXPECT_EQ(form_->CornerButton1->text(), u"Open port"_s);
       },
       u"Port COM3 has been disconnected!"_s},
      {"no port at all",
       [&] {
         form_.reset();
         // Points COM3 at a path that does not exist before the new window is created, so that the
         // window finds no usable port and shows the box while it starts up.
         ports_.Link("COM3", "/nonexistent/quillary-gone");
         ptys_.clear();
         CreateWindow();
       },
       u"No serial port can be used: check whether the ports are in use or faulty!"_s},
      {"open with an empty list", [&] { Click(form_->CornerButton1); },
       u"Check that there is a serial device!"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves only the boxes of this row's action to be counted.
    dialogs_.Clear();
    c.action();
    // Exactly one box is wanted, neither none nor a second; stopping here also keeps the index
    // below within range.
    ASSERT_EQ(dialogs_.Shown().size(), 1u);
    const QString& text = dialogs_.Shown()[0].text;
    EXPECT_FALSE(HasCjk(text)) << text.toStdString();
    EXPECT_EQ(text, c.box);
  }
}

}  // namespace
