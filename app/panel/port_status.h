// The status line at the panel's foot: what the open port really is and has
// carried, read back from it rather than from the window's lists.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/types.h"

class QLabel;
class TForm1;

// "9600 8N1" from the settings read back, and the flow control after a comma.
QString FrameText(const platform::DCB& dcb);
QString SettingsText(const platform::DCB& dcb);

class PortStatus : public QObject {
  Q_OBJECT

 public:
  PortStatus(TForm1& form, QLabel& label);

  // Counting starts again with each opening.
  void Opened();
  void Traffic(bool sent, unsigned long bytes);
  // Follows the port while the label is shown.
  void SetShown(bool shown);
  void Update();

 private:
  QString ListsFrame() const;

  TForm1& form_;
  QLabel& label_;
  QTimer timer_;
  quint64 received_ = 0;
  quint64 sent_ = 0;
  // The receive rate is measured between updates.
  QElapsedTimer since_;
  quint64 received_then_ = 0;
  double rate_ = 0;
};
