#include "tests/app/qt_pty_pair.h"

namespace {

QByteArray ToBytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace

// The slave stays open so that the master does not see a hang-up between opens.
QtPtyPair::QtPtyPair()
    : pty_(test_support::PtyPair::Slave::kHeldOpen, test_support::PtyPair::Master::kNonBlocking) {}

void QtPtyPair::Write(const QByteArray& bytes) {
  pty_.WriteAll(bytes.constData(), std::size_t(bytes.size()));
}

QByteArray QtPtyPair::Read(qsizetype count) {
  return ToBytes(pty_.Read(std::size_t(count)));
}

QByteArray QtPtyPair::Drain() {
  return ToBytes(pty_.Drain());
}
