#include <QApplication>
#include <cstdlib>

#include "app/command_line.h"
#include "app/language.h"
#include "app/log/store_log_pane.h"
#include "app/qt_start.h"
#include "app/quit_signals.h"
#include "app/widgets/app_icon.h"
#include "app/window/Unit1.h"

int main(int argc, char* argv[]) {
  // Before Qt: --help and --version need no display and touch no port.
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.action != CommandLine::Action::Run) return FinishWithoutWindow(line);
  QtArguments qt_args(argv[0], line.qt_args);
  const std::unique_ptr<QApplication> qt = StartQt(qt_args.Count(), qt_args.Values());
  QApplication& app = *qt;
  QApplication::setWindowIcon(ApplicationIcon());
  InstallLanguage(app, ChooseLanguage(line.language, std::getenv("QUILLARY_LANG")));
  const QuitSignals quit;  // from here on, before the start-up scan
  auto pane = std::make_unique<StoreLogPane>();
  StoreLogPane& log = *pane;
  TForm1 form(std::move(pane));
  if (quit.Requested()) return quit.ExitStatus(0);
  // The port scan logs nothing, so this is still before the first line.
  if (!line.log_file.empty()) log.StartRecording(QString::fromLocal8Bit(line.log_file));
  form.show();
  return quit.ExitStatus(app.exec());
}
