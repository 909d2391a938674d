#include "app/log/log_file_line.h"

#include <algorithm>

namespace {

bool NeedsEscape(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0 || u == u'\\';
}

}  // namespace

QString EscapedForFile(QStringView rendered) {
  QString out;
  out.reserve(rendered.size());
  for (QChar c : rendered) {
    switch (c.unicode()) {
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case 0:
        out += u"\\0";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void AppendFileLine(QByteArray& out, QStringView rendered) {
  // Hex lines, most of a log, never need an escape: no copy for them.
  if (std::any_of(rendered.begin(), rendered.end(), NeedsEscape)) {
    out += EscapedForFile(rendered).toUtf8();
  } else {
    out += rendered.toUtf8();
  }
  out += '\n';
}
