#include "corvane/common/protocol/binary/byte_io.h"

namespace corvane::protocol::binary {

const zel::Error& ErrEOF() {
  static const zel::Error err("EOF");
  return err;
}

const zel::Error& ErrUnexpectedEOF() {
  static const zel::Error err("unexpected EOF");
  return err;
}

const zel::Error& ByteReader::error() const noexcept {
  static const zel::Error none;
  return err_ ? *err_ : none;
}

}  // namespace corvane::protocol::binary
