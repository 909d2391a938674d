// The bar above the log that finds a text in it: Enter and Shift+Enter step
// through the matches, Escape closes it. Hidden until asked for, so the
// window's layout is as before while nobody searches.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/log/log_finder.h"

class QLabel;
class QLineEdit;

class FindBar : public QWidget {
  Q_OBJECT

 public:
  FindBar(const LogStore& store, LogView* view, QWidget* parent = nullptr);

  void Open();
  void Close();
  QLineEdit* Edit() const { return edit_; }
  // "N of M", or empty before any text.
  QString Status() const;
  LogFinder& Finder() { return finder_; }

  void LinesAppended() { finder_.LinesAppended(); }
  void Cleared() { finder_.Cleared(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TextEdited(const QString& text);
  void ShowStatus();

  QPointer<LogView> view_;
  LogFinder finder_;
  QLineEdit* edit_;
  QLabel* status_;
};
