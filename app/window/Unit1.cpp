/*
 * Connects the window's controls, port and Qt events to the form's handlers. Button clicks, timer
 * ticks, resizing and closing pass through RunHandler, while key presses in Edit1 go first to the
 * hooks and then to the form's own filter. The hooks point at the bench once it exists, so
 * construction and destruction must keep that pointer and its target in step.
 */
#include "app/window/Unit1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/handler_guard.h"
#include "app/log/default_log_pane.h"
#include "app/log/log_dialogs.h"
#include "app/panel/bench.h"
#include "app/widgets/dialogs.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(std::unique_ptr<LogPane> pane, QWidget* parent) : QWidget(parent) {
  Form1 = this;
  // The log's failures go to the window's boxes, where tests can see them.
  SetLogDialogs(LogDialogs{{}, [](const QString& text) { ShowErrorBox(text); }});
  // A null pane selects the default log.
  Memo1 = pane ? std::move(pane) : MakeDefaultLogPane();
  CreateComponents();
  BindEvents();
  // Swallows its own failures, so it needs no guard.
  FormCreate(this);
  PlaceWindow();
  bench_ = std::make_unique<Bench>(*this, DefaultSettingsPath());
  hooks_ = bench_.get();
}

TForm1::~TForm1() {
  // hooks_ points into bench_, so it is turned away before the bench is destroyed; events during
  // teardown then find a live object.
  hooks_ = &no_hooks_;
  bench_.reset();
  // The port must not outlive the window, even when it was never closed.
  Comm1->StopComm();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BindEvents() {
  connect(CornerButton1, &QPushButton::clicked, this,
          [this] { RunHandler([this] { CornerButton1Click(CornerButton1); }); });
  connect(CornerButton2, &QPushButton::clicked, this,
          [this] { RunHandler([this] { CornerButton2Click(CornerButton2); }); });
  connect(CornerButton3, &QPushButton::clicked, this,
          [this] { RunHandler([this] { CornerButton3Click(CornerButton3); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(Timer1); }); });
  Edit1->installEventFilter(this);
  // The port's callbacks capture this, so they are valid only while the window lives; the
  // destructor stops the port for that reason.
  Comm1->SetOnReceiveData([this](serial::TObject* sender, void* buffer, serial::WORD length) {
    Comm1ReceiveData(sender, buffer, length);
  });
  Comm1->SetOnRequestHangup([this](serial::TObject* sender) { Comm1RequestHangup(sender); });
}

void TForm1::PlaceWindow() {
  resize(640, 487);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RunHandler([this] { FormResize(this); });
}

// The action starts as true and FormClose leaves it alone, so closing goes ahead once the port is
// stopped.
void TForm1::closeEvent(QCloseEvent* event) {
  bool action = true;
  RunHandler([this, &action] { FormClose(this, action); });
  event->setAccepted(action);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Returning true keeps the key from Edit1. The form's filter runs only if the hook did not
    // take the key.
    return hooks_->EditKeyPress(*key) || FilterEditKey(key);
  }
  if (watched == Edit1 && event->type() == QEvent::InputMethod) {
    FilterEditInput(static_cast<QInputMethodEvent*>(event));
  }
  return QWidget::eventFilter(watched, event);
}

// Enforces a minimum outer size of 350 by 480 by adding the shortfall to the inner size, since
// resize() excludes the frame. An outer height of 400 with an inner 370 gives 370 + 80 = 450.
void TForm1::FormResize(QObject*) {
  // Read once: a window manager may apply a resize only later.
  const QRect outer = frameGeometry();
  int width = this->width();
  int height = this->height();
  if (outer.height() < 480) {
    height += 480 - outer.height();
    resize(width, height);
  }
  if (outer.width() < 350) {
    width += 350 - outer.width();
    // Passes the height already corrected above, so this call does not undo the first.
    resize(width, height);
  }
}

void TForm1::FormClose(QObject*, bool&) {
  Comm1->StopComm();
}

void TForm1::CornerButton2Click(QObject*) {
  Memo1->Clear();
}
