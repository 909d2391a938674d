#include "app/log/steady_scroll_bar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <functional>
#include <memory>

#include "tests/app/log/log_test_util.h"

namespace {

// Counts the paints a bar gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A bar of a log a screen of 20 rows high, first painted.
struct ShownBar {
  explicit ShownBar(std::unique_ptr<QScrollBar> made) : bar(std::move(made)), counter(bar.get()) {
    bar->resize(16, 300);
    bar->setPageStep(20);
    bar->setRange(0, 100000);
    bar->setValue(100000);
    bar->show();
    WaitFor([&] { return counter.paints > 0; });
  }
  // Whether the change asked for a paint: asked ones are delivered by the
  // posted events, twice over for a check that asks in turn.
  bool Repaints(const std::function<void(QScrollBar&)>& change) {
    Settle();
    const int before = counter.paints;
    change(*bar);
    Settle();
    return counter.paints > before;
  }
  static void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
  }

  std::unique_ptr<QScrollBar> bar;
  PaintCounter counter;
};

struct ChangeCase {
  const char* name;
  std::function<void(QScrollBar&)> change;
  bool seen;
};

TEST(SteadyScrollBar, RepaintsForWhatShowsAndNotForWhatDoesNot) {
  const ChangeCase cases[] = {
      {"the log grows, the handle stays at the bottom",
       [](QScrollBar& b) {
         b.setMaximum(b.maximum() + 60);
         b.setValue(b.maximum());
       },
       false},
      {"a row up: the arrow down turns on", [](QScrollBar& b) { b.setValue(b.value() - 1); }, true},
      {"another row up: the handle cannot move a pixel",
       [](QScrollBar& b) { b.setValue(b.value() - 1); }, false},
      {"scrolled half way up", [](QScrollBar& b) { b.setValue(b.maximum() / 2); }, true},
      {"back at the bottom", [](QScrollBar& b) { b.setValue(b.maximum()); }, true},
      {"a row more below, the value kept: the arrow down turns on",
       [](QScrollBar& b) { b.setMaximum(b.maximum() + 1); }, true},
      {"emptied", [](QScrollBar& b) { b.setRange(0, 0); }, true},
      {"a few screens: the handle grows", [](QScrollBar& b) { b.setRange(0, 40); }, true},
      {"then a row more: the handle shrinks", [](QScrollBar& b) { b.setMaximum(41); }, true},
      {"a longer page", [](QScrollBar& b) { b.setPageStep(30); }, true},
  };
  // The plain bar shows that each change would be painted, and that the
  // posted events deliver what was asked.
  ShownBar plain(std::make_unique<QScrollBar>(Qt::Vertical));
  ShownBar steady(std::make_unique<SteadyScrollBar>(Qt::Vertical));
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plain.Repaints(c.change));
    EXPECT_EQ(steady.Repaints(c.change), c.seen);
    EXPECT_EQ(steady.bar->value(), plain.bar->value());
  }
}

}  // namespace
