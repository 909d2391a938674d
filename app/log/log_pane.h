// The traffic log's way in. Handlers hand over what a line is made of; the
// pane decides how to keep it and renders it as text when asked.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "app/text/encoding.h"

class QAction;
class QWidget;

// Event: a line of the console's own about its port; its bytes are the
// text in UTF-8, shown as they are in either mode.
enum class LogTag : quint8 { Received, Sent, Event };

struct TrafficLine {
  // Local wall-clock time, read once per line, as ms since 1970-01-01 00:00
  // of the local clock (the UTC offset then in force already added).
  qint64 local_msecs;
  QString time_separator;  // the locale's, as in force when logged
  LogTag tag;
  bool hex;  // rendering mode when logged
  QByteArray bytes;
  // A text-mode line shows its bytes in the encoding it was logged in, after
  // the lead bytes of a character begun in the received line before it (at
  // most three). Both leave the seed's Latin-1 rendering alone.
  text::Encoding encoding = text::Encoding::kSeed;
  QByteArray carry = {};
};

class LogPane {
 public:
  virtual ~LogPane() = default;
  virtual void AppendTraffic(const TrafficLine& line) = 0;
  // The line holding a single space that follows each received chunk.
  virtual void AppendSpacer() = 0;
  virtual void Clear() = 0;
  virtual qsizetype Count() const = 0;
  // Line i exactly as rendered: stamp + tag + data, or " ".
  virtual QString Line(qsizetype i) const = 0;
  virtual QWidget* Widget() = 0;
  // The bar that finds text in the log, to be placed above Widget(); none by default.
  virtual QWidget* FindBar() { return nullptr; }
  // An item for the pane's context menu, after its own; none by default.
  virtual void AddMenuAction(QAction*) {}
};
