#include "app/log/log_save.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QSaveFile>

#include "app/log/log_file_line.h"

namespace {

constexpr qsizetype kWriteBytes = 1 << 20;
// Short enough that the window stays responsive between slices.
constexpr int kSliceMs = 20;
constexpr int kSteps = 1000;

}  // namespace

SaveOutcome SaveLog(const LogStore& store, const QString& path, QWidget* parent,
                    const std::function<bool()>& cleared) {
  // A temporary file beside the target, renamed over it on commit.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {SaveOutcome::Failed, file.errorString()};
  const qsizetype count = store.Count();
  QProgressDialog progress(QCoreApplication::translate("SaveLog", "正在保存日志…"),
                           QCoreApplication::translate("SaveLog", "取消"), 0, kSteps, parent);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Emptied, never freed: a buffer given back each time is mapped afresh
  // for each of the thousands of writes of a long log.
  QByteArray buffer;
  buffer.reserve(2 * kWriteBytes);
  QElapsedTimer slice;
  slice.start();
  for (qsizetype i = 0; i < count; ++i) {
    AppendFileLine(buffer, store.Line(i));
    if (buffer.size() >= kWriteBytes || i + 1 == count) {
      if (file.write(buffer) != buffer.size()) return {SaveOutcome::Failed, file.errorString()};
      buffer.resize(0);
    }
    if (slice.elapsed() < kSliceMs) continue;
    progress.setValue(int(double(i) / double(count) * kSteps));
    QCoreApplication::processEvents();
    if (progress.wasCanceled() || cleared()) {
      file.cancelWriting();
      return {SaveOutcome::Cancelled, {}};
    }
    slice.restart();
  }
  if (!file.commit()) return {SaveOutcome::Failed, file.errorString()};
  return {SaveOutcome::Saved, {}};
}
