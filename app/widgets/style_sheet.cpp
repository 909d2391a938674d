#include "app/widgets/style_sheet.h"

// The buttons bring their own light face, so they bring their text colour
// too, in every state: under a dark desktop palette the text would otherwise
// be light on light.
QString ConsoleStyleSheet() {
  return QStringLiteral(R"(
QPushButton {
  border: 1px solid #8a8a8a;
  border-radius: 10px;
  padding: 2px 10px;
  color: #000000;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdfd, stop:1 #e2e2e2);
}
QPushButton:hover { border-color: #3c7fd6; color: #000000; }
QPushButton:pressed {
  color: #000000;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d6d6d6, stop:1 #eeeeee);
}
QPushButton:disabled {
  border-color: #b4b4b4;
  color: #595959;
  background: #e8e8e8;
}
QPushButton:focus { border-color: #2f6cc0; }
QGroupBox {
  font-size: 14px;
  border: 1px solid #b4b4b4;
  border-radius: 4px;
  margin-top: 8px;
}
QGroupBox::title {
  subcontrol-origin: margin;
  subcontrol-position: top left;
  left: 10px;
  padding: 0 3px;
}
)");
}
