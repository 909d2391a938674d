#include "app/widgets/app_icon.h"

QIcon ApplicationIcon() {
  // The picture lives in a static library: nothing else pulls it in.
  Q_INIT_RESOURCE(icon);
  return QIcon::fromTheme(QStringLiteral("quillary"), QIcon(QStringLiteral(":/quillary.png")));
}
